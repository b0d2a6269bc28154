#pragma once

#include <string>

namespace dbf2ext {

struct TOutputPaths {
    std::string dataPath;
    std::string scriptPath;
};

// The data-file and script paths proposed for a source: its folder, its file name up to and
// including the first dot, then "dat" or "sql". "\", ":" and "/" all end the folder part.
TOutputPaths deriveOutputPaths(const std::string& sourcePath);

}  // namespace dbf2ext
