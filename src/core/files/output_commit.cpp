#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "files/output_file.h"
#include "files/same_file.h"

namespace dbf2ext {

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kNameAttempts = 100;
// Enough for a final name that appears and goes again between two attempts, and no more.
constexpr int kPlacingAttempts = 4;

// Lock-free, so that a signal handler may read it.
std::atomic<unsigned> commitsDone{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Holds SIGINT, SIGTERM and SIGHUP back while alive; they arrive when it goes.
class TTerminationHeld {
public:
    TTerminationHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kTerminationSignals) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    TTerminationHeld(const TTerminationHeld&) = delete;
    TTerminationHeld& operator=(const TTerminationHeld&) = delete;
    ~TTerminationHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

    // Whether one of them arrived meanwhile that would have been delivered at once without this.
    bool arrived() const
    {
        sigset_t pending;
        if (sigpending(&pending) != 0) return false;
        for (int signal : kTerminationSignals)
            if (sigismember(&pending, signal) == 1 && sigismember(&m_previous, signal) == 0) return true;
        return false;
    }

private:
    sigset_t m_previous;
};

// An exclusive lock on a folder while alive, when the system grants one; other runs that replace files
// in that folder wait for it.
class TFolderLock {
public:
    explicit TFolderLock(const std::filesystem::path& folder)
        : m_descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_descriptor < 0) return;
        while (::flock(m_descriptor, LOCK_EX) != 0 && errno == EINTR) {}
    }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    ~TFolderLock()
    {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }

private:
    int m_descriptor;
};

// How an output took its final name, which says how to put the name back.
enum class TPlacement {
    created,    // nothing stood there
    exchanged,  // the earlier file went under the temporary name
    linked,     // the earlier file was linked under another hidden name first
    replaced,   // the earlier file is gone: the file system can neither exchange names nor link
};

int renamed(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// The final name's earlier file kept under one more hidden name, then replaced: for file systems that
// cannot exchange two names. One that cannot link either loses the earlier file with the rename.
TPlacement placeByLink(const std::string& temporary, const std::filesystem::path& target,
                       std::optional<TTemporaryFile>& keptAs)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
        keptAs.emplace(temporaryNameBeside(target));
        error = ::link(target.c_str(), keptAs->path().c_str()) == 0 ? 0 : errno;
        if (error == 0) break;
        keptAs->keep();
        keptAs.reset();
    }
    if (error == EEXIST) throw ioErrorFromErrno(EEXIST);
    if (const int renameError = renamed(temporary, target, 0); renameError != 0) {
        keptAs.reset();
        throw ioErrorFromErrno(renameError);
    }
    if (error == 0) return TPlacement::linked;
    return error == ENOENT ? TPlacement::created : TPlacement::replaced;
}

// Puts the temporary file under the final name. A file standing there is exchanged with it and so
// stays under the temporary name; nothing is replaced by a rename that should have created a name.
TPlacement putInPlace(const std::string& temporary, const std::filesystem::path& target, bool replacing,
                      std::optional<TTemporaryFile>& keptAs)
{
    int error = 0;
    // The final name may have appeared or gone since the output was prepared: each way is tried in turn.
    for (int attempt = 0; attempt < kPlacingAttempts; ++attempt, replacing = !replacing) {
        error = renamed(temporary, target, replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        if (error == 0) return replacing ? TPlacement::exchanged : TPlacement::created;
        // The file system knows neither flag.
        if (error == EINVAL && replacing) return placeByLink(temporary, target, keptAs);
        if (error == EINVAL) {
            if (const int plainError = renamed(temporary, target, 0); plainError != 0)
                throw ioErrorFromErrno(plainError);
            return TPlacement::created;
        }
        if (error != (replacing ? ENOENT : EEXIST)) break;
    }
    throw ioErrorFromErrno(error);
}

struct TPlaced {
    std::string path;
    std::filesystem::path target;
    TTemporaryFile& temporary;
    std::optional<TTemporaryFile>& keptAs;
    TPlacement how;
};

// Gives the final name back what stood there; returns what the user must know when that failed.
std::string putBack(const TPlaced& placed)
{
    switch (placed.how) {
    case TPlacement::created:
        if (renamed(placed.target, placed.temporary.path(), 0) == 0) return {};
        placed.temporary.keep();
        return placed.path + ": the new file stays";
    case TPlacement::exchanged:
        if (renamed(placed.temporary.path(), placed.target, RENAME_EXCHANGE) == 0) return {};
        placed.temporary.keep();
        return placed.path + ": not put back, the earlier file is kept as " + placed.temporary.path();
    case TPlacement::linked:
        placed.temporary.keep();
        if (renamed(placed.keptAs->path(), placed.target, 0) == 0) {
            placed.keptAs->keep();
            return {};
        }
        placed.keptAs->keep();
        return placed.path + ": not put back, the earlier file is kept as " + placed.keptAs->path();
    case TPlacement::replaced: placed.temporary.keep(); return placed.path + ": the earlier file could not be kept";
    }
    return {};
}

// Puts back every output placed so far, newest first; returns what could not be put back.
std::string putAllBack(std::vector<TPlaced>& placed)
{
    std::string notes;
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        if (const std::string note = putBack(*it); !note.empty()) notes += "; " + note;
    placed.clear();
    return notes;
}

// The earlier files go only now, after every rename: freeing a large file's blocks takes time that the
// renames should not wait for.
void removeEarlierFiles(const std::vector<TPlaced>& placed)
{
    for (const TPlaced& done : placed) {
        if (done.how == TPlacement::exchanged) {
            ::unlink(done.temporary.path().c_str());
        } else if (done.how == TPlacement::linked) {
            ::unlink(done.keptAs->path().c_str());
            done.keptAs->keep();
        }
        done.temporary.keep();
    }
}

}  // namespace

void commitOutputs(std::initializer_list<TOutputFile*> outputs)
{
    std::set<std::filesystem::path> spellings;
    for (TOutputFile* output : outputs) {
        if (!output) continue;
        output->close();
        if (!output->m_temporary) continue;
        const std::filesystem::path parent = output->m_target.parent_path();
        spellings.insert(parent.empty() ? std::filesystem::path(".") : parent);
    }
    // Each folder once, however it is spelled: a second lock on one folder would wait for the first.
    // One spelling, the usual case, needs no look at the folder.
    std::map<std::string, std::filesystem::path> folders;
    for (const std::filesystem::path& folder : spellings)
        folders.emplace(spellings.size() == 1 ? std::string() : fileIdentity(folder.string()), folder);
    std::vector<TPlaced> placed;
    bool interrupted = false;
    {
        const TTerminationHeld held;
        // Taken in the order of the folders' identities, so that two runs never wait for each other's second lock.
        std::vector<std::unique_ptr<TFolderLock>> locks;
        for (const auto& [identity, folder] : folders) locks.push_back(std::make_unique<TFolderLock>(folder));
        for (TOutputFile* output : outputs) {
            if (!output || !output->m_temporary) continue;
            try {
                const TPlacement how =
                    putInPlace(output->m_temporary->path(), output->m_target, output->m_replacing, output->m_replaced);
                placed.push_back({output->m_path, output->m_target, *output->m_temporary, output->m_replaced, how});
            } catch (const EInOutError& error) {
                const EInOutError named = namingFile(error, output->m_path);
                throw EInOutError(named.code(), named.systemError(), named.what() + putAllBack(placed));
            }
        }
        // A signal that came during the renames takes effect before them: every name as it was.
        interrupted = held.arrived();
        if (interrupted)
            putAllBack(placed);
        else
            ++commitsDone;
    }
    if (interrupted) throw ioErrorFromErrno(EINTR);
    removeEarlierFiles(placed);
}

unsigned completedCommits() noexcept
{
    return commitsDone.load();
}

}  // namespace dbf2ext
