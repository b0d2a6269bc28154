#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "attachment.h"
#include "table_load.h"

namespace dbf2ext {

// The tables a batch loads at once unless told: see docs/loading.md for the figures.
constexpr std::size_t kDefaultLoadJobs = 8;

// kDefaultLoadJobs, or the machine's processors when there are fewer: more tables than processors at once only
// share them.
std::size_t defaultLoadJobs();

// A batch of sources to load into one database.
struct TLoadRequest {
    std::string database;
    std::vector<std::string> sources;
    TIfExists ifExists = TIfExists::fail;
    // The new database's dialect and character set; who attaches.
    TAttachOptions attach;
    // An empty text character set gives the database's default character set where the typed columns can take it
    // (UTF8, DOS866, WIN1251), else the sources' own.
    TConversionSettings conversion;
    // For a server: the folder the data files go to (in a private folder of the run inside it), which the server
    // must read at the same path (its ExternalFileAccess list).
    std::optional<std::string> externalFolder;
    // How many tables load at once, each over an attachment of its own.
    std::size_t jobs = kDefaultLoadJobs;
};

// What a batch tells and asks while it runs. Its calls, and those of the tables' events it hands out, never
// overlap: the batch makes them one at a time, whichever thread its tables load on.
class TBatchEvents {
public:
    virtual ~TBatchEvents() = default;
    // The load of the source at `index` starts; the returned events get its messages and its progress until
    // tableDone.
    virtual std::unique_ptr<TLoadEvents> tableStarts(std::size_t index, const std::string& source) = 0;
    // Told in the sources' order, whatever order the tables finish in.
    virtual void tableDone(std::size_t index, const std::string& source, const TTableLoad& load) = 0;
    // An attachment statements run on, until detached: an interruption may cancel them (see TAttachment::cancel)
    // from another thread.
    virtual void attached(TAttachment& attachment) = 0;
    virtual void detached(TAttachment& attachment) = 0;
    // Whether the batch is to stop (a termination signal arrived); no table starts after it says so.
    virtual bool stopRequested() = 0;
    // The run's private folder, made before the database is attached and removed when the batch ends: what an end
    // that cannot wait for the batch must remove itself. Ignored by default.
    virtual void runFolderMade(const std::string& /*path*/) {}
};

// The typed tables' names for the sources: each file's name up to the first dot, made a legal identifier by the
// column-name rules, and names met before in the batch (as Firebird compares them) given "_2", "_3", ...
std::vector<std::string> loadTableNames(const std::vector<std::string>& sources);

// How a batch ended. `failure` is set when the database could not be attached or created (then no table loaded), or
// when a database the run created could not be given forced writes back or flushed to disk, or be dropped.
struct TLoadTotals {
    std::vector<TTableLoad> tables;
    std::optional<std::string> failure;
    double seconds = 0;
};

// What the tables that loaded hold together, for a summary's total line.
struct TLoadedSums {
    std::size_t tables = 0;
    std::int64_t rowsRead = 0;
    std::int64_t rowsLoaded = 0;
    std::int64_t deletedLeftOut = 0;
    std::int64_t memos = 0;
    std::int64_t memoBytes = 0;
};

TLoadedSums loadedSums(const TLoadTotals& totals);

// Loads every source into the database, request.jobs of them at once (each on a thread and an attachment of its
// own, the sources taken in their order), each by loadTable: the data files in a private folder
// of the run (removed on every way out). A file path names a database of the embedded engine, created when it does
// not exist, which may read that folder and no other; a server's database must exist, and the run's folder is made
// inside request.externalFolder, readable by the server's user. A database the run created loads with forced writes
// off; it is dropped again when no table loaded into it, else it gets them back and is flushed to disk before
// runLoad returns (see openLoadDatabase and closeLoadDatabase). When the events ask to stop, no further table starts
// and the tables in progress end as loadTable ends them; `tables` holds the tables that started, in the sources' order.
// Throws std::bad_alloc only.
TLoadTotals runLoad(const TLoadRequest& request, TBatchEvents& events);

}  // namespace dbf2ext
