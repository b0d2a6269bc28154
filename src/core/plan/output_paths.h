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

// The typed script's path beside a table script: the script's path up to and including the last dot of
// its file name (unless the name starts there), then "typed.sql"; a name without one gets ".typed.sql".
std::string typedScriptPathBeside(const std::string& scriptPath);

}  // namespace dbf2ext
