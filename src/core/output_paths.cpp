/*
 * Cuts a source path after its last separator and its first dot: "in/a.b.dbf" gives "in/a.dat" and
 * "in/a.sql".
 */
#include "output_paths.h"

namespace dbf2ext {

TOutputPaths deriveOutputPaths(const std::string& sourcePath)
{
    const std::size_t lastSeparator = sourcePath.find_last_of("\\:/");
    const std::size_t fileStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    // Searching from the file name on keeps a dot in a folder's name from counting.
    const std::size_t firstDot = sourcePath.find('.', fileStart);
    const std::string dir = sourcePath.substr(0, fileStart);
    const std::string stem = firstDot == std::string::npos ? "" : sourcePath.substr(fileStart, firstDot - fileStart + 1);
    return {dir + stem + "dat", dir + stem + "sql"};
}

}  // namespace dbf2ext
