#include "files/temporary_files.h"

#include <climits>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "files/binary_file.h"

namespace dbf2ext {

namespace {

enum TSlotState : int { kFree, kTaken, kRegistered };

struct TSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};

// Lock-free atomics are what a signal handler may read.
static_assert(std::atomic<int>::is_always_lock_free);

std::array<TSlot, kMaxRegisteredTemporaries> slots;

// Room in a file name of 255 bytes for the temporary name's own parts.
constexpr std::size_t kMaxNameKept = 200;

}  // namespace

std::string temporaryNameBeside(const std::filesystem::path& target)
{
    // Asked again after a fork, so that a child names its files with its own number.
    static long processId = [] {
        ::pthread_atfork(nullptr, nullptr, [] { processId = 0; });
        return 0L;
    }();
    if (processId == 0) processId = static_cast<long>(::getpid());
    static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(processId)};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".dbf2ext-%ld-%012llx", processId,
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    const std::string name = target.filename().string().substr(0, kMaxNameKept);
    return (target.parent_path() / ("." + name + suffix)).string();
}

TTemporaryFile::TTemporaryFile(std::string path) : m_path(std::move(path))
{
    if (m_path.size() >= PATH_MAX) throw EInOutError(kErrorInvalidFilename);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        int expected = kFree;
        if (!slots[i].state.compare_exchange_strong(expected, kTaken)) continue;
        std::memcpy(slots[i].path, m_path.c_str(), m_path.size() + 1);
        // The handler sees only a name written in full.
        slots[i].state.store(kRegistered);
        m_slot = i;
        return;
    }
    throw std::length_error("too many temporary files at once");
}

TTemporaryFile::~TTemporaryFile()
{
    if (!m_kept) ::unlink(m_path.c_str());
    slots[m_slot].state.store(kFree);
}

void TTemporaryFile::keep() noexcept
{
    m_kept = true;
    slots[m_slot].state.store(kFree);
}

void removeRegisteredTemporaries() noexcept
{
    for (TSlot& slot : slots)
        if (slot.state.load() == kRegistered) ::unlink(slot.path);
}

}  // namespace dbf2ext
