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

// The source's file name up to its first dot, as deriveOutputPaths takes it; the whole name when it has none.
std::string sourceStem(const std::string& sourcePath);

// The typed script's path beside a table script: the script's path up to and including the last dot of
// its file name (unless the name starts there), then "typed.sql"; a name without one gets ".typed.sql".
std::string typedScriptPathBeside(const std::string& scriptPath);

// The memo data file's path beside a data file, by the same rule: "people.memo.dat" beside "people.dat".
std::string memoDataPathBeside(const std::string& dataPath);

// Whether a path may be derived from `path`, whose file it is to stand beside: `path` names a regular
// file or nothing, and its folder is an ordinary one. A device, a pipe or standard output has no name
// to build on, and a folder of /dev's own file system or of the kernel's (/proc, /sys, /dev/pts) is
// no place for files nobody asked for by name.
bool mayDeriveBeside(const std::string& path);

// Whether the folder that `path` would be created in is an ordinary one, as mayDeriveBeside asks.
bool inOrdinaryFolder(const std::string& path);

}  // namespace dbf2ext
