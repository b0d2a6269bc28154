/*
 * Builds the closing report of a load by joining three inputs. A source is matched to its result
 * by position, request.sources[i] with totals.tables[i], and to its conversion's messages by path.
 * The loop writes a block per source, then come a database failure, if there was one, and the
 * totals. The small helpers each format one fragment, so table lines and totals share their
 * wording.
 */
#include "load_summary.h"

#include <cstdio>
#include <filesystem>

#include "completion_text.h"

namespace dbf2ext {

namespace {

std::string secondsText(double seconds)
{
    // Two decimals, so 1.5 gives "1.50 с"; snprintf keeps the text within the buffer, whatever the
    // value.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f с", seconds);
    return text;
}

std::string countsText(std::int64_t read, std::int64_t loaded, std::int64_t leftOut)
{
    return "прочитано строк " + std::to_string(read) + ", загружено " + std::to_string(loaded)
        + ", удалённых пропущено " + std::to_string(leftOut);
}

// The memos the typed table got and their bytes, as the console's "3 memos of 1200 bytes".
std::string memosText(std::int64_t memos, std::int64_t bytes)
{
    return "мемо " + std::to_string(memos) + " (байт: " + std::to_string(bytes) + ")";
}

std::string_view russianReason(TNullReason reason)
{
    // There is no default case, so a compiler can warn when a new reason lacks its text; "?" is
    // left for a value outside the enumeration.
    switch (reason) {
    case TNullReason::blank: return "пусто";
    case TNullReason::notANumber: return "не число";
    case TNullReason::outOfRange: return "слишком велико для столбца";
    case TNullReason::notADate: return "не дата";
    case TNullReason::notALogical: return "не логическое";
    case TNullReason::notInCharacterSet: return "не текст в кодировке столбца";
    case TNullReason::nullFlag: return "NULL в таблице";
    case TNullReason::badLength: return "длина больше поля";
    case TNullReason::notFinite: return "не конечное число";
    case TNullReason::notADateTime: return "не дата и время";
    }
    return "?";
}

// The values a load made NULL, per column and reason, as the console's summary gives them.
std::string nullsText(const std::vector<TColumnNulls>& nulls)
{
    std::string text;
    // The comma goes in only once text is non-empty: QTY with 2 blanks and DAY with 1 bad date
    // give "QTY 2 пусто, DAY 1 не дата". An empty list is reported as "нет".
    for (const TColumnNulls& column : nulls)
        text += (text.empty() ? "" : ", ") + column.column + " " + std::to_string(column.count) + " "
            + std::string(russianReason(column.reason));
    return "  значения NULL: " + (text.empty() ? std::string("нет") : text) + "\n";
}

std::string whyNotLoaded(const TTableLoad& load, const TSourceMessages* messages)
{
    switch (load.outcome) {
    case TTableLoad::TOutcome::interrupted: return "прервано, изменения таблицы отменены";
    case TTableLoad::TOutcome::refused:
        // The conversion's own refusal takes precedence; without one, the load's message is used.
        if (messages != nullptr && !messages->refusal.empty()) return messages->refusal;
        return load.message;
    case TTableLoad::TOutcome::loaded:
    case TTableLoad::TOutcome::exists:
    case TTableLoad::TOutcome::failed: break;
    }
    return load.message;
}

}  // namespace

std::string loadSummary(const TLoadRequest& request, const TLoadTotals& totals,
                        const std::map<std::string, TSourceMessages>& messages)
{
    std::string text;
    for (std::size_t i = 0; i < request.sources.size(); ++i) {
        const std::string name = std::filesystem::path(request.sources[i]).filename().string();
        // The results can be shorter than the request when a run stops early. Sources past their
        // end get a line of their own, unless totals.failure is set: then the database line below
        // explains it once for them all.
        if (i >= totals.tables.size()) {
            if (!totals.failure) text += name + ": не загружена: загрузка остановлена раньше\n";
            continue;
        }
        const TTableLoad& load = totals.tables[i];
        const auto told = messages.find(request.sources[i]);
        // Points into `messages`, which outlives the loop; null means that the conversion told
        // nothing for this source.
        const TSourceMessages* sourceMessages = told == messages.end() ? nullptr : &told->second;
        if (load.outcome == TTableLoad::TOutcome::loaded) {
            text += name + ": таблица " + load.tableName + ": "
                + countsText(load.rowsRead, load.rowsLoaded, load.deletedLeftOut) + ", "
                + memosText(load.memos, load.memoBytes) + ", " + secondsText(load.seconds) + "\n"
                + nullsText(load.nulls);
        } else {
            text +=
                name + ": таблица " + load.tableName + " не загружена: " + whyNotLoaded(load, sourceMessages) + "\n";
        }
        // Notes follow loaded and unloaded tables alike, but not sources that were never reached.
        if (sourceMessages != nullptr)
            for (const TRunNote& note : sourceMessages->notes) text += "  " + russianNote(note) + "\n";
    }
    if (totals.failure) text += "база данных: " + *totals.failure + "\n";
    // The row and memo counts come from loadedSums, but the time is that of the whole run. The
    // number after "из" counts every requested source: one table loaded of three requested reads
    // "1 из 3", even if the third was never reached.
    const TLoadedSums sums = loadedSums(totals);
    text += "Загружено таблиц: " + std::to_string(sums.tables) + " из " + std::to_string(request.sources.size()) + ": "
        + countsText(sums.rowsRead, sums.rowsLoaded, sums.deletedLeftOut) + ", " + memosText(sums.memos, sums.memoBytes)
        + ", " + secondsText(totals.seconds) + "\n";
    // The last line carries no newline, unlike the ones before it.
    text += "База данных: " + request.database;
    return text;
}

}  // namespace dbf2ext
