#include "load_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "database_error.h"
#include "embedded_engine.h"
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
        std::string pattern = folder + "/dbf2ext-load-XXXXXX";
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
                         const std::string& folder)
{
    return {.sourcePath = request.sources[index],
            .tableName = tableName,
            // Unique to the process and the table, so that two runs on one database never meet.
            .stagingName = stagingNameOf(::getpid(), index + 1),
            .folder = folder,
            .conversion = request.conversion,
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
        const TDatabaseAddress address = databaseAddressOf(request.database);
        const TRunFolder folder(address.server ? request.externalFolder.value_or(".") : std::string());
        TAttachOptions options = request.attach;
        if (!address.server) options.externalFolder = folder.path();
        const bool create = !address.server && !std::filesystem::exists(request.database);
        if (!address.server) prepareEmbeddedEngine((std::filesystem::path(folder.path()) / "engine").string());
        TAttachment database = TAttachment::open(address, options, create);
        {
            const TAttachedScope scope(events, database);
            // Staging of another process of this machine that is gone: only the embedded engine is sure to share it.
            if (!address.server) removeStaleStaging(database);
            const std::vector<std::string> names = loadTableNames(request.sources);
            const std::string textCharacterSet = textCharacterSetOf(request, database);
            for (std::size_t i = 0; i < request.sources.size() && !events.stopRequested(); ++i) {
                events.tableStarts(request.sources[i]);
                TTableLoadJob job = tableJobOf(request, i, names[i], folder.path());
                job.conversion.textCharacterSet = textCharacterSet;
                totals.tables.push_back(loadTable(database, job, events));
                events.tableDone(request.sources[i], totals.tables.back());
            }
        }
        // A run that created the database and loaded nothing into it leaves no empty database behind.
        const bool loadedAny = std::any_of(totals.tables.begin(), totals.tables.end(), [](const TTableLoad& table) {
            return table.outcome == TTableLoad::TOutcome::loaded;
        });
        if (database.created() && !loadedAny) database.dropDatabase();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& failure) {
        totals.failure = failure.what();
    }
    totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return totals;
}

}  // namespace dbf2ext
