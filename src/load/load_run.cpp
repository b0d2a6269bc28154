#include "load_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "database_error.h"
#include "plan/column_names.h"
#include "plan/output_paths.h"
#include "stale_staging.h"

namespace dbf2ext {

namespace {

// The run's private folder for the data files, removed with whatever it holds when destroyed.
class TRunFolder {
public:
    TRunFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/dbf2ext-load-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw ioErrorFromErrno(errno);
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

// Clears the events' attachment on every way out.
class TAttachedScope {
public:
    TAttachedScope(TBatchEvents& events, TAttachment& attachment) : m_events(events) { m_events.attached(&attachment); }
    TAttachedScope(const TAttachedScope&) = delete;
    TAttachedScope& operator=(const TAttachedScope&) = delete;
    ~TAttachedScope() { m_events.attached(nullptr); }

private:
    TBatchEvents& m_events;
};

TTableLoadJob tableJobOf(const TLoadRequest& request, std::size_t index, const std::string& tableName,
                         const std::string& folder)
{
    return {.sourcePath = request.sources[index],
            .tableName = tableName,
            // Unique to the process and the table, so that two runs on one database never meet.
            .stagingName = stagingNameOf(::getpid(), index + 1),
            .folder = folder,
            .mode = request.mode,
            .recordsPerBlock = request.recordsPerBlock,
            .script = request.script,
            .keepDeleted = request.keepDeleted,
            .memoPath = request.memoPath,
            .ifExists = request.ifExists};
}

}  // namespace

std::vector<std::string> loadTableNames(const std::vector<std::string>& sources)
{
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // The derived data path ends in the stem and ".dat", the stem being the name up to its first dot.
        const std::string data = std::filesystem::path(deriveOutputPaths(sources[i]).dataPath).filename().string();
        const std::string stem = data.substr(0, data.size() - 4);
        names.push_back(legalColumnName(stem, TNameCoding::utf8, i + 1));
    }
    settleCollisions(names, {}, false);
    return names;
}

TLoadTotals runLoad(const TLoadRequest& request, TBatchEvents& events)
{
    const auto start = std::chrono::steady_clock::now();
    TLoadTotals totals;
    try {
        const TRunFolder folder;
        const TDatabaseAddress address = databaseAddressOf(request.database);
        TAttachOptions options = request.attach;
        if (!address.server) options.externalFolder = folder.path();
        const bool create = !address.server && !std::filesystem::exists(request.database);
        TAttachment database = TAttachment::open(address, options, create);
        const TAttachedScope scope(events, database);
        // Staging of another process of this machine that is gone: only the embedded engine is sure to share it.
        if (!address.server) removeStaleStaging(database);
        const std::vector<std::string> names = loadTableNames(request.sources);
        for (std::size_t i = 0; i < request.sources.size() && !events.stopRequested(); ++i) {
            events.tableStarts(request.sources[i]);
            totals.tables.push_back(loadTable(database, tableJobOf(request, i, names[i], folder.path()), events));
            events.tableDone(request.sources[i], totals.tables.back());
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        totals.failure = failure.what();
    }
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

}  // namespace dbf2ext
