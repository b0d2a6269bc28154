#pragma once

#include <filesystem>
#include <string>

namespace dbf2ext {

// The path the system reaches for `path`: absolute, without "." and "..", every symbolic link followed,
// a dangling one to the path it would create. Where a link cannot be followed (a loop, no permission),
// the rest is joined as written. Never throws but for lack of memory.
std::filesystem::path resolvedPath(const std::string& path);

// What one look at a path tells: what its file is, and enough to tell it from every other file.
struct TPathFacts {
    // Its device and inode when the file exists, else the device and inode of the folder it would be
    // created in and its name there, else its resolved path. Two paths give the same identity exactly
    // when they name the same file.
    std::string identity;
    // The type of the file the path reaches, links followed; not_found when there is none.
    std::filesystem::file_type type = std::filesystem::file_type::not_found;
    bool isLink = false;  // the path itself is a symbolic link
    // The errno of following the link when it reaches no file: ENOENT for a dangling link, ELOOP for a loop.
    int linkError = 0;
    // The owner, group and permission bits of the file reached, when there is one.
    unsigned owner = 0;
    unsigned group = 0;
    unsigned permissions = 0;
};

// Looks at `path`: one lstat for a file that is no link, one more for a link, and one stat of the folder
// for a file that does not exist. Never throws but for lack of memory.
TPathFacts lookAt(const std::string& path);

// The identity of `path`'s file, as lookAt gives it.
std::string fileIdentity(const std::string& path);

}  // namespace dbf2ext
