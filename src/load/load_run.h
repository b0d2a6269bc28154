#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attachment.h"
#include "table_load.h"

namespace dbf2ext {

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
};

// What a batch tells and asks while it runs, besides each table's events.
class TBatchEvents : public TLoadEvents {
public:
    // The next table's load starts; the messages and the progress that follow are about `source`.
    virtual void tableStarts(const std::string& source) = 0;
    virtual void tableDone(const std::string& source, const TTableLoad& load) = 0;
    // The attachment statements run on, or nullptr once detached: an interruption may cancel them (see
    // TAttachment::cancel) from another thread.
    virtual void attached(TAttachment* attachment) = 0;
};

// The typed tables' names for the sources: each file's name up to the first dot, made a legal identifier by the
// column-name rules, and names met before in the batch (as Firebird compares them) given "_2", "_3", ...
std::vector<std::string> loadTableNames(const std::vector<std::string>& sources);

// How a batch ended. `failure` is set when the database could not be attached or created; then no table loaded.
struct TLoadTotals {
    std::vector<TTableLoad> tables;
    std::optional<std::string> failure;
    double seconds = 0;
};

// Loads every source into the database, one after another, each by loadTable: the data files in a private folder
// of the run (removed on every way out). A file path names a database of the embedded engine, created when it does
// not exist, which may read that folder and no other; a server's database must exist, and the run's folder is made
// inside request.externalFolder, readable by the server's user. A database the run created is dropped again when no
// table loaded into it. Stops after the table in progress when the events ask to. Throws std::bad_alloc only.
TLoadTotals runLoad(const TLoadRequest& request, TBatchEvents& events);

}  // namespace dbf2ext
