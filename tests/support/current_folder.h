#pragma once

#include <filesystem>

namespace dbf2ext::test {

// Makes `folder` the current folder while alive, then returns to the one before.
class TCurrentFolder {
public:
    explicit TCurrentFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;
    ~TCurrentFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_previous, ignored);
    }

private:
    std::filesystem::path m_previous;
};

}  // namespace dbf2ext::test
