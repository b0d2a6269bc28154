#include "load_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "database_error.h"
#include "embedded_engine.h"
#include "load_database.h"
#include "plan/column_names.h"
#include "plan/output_paths.h"
#include "scripts/typed_charset.h"
#include "stale_staging.h"

namespace dbf2ext {

namespace {

// The run's private folder for the data files, removed with whatever it holds when destroyed.
class TRunFolder {
public:
    // In `base`, or in TMPDIR (/tmp) when empty, where only this user may look.
    explicit TRunFolder(const std::string& base)
    {
        const char* temporary = std::getenv("TMPDIR");
        const std::string folder = !base.empty() ? base : temporary && *temporary ? temporary : "/tmp";
        // The process's id tells a later run of this machine whether the folder's run is gone.
        std::string pattern = folder + "/" + kRunFolderPrefix + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw namingFile(ioErrorFromErrno(errno), folder);
        // A server reads the files as its own user.
        if (!base.empty())
            std::filesystem::permissions(pattern,
                                         std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                             | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                             | std::filesystem::perms::others_exec);
        // Firebird opens external files by their absolute path.
        m_path = std::filesystem::absolute(pattern).string();
    }
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;
    ~TRunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Tells the events of an attachment until it is destroyed, holding `mutex` for each call when given.
class TAttachedScope {
public:
    TAttachedScope(TBatchEvents& events, TAttachment& attachment, std::mutex* mutex = nullptr)
        : m_events(events), m_attachment(attachment), m_mutex(mutex)
    {
        const std::unique_lock lock = locked();
        m_events.attached(m_attachment);
    }
    TAttachedScope(const TAttachedScope&) = delete;
    TAttachedScope& operator=(const TAttachedScope&) = delete;
    ~TAttachedScope()
    {
        const std::unique_lock lock = locked();
        m_events.detached(m_attachment);
    }

private:
    std::unique_lock<std::mutex> locked() const
    {
        return m_mutex ? std::unique_lock(*m_mutex) : std::unique_lock<std::mutex>();
    }

    TBatchEvents& m_events;
    TAttachment& m_attachment;
    std::mutex* m_mutex;
};

// A table's events for its load's threads (the load's own and its insert watch's): every call holds the batch's
// lock, so that the tables loading at once never call the batch's events together.
class TSerializedEvents final : public TLoadEvents, private TMessageSink, private TProgressSink {
public:
    TSerializedEvents(TLoadEvents& events, std::mutex& mutex) : m_events(events), m_mutex(mutex) {}
    TMessageSink& messages() override { return *this; }
    TProgressSink& progress() override { return *this; }
    bool stopRequested() override
    {
        const std::lock_guard lock(m_mutex);
        return m_events.stopRequested();
    }
    void inserted(std::int64_t rows, std::int64_t of) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.inserted(rows, of);
    }

private:
    void error(const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().error(text);
    }
    void done(const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().done(text);
    }
    void renamed(const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().renamed(text);
    }
    void warning(const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().warning(text);
    }
    void note(const TRunNote& note) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().note(note);
    }
    void typedScriptWritten(const std::string& text) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.messages().typedScriptWritten(text);
    }
    void setMaximum(std::int64_t blocks) override
    {
        const std::lock_guard lock(m_mutex);
        m_events.progress().setMaximum(blocks);
    }
    void step() override
    {
        const std::lock_guard lock(m_mutex);
        m_events.progress().step();
    }
    void reset() noexcept override
    {
        const std::lock_guard lock(m_mutex);
        m_events.progress().reset();
    }

    TLoadEvents& m_events;
    std::mutex& m_mutex;
};

// The typed tables' text character set: the one asked for, else the database's default where the typed columns
// can take it (UTF8, DOS866, WIN1251), else the sources' own.
std::string textCharacterSetOf(const TLoadRequest& request, TAttachment& database)
{
    if (!request.conversion.textCharacterSet.empty()) return request.conversion.textCharacterSet;
    TTransaction look(database);
    const std::vector<std::string> names =
        database.queryTexts(look, "select trim(rdb$character_set_name) from rdb$database");
    return names.empty() ? std::string() : typedTextCharacterSet(names.front()).value_or("");
}

TTableLoadJob tableJobOf(const TLoadRequest& request, std::size_t index, const std::string& tableName,
                         const std::string& folder, std::int64_t attachment)
{
    return {.sourcePath = request.sources[index],
            .tableName = tableName,
            // Unique to the attachment and the table, so that two runs on one database never meet, whichever
            // machines they run on, and a later run knows the staging of an attachment that is gone.
            .stagingName = stagingNameOf(attachment, index + 1),
            .folder = folder,
            .conversion = request.conversion,
            .ifExists = request.ifExists};
}

// The batch's tables, handed to the attachments that load them in the sources' order, their ends told to the
// events in that order too.
class TBatchQueue {
public:
    TBatchQueue(const TLoadRequest& request, TBatchEvents& events, const std::string& folder,
                const std::string& textCharacterSet)
        : m_request(request), m_events(events), m_folder(folder), m_textCharacterSet(textCharacterSet),
          m_names(loadTableNames(request.sources)), m_loads(request.sources.size())
    {
    }

    // Loads tables through `database`, whose number is `attachment`, until none is left or the events ask to stop.
    void work(TAttachment& database, std::int64_t attachment)
    {
        while (const std::optional<std::size_t> index = next()) {
            std::unique_ptr<TLoadEvents> table;
            {
                const std::lock_guard lock(m_mutex);
                table = m_events.tableStarts(*index, m_request.sources[*index]);
            }
            TSerializedEvents events(*table, m_mutex);
            TTableLoadJob job = tableJobOf(m_request, *index, m_names[*index], m_folder, attachment);
            job.conversion.textCharacterSet = m_textCharacterSet;
            TTableLoad load = loadTable(database, job, events);
            const std::lock_guard lock(m_mutex);
            table.reset();
            finish(*index, std::move(load));
        }
    }

    // Loads tables through another attachment to `database`, told to the events while it lasts; none when it
    // cannot be made.
    void workOnAnother(const TAttachment& database)
    {
        std::optional<TAttachment> own;
        std::int64_t attachment = 0;
        try {
            own = database.another();
            attachment = attachmentNumberOf(*own);
        } catch (const EDatabaseError&) {
            return;
        }
        const TAttachedScope scope(m_events, *own, &m_mutex);
        work(*own, attachment);
    }

    // The tables that started, in the sources' order; once every worker is done.
    std::vector<TTableLoad> loads() &&
    {
        std::vector<TTableLoad> loads;
        for (std::optional<TTableLoad>& load : m_loads)
            if (load) loads.push_back(std::move(*load));
        return loads;
    }

private:
    std::optional<std::size_t> next()
    {
        const std::lock_guard lock(m_mutex);
        if (m_next == m_loads.size() || m_events.stopRequested()) return std::nullopt;
        return m_next++;
    }

    void finish(std::size_t index, TTableLoad load)
    {
        m_loads[index] = std::move(load);
        // A table that ends before one started earlier waits for it.
        for (; m_told < m_loads.size() && m_loads[m_told]; ++m_told)
            m_events.tableDone(m_told, m_request.sources[m_told], *m_loads[m_told]);
    }

    const TLoadRequest& m_request;
    TBatchEvents& m_events;
    const std::string& m_folder;
    const std::string& m_textCharacterSet;
    const std::vector<std::string> m_names;
    std::mutex m_mutex;
    std::size_t m_next = 0;
    std::size_t m_told = 0;
    std::vector<std::optional<TTableLoad>> m_loads;
};

// Runs the queue on `database` and on jobs - 1 further attachments of their own, each on a thread. A further
// attachment that cannot be made leaves its share to the others. Returns what a worker threw (std::bad_alloc).
std::exception_ptr runWorkers(TBatchQueue& queue, TAttachment& database, std::size_t jobs)
{
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto worker = [&](bool first) {
        try {
            if (first)
                queue.work(database, attachmentNumberOf(database));
            else
                queue.workOnAnother(database);
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t i = 1; i < jobs; ++i) threads.emplace_back(worker, false);
    } catch (const std::system_error&) {
        // Fewer threads load the same tables.
    }
    worker(true);
    for (std::thread& thread : threads) thread.join();
    return failure;
}

// Loads the batch into `database`, the tables that started into `tables` whatever happens; returns what failed.
std::exception_ptr loadBatch(const TLoadRequest& request, TBatchEvents& events, TLoadDatabase& database,
                             const std::string& folder, std::vector<TTableLoad>& tables)
{
    try {
        const TAttachedScope scope(events, database.attachment);
        removeStaleStaging(database.attachment, !database.address.server);
        const std::string textCharacterSet = textCharacterSetOf(request, database.attachment);
        TBatchQueue queue(request, events, folder, textCharacterSet);
        const std::exception_ptr failure = runWorkers(
            queue, database.attachment, std::max<std::size_t>(1, std::min(request.jobs, request.sources.size())));
        tables = std::move(queue).loads();
        return failure;
    } catch (...) {
        return std::current_exception();
    }
}

// Adds what `failure` says to the batch's failure; rethrows std::bad_alloc.
void addFailure(std::optional<std::string>& told, const std::exception_ptr& failure)
{
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& caught) {
        told = told ? *told + "; " + caught.what() : std::string(caught.what());
    }
}

}  // namespace

std::size_t defaultLoadJobs()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? kDefaultLoadJobs : std::min<std::size_t>(kDefaultLoadJobs, processors);
}

std::vector<std::string> loadTableNames(const std::vector<std::string>& sources)
{
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        names.push_back(legalColumnName(sourceStem(sources[i]), TNameCoding::utf8, i + 1));
    }
    settleCollisions(names, {}, false);
    return names;
}

TLoadedSums loadedSums(const TLoadTotals& totals)
{
    TLoadedSums sums;
    for (const TTableLoad& table : totals.tables) {
        if (table.outcome != TTableLoad::TOutcome::loaded) continue;
        ++sums.tables;
        sums.rowsRead += table.rowsRead;
        sums.rowsLoaded += table.rowsLoaded;
        sums.deletedLeftOut += table.deletedLeftOut;
        sums.memos += table.memos;
        sums.memoBytes += table.memoBytes;
    }
    return sums;
}

TLoadTotals runLoad(const TLoadRequest& request, TBatchEvents& events)
{
    const auto start = std::chrono::steady_clock::now();
    TLoadTotals totals;
    try {
        const TDatabaseAddress address = databaseAddressOf(request.database);
        const TRunFolder folder(address.server ? request.externalFolder.value_or(".") : std::string());
        events.runFolderMade(folder.path());
        TAttachOptions options = request.attach;
        if (!address.server) options.externalFolder = folder.path();
        const bool create = !address.server && !std::filesystem::exists(request.database);
        if (!address.server) prepareEmbeddedEngine((std::filesystem::path(folder.path()) / "engine").string());
        TLoadDatabase database = openLoadDatabase(address, options, create);
        const std::exception_ptr loading = loadBatch(request, events, database, folder.path(), totals.tables);
        const bool loadedAny = std::any_of(totals.tables.begin(), totals.tables.end(), [](const TTableLoad& table) {
            return table.outcome == TTableLoad::TOutcome::loaded;
        });
        // Owed on every way out but SIGKILL: a database the run created and loaded nothing into is dropped, one
        // that keeps tables gets its forced writes back and reaches the disk before the run reports anything.
        std::exception_ptr closing;
        try {
            closeLoadDatabase(database, loadedAny);
        } catch (...) {
            closing = std::current_exception();
        }
        addFailure(totals.failure, loading);
        addFailure(totals.failure, closing);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        totals.failure = failure.what();
    }
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

}  // namespace dbf2ext
