#pragma once

#include <string>

#include "attachment.h"

namespace dbf2ext {

inline constexpr const char* kStagingPrefix = "DBF2EXT$";
// What a typed table's description says while its first load runs, followed by its staging table's name.
inline constexpr const char* kBeingLoaded = "dbf2ext: being loaded by ";

// The staging table's name for the table `index` (from 1) of the process `pid`: "DBF2EXT$<pid>_<index>".
std::string stagingNameOf(long pid, std::size_t index);

// Drops what runs of this machine that ended without cleaning up (killed with SIGKILL, a power cut) left in the
// database: staging tables whose process is gone (and the run's folder their data file was in), and the typed
// tables such a run was creating, which its description marks. Tables of a run still going are left alone. Throws
// EDatabaseError.
void removeStaleStaging(TAttachment& database);

}  // namespace dbf2ext
