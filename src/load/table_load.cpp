#include "table_load.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <vector>

#include "database_error.h"
#include "insert_watch.h"
#include "plan/column_names.h"
#include "script_statements.h"
#include "source/code_page.h"
#include "stale_staging.h"
#include "typed/typed_file.h"

namespace dbf2ext {

namespace {

// The conversion's messages as the events take them, less its completion line ("Прцесс завершен." would say the
// files are done, where the load has just begun), remembering a refusal.
class TConversionMessages : public TMessageSink {
public:
    explicit TConversionMessages(TMessageSink& target) : m_target(target) {}
    void error(const std::string& text) override
    {
        m_refusal = text;
        m_target.error(text);
    }
    void done(const std::string& /*text*/) override {}
    void note(const TRunNote& note) override
    {
        if (note.kind == TRunNote::TKind::codePageGuessed)
            for (const TCodePage codePage : {TCodePage::dos866, TCodePage::win1251})
                if (note.codePage == codePageNumber(codePage)) m_guessed = codePage;
        m_target.note(note);
    }
    void typedScriptWritten(const std::string& text) override { m_target.typedScriptWritten(text); }
    void memoDataWritten(const TMemoData& written) override { m_memoData = written; }
    const std::optional<std::string>& refusal() const { return m_refusal; }
    // The memo data file, when the source has memo fields.
    const std::optional<TMemoData>& memoData() const { return m_memoData; }
    // The code page the conversion guessed for the source's text, which the typed file must read it in too.
    const std::optional<TCodePage>& guessedCodePage() const { return m_guessed; }

private:
    TMessageSink& m_target;
    std::optional<std::string> m_refusal;
    std::optional<TCodePage> m_guessed;
    std::optional<TMemoData> m_memoData;
};

// The copy's progress, which stops the copy when the load is to stop.
class TStoppableProgress : public TProgressSink {
public:
    explicit TStoppableProgress(TLoadEvents& events) : m_events(events) {}
    void setMaximum(std::int64_t blocks) override { m_events.progress().setMaximum(blocks); }
    void step() override
    {
        if (m_events.stopRequested()) throw EInterrupted();
        m_events.progress().step();
    }
    void reset() noexcept override { m_events.progress().reset(); }

private:
    TLoadEvents& m_events;
};

// The outputs of one source's conversion in the run's folder, removed when destroyed.
struct TStagedFiles {
    std::string data;
    std::string script;
    std::string typedScript;
    std::string memoData;
    std::string typedData;

    explicit TStagedFiles(const std::string& stem)
        : data(stem + ".dat"), script(stem + ".sql"), typedScript(stem + ".typed.sql"), memoData(stem + ".memo.dat"),
          typedData(stem + ".typed.dat")
    {
    }
    TStagedFiles(const TStagedFiles&) = delete;
    TStagedFiles& operator=(const TStagedFiles&) = delete;
    ~TStagedFiles()
    {
        for (const std::string* path : {&data, &script, &typedScript, &memoData, &typedData}) {
            std::error_code ignored;
            std::filesystem::remove(*path, ignored);
        }
    }
};

// The statements of the scripts, sorted by what the load does with them.
struct TLoadStatements {
    std::vector<std::string> staging;
    std::vector<std::string> stagingTables;
    std::vector<std::string> createTyped;
    std::vector<std::string> copy;
    // Whether the typed table was in the database before the load.
    bool tableExisted = false;
    // The records read that the first staging table does not hold: the typed file leaves out those marked deleted.
    std::int64_t readBesideStaging = 0;
    // Whether the typed script's queries of the values it could not transliterate run (the typed file counts them).
    bool countsBySql = true;
};

std::string readWhole(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw EInOutError(kErrorFileNotFound, 0, path + ": cannot be read back");
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The scripts hold CREATE TABLE of external tables and of the global temporary table of long memos' parts (the
// staging tables), one CREATE TABLE of the typed table, the copy (INSERT ... SELECT or EXECUTE BLOCK), COMMIT and
// the parts table's DROP, which the load's own transactions and its drop of the staging tables replace.
TLoadStatements loadStatementsOf(const std::string& tableScript, const std::string& typedScript)
{
    static const std::regex external(R"(^create\s+(?:table\s+(\S+)\s+external\b|global\s+temporary\s+table\s+(\S+)))",
                                     std::regex::icase);
    static const std::regex create(R"(^create\s+table\b)", std::regex::icase);
    static const std::regex commit(R"(^(commit(\s+work)?|drop\s+table\s+\S+)$)", std::regex::icase);
    TLoadStatements sorted;
    for (const std::string* script : {&tableScript, &typedScript}) {
        for (std::string& statement : scriptStatements(*script)) {
            std::smatch match;
            if (std::regex_search(statement, match, external)) {
                sorted.stagingTables.push_back(match[1].matched ? match[1].str() : match[2].str());
                sorted.staging.push_back(std::move(statement));
            } else if (std::regex_search(statement, create)) {
                sorted.createTyped.push_back(std::move(statement));
            } else if (!std::regex_search(statement, commit)) {
                sorted.copy.push_back(std::move(statement));
            }
        }
    }
    return sorted;
}

// Whether the typed file carries the whole table: Firebird takes its record, and every memo field has its column,
// whose BLOBs the typed file's insert assembles from the memo data file.
bool typedFileCarries(const TTypedFile& typed)
{
    return typed.refusal == nullptr && typed.memoFields == 0 && (!typed.columns.empty() || typed.memoColumns > 0)
        && typed.firebirdRecordBytes <= kMaxFirebirdRecordSize;
}

// The typed file's statements in place of the scripts' staging and copy; the typed table is the typed script's.
// Its external table comes first among the staging tables, whose rows the load counts.
void takeTypedFile(const TTypedFile& typed, TLoadStatements& statements)
{
    TLoadStatements own = loadStatementsOf(typed.externalTableText, typed.insertText);
    statements.staging = std::move(own.staging);
    statements.stagingTables = std::move(own.stagingTables);
    statements.copy = std::move(own.copy);
    statements.readBesideStaging = typed.deletedLeftOut;
    statements.countsBySql = false;
}

std::vector<TColumnNulls> nullsOf(const TTypedFile& typed)
{
    std::vector<TColumnNulls> nulls;
    if (typed.refusal) return nulls;
    for (std::size_t i = 0; i < typed.columns.size(); ++i)
        for (std::size_t reason = 0; reason < kNullReasonCount; ++reason)
            if (const std::int64_t count = typed.nullCounts[i][reason])
                nulls.push_back({typed.columns[i].name, static_cast<TNullReason>(reason), count});
    return nulls;
}

void tellUntransliterated(std::int64_t count, const std::string& column, const TTableLoadJob& job, TLoadEvents& events)
{
    events.messages().warning(std::to_string(count) + " values of column " + column + " have characters "
                              + job.conversion.textCharacterSet + " lacks and are NULL");
}

bool tableExists(TAttachment& database, TTransaction& transaction, const std::string& name)
{
    const std::string key = firebirdNameKey(name);
    const std::string sql = "select count(*) from rdb$relations where rdb$relation_name = '" + key + "'";
    return database.queryInteger(transaction, sql).value_or(0) > 0;
}

std::int64_t rowCount(TAttachment& database, TTransaction& transaction, const std::string& table)
{
    return database.queryInteger(transaction, "select count(*) from " + table).value_or(0);
}

void checkStop(TLoadEvents& events)
{
    if (events.stopRequested()) throw EInterrupted();
}

// The tables a load created and has not handed over yet, dropped again after a failure.
struct TLeftovers {
    std::vector<std::string> tables;
};

void dropLeftovers(TAttachment& database, const TLeftovers& leftovers)
{
    if (leftovers.tables.empty()) return;
    TTransaction cleanup(database);
    for (const std::string& table : leftovers.tables) database.execute(cleanup, "drop table " + table);
    cleanup.commit();
}

// Whether the load creates the typed table: when it is not there, or is to be replaced.
bool createsTable(const TTableLoadJob& job, const TLoadStatements& statements)
{
    return !statements.tableExisted || job.ifExists == TIfExists::replace;
}

// The staging tables and, unless appending to it, the typed table, in a transaction of their own: Firebird uses
// a table only once the transaction that created it has committed.
void createTables(TAttachment& database, const TTableLoadJob& job, const TLoadStatements& statements,
                  TLeftovers& leftovers)
{
    // Two transactions that create tables at once fail the later commit with an update conflict on the engine's
    // own records, so the tables a batch loads at once define theirs one after another.
    static std::mutex definitionsMutex;
    const std::lock_guard lock(definitionsMutex);
    const bool exists = statements.tableExisted;
    TTransaction definitions(database);
    const bool createTyped = createsTable(job, statements);
    if (exists && job.ifExists == TIfExists::replace) database.execute(definitions, "drop table " + job.tableName);
    if (createTyped)
        for (const std::string& statement : statements.createTyped) database.execute(definitions, statement);
    for (const std::string& statement : statements.staging) database.execute(definitions, statement);
    // Marks the table as this run's until its rows are in, so that a run after a SIGKILL knows it for a leftover.
    if (createTyped)
        database.execute(definitions,
                         "comment on table " + job.tableName + " is '" + kBeingLoaded + job.stagingName + "'");
    definitions.commit();
    if (createTyped) leftovers.tables.push_back(job.tableName);
    leftovers.tables.insert(leftovers.tables.end(), statements.stagingTables.begin(), statements.stagingTables.end());
}

bool isQuery(const std::string& statement)
{
    static const std::regex select(R"(^select\b)", std::regex::icase);
    return std::regex_search(statement, select);
}

bool isInsert(const std::string& statement)
{
    static const std::regex insert(R"(^insert\b)", std::regex::icase);
    return std::regex_search(statement, insert);
}

// A query of the typed script counts, per column, the values it made NULL because the typed table's character set
// lacks one of their characters (column_name, not_transliterated); each column with a count is told.
void tellCounts(TAttachment& database, TTransaction& transaction, const std::string& query, const TTableLoadJob& job,
                TLoadEvents& events)
{
    const std::vector<std::string> counts =
        database.queryTexts(transaction,
                            "select trim(column_name) || ' ' || not_transliterated from (" + query
                                + ") where "
                                  "not_transliterated > 0");
    for (const std::string& entry : counts) {
        const std::size_t space = entry.find(' ');
        tellUntransliterated(std::stoll(entry.substr(space + 1)), entry.substr(0, space), job, events);
    }
}

// The typed file's counts of the values the typed table's character set cannot take, told as the typed script's
// queries tell them.
void tellCounts(const std::vector<TColumnNulls>& nulls, const TTableLoadJob& job, TLoadEvents& events)
{
    if (job.conversion.textCharacterSet.empty()) return;
    for (const TColumnNulls& each : nulls)
        if (each.reason == TNullReason::notInCharacterSet) tellUntransliterated(each.count, each.column, job, events);
}

// The copy and the drop of the staging tables, committed together.
void copyRows(TAttachment& database, const TTableLoadJob& job, const TLoadStatements& statements, TLoadEvents& events,
              TTableLoad& result)
{
    const bool created = createsTable(job, statements);
    TTransaction copy(database);
    const std::int64_t staged = rowCount(database, copy, statements.stagingTables.front());
    result.rowsRead = staged + statements.readBesideStaging;
    if (!statements.countsBySql) tellCounts(result.nulls, job, events);
    // An INSERT tells the rows it added; counting the table instead makes Firebird visit every record the transaction
    // has just written (a third of the insert's own time on a large table). A block tells nothing of its inserts.
    const bool insertsTell =
        std::all_of(statements.copy.begin(), statements.copy.end(),
                    [](const std::string& statement) { return isQuery(statement) || isInsert(statement); });
    std::int64_t inserted = 0;
    const std::int64_t before = created || insertsTell ? 0 : rowCount(database, copy, job.tableName);
    {
        const std::int64_t of = staged;
        const TInsertWatch watch(database, [&events, of](std::int64_t rows) { events.inserted(rows, of); });
        for (const std::string& statement : statements.copy) {
            // A cancel that came while no statement ran (the watch attaching, say) cancelled nothing.
            checkStop(events);
            if (isQuery(statement)) {
                tellCounts(database, copy, statement, job, events);
            } else {
                inserted += database.execute(copy, statement);
            }
        }
    }
    result.rowsLoaded = insertsTell ? inserted : rowCount(database, copy, job.tableName) - before;
    result.deletedLeftOut = result.rowsRead - result.rowsLoaded;
    for (const std::string& table : statements.stagingTables) database.execute(copy, "drop table " + table);
    if (created) database.execute(copy, "comment on table " + job.tableName + " is null");
    copy.commit();
}

// What to tell the user when the engine refuses to read the run's folder: only a server can, by its firebird.conf.
std::string accessAdvice(const EDatabaseError& failure, const std::string& folder)
{
    if (failure.errorCode() != isc_conf_access_denied) return {};
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    return "; the server reads no external files in " + parent + ": add \"ExternalFileAccess = Restrict " + parent
        + "\" to its firebird.conf (or give --external-dir a folder it lists there)";
}

TTableLoad::TOutcome outcomeOfFailure(const EDatabaseError& failure, TLoadEvents& events)
{
    return failure.cancelled() && events.stopRequested() ? TTableLoad::TOutcome::interrupted
                                                         : TTableLoad::TOutcome::failed;
}

// Runs the statements of a converted source; leaves the database as it found it when anything fails.
void runStatements(TAttachment& database, const TTableLoadJob& job, const TLoadStatements& statements,
                   TLoadEvents& events, TTableLoad& result)
{
    TLeftovers leftovers;
    try {
        createTables(database, job, statements, leftovers);
        checkStop(events);
        copyRows(database, job, statements, events, result);
        result.outcome = TTableLoad::TOutcome::loaded;
    } catch (...) {
        try {
            dropLeftovers(database, leftovers);
        } catch (const EDatabaseError& failure) {
            result.message = "the staging tables could not be dropped: " + std::string(failure.what());
        }
        throw;
    }
}

bool tableIsThere(TAttachment& database, const std::string& table)
{
    TTransaction look(database);
    return tableExists(database, look, table);
}

}  // namespace

TTableLoad loadTable(TAttachment& database, const TTableLoadJob& job, TLoadEvents& events)
{
    const auto start = std::chrono::steady_clock::now();
    TTableLoad result;
    result.tableName = job.tableName;
    const std::filesystem::path stem = std::filesystem::path(job.folder) / job.stagingName;
    const TStagedFiles files(stem.string());
    TConversionMessages messages(events.messages());
    TStoppableProgress progress(events);
    try {
        checkStop(events);
        // Asked before the conversion, which may take long, and again by Firebird when the table is created.
        const bool exists = tableIsThere(database, job.tableName);
        if (exists && job.ifExists == TIfExists::fail) {
            result.outcome = TTableLoad::TOutcome::exists;
            result.message = "table " + job.tableName
                + " is in the database already; --if-exists replace or --if-exists append loads it anyway";
            return result;
        }
        const TConversionSettings& settings = job.conversion;
        TScriptOptions script = settings.script;
        script.tableName = job.stagingName;
        const TConversionJob conversion{
            .sourcePath = job.sourcePath,
            .dataPath = files.data,
            .scriptPath = files.script,
            .mode = settings.mode,
            .recordsPerBlock = settings.recordsPerBlock,
            .typedScriptPath = files.typedScript,
            .typedScript = {job.tableName, database.dialect(), settings.keepDeleted, settings.textCharacterSet},
            .memoPath = settings.memoPath,
            .memoDataPath = files.memoData,
            // The typed file carries the values; the typed script's own copy runs only for a record too wide for it,
            // where its full guards are as right, if slower.
            .settleGuards = false};
        runConversion(conversion, progress, messages, script);
        if (messages.refusal()) {
            result.outcome = TTableLoad::TOutcome::refused;
            result.message = *messages.refusal();
            return result;
        }
        checkStop(events);
        // The typed file's external table takes the staging name, which the cleanup and a later run recognise.
        if (messages.guessedCodePage()) script.codePage = messages.guessedCodePage();
        const std::optional<TMemoData>& memoData = messages.memoData();
        const TTypedFile typed =
            writeTypedFile({.sourcePath = job.sourcePath,
                            .dataPath = files.data,
                            .typedPath = files.typedData,
                            .mode = settings.mode,
                            .script = script,
                            .typed = conversion.typedScript,
                            .memoDataPath = memoData ? std::optional(files.memoData) : std::nullopt,
                            .memoRowBytes = memoData ? memoData->rowBytes : kMemoShortestRow},
                           job.stagingName, job.tableName);
        result.nulls = nullsOf(typed);
        if (memoData) {
            result.memos = memoData->memos;
            result.memoBytes = memoData->bytes;
        }
        checkStop(events);
        TLoadStatements statements = loadStatementsOf(readWhole(files.script), readWhole(files.typedScript));
        statements.tableExisted = exists;
        result.typedFile = typedFileCarries(typed);
        if (result.typedFile) takeTypedFile(typed, statements);
        runStatements(database, job, statements, events, result);
    } catch (const EInterrupted&) {
        result.outcome = TTableLoad::TOutcome::interrupted;
    } catch (const EDatabaseError& failure) {
        result.outcome = outcomeOfFailure(failure, events);
        // Nothing more goes through that connection, the drop of the staging tables neither.
        if (failure.connectionLost())
            result.message = "the connection to the database was lost (" + std::string(failure.what())
                + "); the next load into the database drops the staging tables left";
        else
            result.message = failure.what() + (result.message.empty() ? "" : "; " + result.message)
                + accessAdvice(failure, job.folder);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        result.outcome = TTableLoad::TOutcome::failed;
        result.message = failure.what();
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace dbf2ext
