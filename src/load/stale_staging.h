#pragma once

#include <cstdint>
#include <string>

#include "attachment.h"

namespace dbf2ext {

inline constexpr const char* kStagingPrefix = "DBF2EXT$";
// What a typed table's description says while its first load runs, followed by its staging table's name.
inline constexpr const char* kBeingLoaded = "dbf2ext: being loaded by ";
// How the name of a run's private folder starts; the process's id and a random part follow
// ("dbf2ext-load-1234-AbC123").
inline constexpr const char* kRunFolderPrefix = "dbf2ext-load-";

// The staging table's name for the table `index` (from 1) that the attachment `attachment` (Firebird's
// CURRENT_CONNECTION) loads: "DBF2EXT$<attachment>_<index>". The data files of that table take it as their stem.
std::string stagingNameOf(std::int64_t attachment, std::size_t index);

// The attachment's own number in its database (CURRENT_CONNECTION), unique over the database's life. Throws
// EDatabaseError.
std::int64_t attachmentNumberOf(TAttachment& database);

// Drops what loads that ended without cleaning up (killed with SIGKILL, a power cut, a server stopped under them)
// left in the database: staging tables whose attachment is gone from MON$ATTACHMENTS and the typed tables such a
// load was creating, which their description marks, with the data files of those attachments in the run folder
// their staging names. Only what this attachment can judge is touched: its own user's, or anyone's when it sees
// every attachment (SYSDBA, RDB$ADMIN). `localRuns` says the runs' folders are on this machine (an embedded
// database), so that a folder whose process is gone is removed whole; else only a folder left empty goes. A table
// that cannot be dropped is left for a later run. Throws EDatabaseError when the database cannot be read.
void removeStaleStaging(TAttachment& database, bool localRuns);

}  // namespace dbf2ext
