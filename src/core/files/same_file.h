#pragma once

#include <filesystem>
#include <string>

namespace dbf2ext {

// The path the system reaches for `path`: absolute, without "." and "..", every symbolic link followed,
// a dangling one to the path it would create. Where a link cannot be followed (a loop, no permission),
// the rest is joined as written. Never throws but for lack of memory.
std::filesystem::path resolvedPath(const std::string& path);

// What tells one file from every other: its device and inode when it exists, else the device and inode
// of the folder it would be created in and its name there, else its resolved path. Two paths give the
// same identity exactly when they name the same file. Never throws but for lack of memory.
std::string fileIdentity(const std::string& path);

}  // namespace dbf2ext
