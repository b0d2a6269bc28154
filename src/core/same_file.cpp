#include "same_file.h"

#include <filesystem>
#include <system_error>

namespace dbf2ext {

namespace {

std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (!error) return canonical;
    auto absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

}  // namespace

bool namesSameFile(const std::string& first, const std::string& second)
{
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error)) return true;
    // equivalent() fails when either file is missing: a file about to be created is the same file
    // only if both names lead to the same place.
    return resolved(first) == resolved(second);
}

}  // namespace dbf2ext
