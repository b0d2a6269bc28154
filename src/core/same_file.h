#pragma once

#include <string>

namespace dbf2ext {

// Whether two paths name the same file: the same device and inode when both exist, else the same
// absolute path once symbolic links and "." and ".." are resolved. Never throws.
bool namesSameFile(const std::string& first, const std::string& second);

}  // namespace dbf2ext
