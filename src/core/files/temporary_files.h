#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace dbf2ext {

// The most temporary files registered at once: a run has four at most (the data file, the two scripts and the
// memo data file), and a load converts up to 64 sources at once (--jobs).
inline constexpr std::size_t kMaxRegisteredTemporaries = 4 * 64;

// The name of a temporary file, known to removeRegisteredTemporaries from construction to destruction.
// The destructor removes the file unless `keep` was called. The name is copied into storage set aside
// when the program starts, so that removing the files needs no memory.
class TTemporaryFile {
public:
    // Registers `path`. Throws EInOutError ("Invalid filename") for a path longer than the system
    // takes and std::length_error when kMaxRegisteredTemporaries names are registered already.
    explicit TTemporaryFile(std::string path);
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile();

    const std::string& path() const { return m_path; }
    // The file no longer stands under this name (it was renamed): nothing is to be removed.
    void keep() noexcept;

private:
    std::string m_path;
    std::size_t m_slot;
    bool m_kept = false;
};

// A hidden name beside `target`, unique to this process: ".NAME.dbf2ext-PID-RANDOM" in its folder, the
// name cut so that the whole stays within 255 bytes. Nothing is created.
std::string temporaryNameBeside(const std::filesystem::path& target);

// Removes every registered temporary file. Safe to call from a signal handler: it only reads the
// preallocated storage and unlinks.
void removeRegisteredTemporaries() noexcept;

}  // namespace dbf2ext
