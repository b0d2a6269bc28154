/*
 * Compares the complete text that loadSummary builds from a load request, its totals and the
 * messages told per source file. Small helpers build the TTableLoad values, and each case combines
 * them with an optional failure of the whole run. The request and the total time are the same in
 * each case, so differences in the text come from the tables, the failure and the messages.
 */
#include "load_summary.h"

#include <gtest/gtest.h>

namespace dbf2ext {
namespace {

// The deleted rows are derived as read minus loaded, so 3 read and 2 loaded give 1 left out. The
// time is fixed at 0.25 s, which is what the line of a loaded table shows.
TTableLoad tableLoad(TTableLoad::TOutcome outcome, const std::string& name, std::int64_t read, std::int64_t loaded,
                     const std::string& message = {})
{
    TTableLoad load;
    load.outcome = outcome;
    load.tableName = name;
    load.rowsRead = read;
    load.rowsLoaded = loaded;
    load.deletedLeftOut = read - loaded;
    load.seconds = 0.25;
    load.message = message;
    return load;
}

// Takes the load by value and returns the changed copy, so calls can be nested around tableLoad.
TTableLoad withMemos(TTableLoad load, std::int64_t memos, std::int64_t bytes)
{
    load.memos = memos;
    load.memoBytes = bytes;
    return load;
}

// One column for each of three reasons, because each reason has its own wording in the summary. A
// load without nulls gets the line with "нет" instead.
TTableLoad withNulls(TTableLoad load)
{
    load.nulls = {{"QTY", TNullReason::notANumber, 2},
                  {"BORN", TNullReason::notADate, 1},
                  {"NAME", TNullReason::notInCharacterSet, 1}};
    return load;
}

TEST(LoadSummary, TellsEachTableItsNotesTheTotalsAndTheDatabase)
{
    using TOutcome = TTableLoad::TOutcome;
    TRunNote missing;
    missing.kind = TRunNote::TKind::memoFileMissing;
    missing.path = "/d/b.dbt";
    // `told` is keyed by source path. Its first member replaces the table's own message, so
    // "refused" does not appear in the second case; its second member adds note lines below the
    // table. Without an entry the table's own message is shown, as in the third case.
    struct TCase {
        const char* name;
        std::vector<TTableLoad> tables;
        std::optional<std::string> failure;
        std::map<std::string, TSourceMessages> told;
        std::string expected;
    };
    const TCase cases[] = {
        {"all loaded, one with a note",
         {withMemos(withNulls(tableLoad(TOutcome::loaded, "a", 3, 2)), 2, 1500),
          withMemos(tableLoad(TOutcome::loaded, "b", 5, 5), 1, 7)},
         std::nullopt,
         {{"/d/b.dbf", {{}, {missing}}}},
         "a.dbf: таблица a: прочитано строк 3, загружено 2, удалённых пропущено 1, мемо 2 (байт: 1500), 0.25 с\n"
         "  значения NULL: QTY 2 не число, BORN 1 не дата, NAME 1 не текст в кодировке столбца\n"
         "b.dbf: таблица b: прочитано строк 5, загружено 5, удалённых пропущено 0, мемо 1 (байт: 7), 0.25 с\n"
         "  значения NULL: нет\n"
         "  мемо-файла /d/b.dbt нет: мемо-поля типизированной таблицы будут NULL\n"
         "Загружено таблиц: 2 из 2: прочитано строк 8, загружено 7, удалённых пропущено 1, мемо 3 (байт: 1507), "
         "1.50 с\n"
         "База данных: /d/x.fdb"},
        {"refused by its conversion, then interrupted",
         {tableLoad(TOutcome::refused, "a", 0, 0, "refused"), tableLoad(TOutcome::interrupted, "b", 0, 0)},
         std::nullopt,
         {{"/d/a.dbf", {"Это не dbf файл", {}}}},
         "a.dbf: таблица a не загружена: Это не dbf файл\n"
         "b.dbf: таблица b не загружена: прервано, изменения таблицы отменены\n"
         "Загружено таблиц: 0 из 2: прочитано строк 0, загружено 0, удалённых пропущено 0, мемо 0 (байт: 0), 1.50 с\n"
         "База данных: /d/x.fdb"},
        {"exists, and stopped before the next",
         {tableLoad(TOutcome::exists, "a", 0, 0, "table A exists already")},
         std::nullopt,
         {},
         "a.dbf: таблица a не загружена: table A exists already\n"
         "b.dbf: не загружена: загрузка остановлена раньше\n"
         "Загружено таблиц: 0 из 2: прочитано строк 0, загружено 0, удалённых пропущено 0, мемо 0 (байт: 0), 1.50 с\n"
         "База данных: /d/x.fdb"},
        {"no database",
         {},
         "I/O error for file \"/d/x.fdb\"",
         {},
         "база данных: I/O error for file \"/d/x.fdb\"\n"
         "Загружено таблиц: 0 из 2: прочитано строк 0, загружено 0, удалённых пропущено 0, мемо 0 (байт: 0), 1.50 с\n"
         "База данных: /d/x.fdb"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoadRequest request;
        request.database = "/d/x.fdb";
        // Two sources in each case: the count after "из" follows the sources, not the tables
        // reached. With one table in the totals, the second source is reported as stopped before;
        // with a failure and no tables, the database error replaces the lines per source.
        request.sources = {"/d/a.dbf", "/d/b.dbf"};
        TLoadTotals totals;
        totals.tables = c.tables;
        totals.failure = c.failure;
        // Differs from the sum of the tables' times, 2 * 0.25 = 0.5, so the summary must take the
        // total from here.
        totals.seconds = 1.5;
        EXPECT_EQ(loadSummary(request, totals, c.told), c.expected);
    }
}

}  // namespace
}  // namespace dbf2ext
