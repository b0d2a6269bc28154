#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "temp_dir.h"

namespace dbf2ext::test {

// Every entry of a folder by name: a file's bytes, "link to" a link's target, or "other".
inline std::map<std::string, std::string> folderState(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            state[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            state[name] = readFile(entry.path().string());
        else
            state[name] = "other";
    }
    return state;
}

}  // namespace dbf2ext::test
