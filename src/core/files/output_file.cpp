#include "files/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <system_error>
#include <vector>

#include "files/same_file.h"

namespace dbf2ext {

namespace {

// Room in a file name of 255 bytes for the temporary name's own parts.
constexpr std::size_t kMaxNameKept = 200;
constexpr int kNameAttempts = 100;

// A hidden name beside the final file, unique to this process: ".x.dat.dbf2ext-PID-RANDOM".
std::string temporaryName(const std::filesystem::path& target)
{
    static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".dbf2ext-%ld-%012llx", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFFFFFull));
    const std::string name = target.filename().string().substr(0, kMaxNameKept);
    return (target.parent_path() / ("." + name + suffix)).string();
}

bool isLink(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

bool isRegularOrAbsent(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return status.type() == std::filesystem::file_type::regular
        || status.type() == std::filesystem::file_type::not_found;
}

// Holds SIGINT, SIGTERM and SIGHUP back while alive; they arrive when it goes.
class TTerminationHeld {
public:
    TTerminationHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    TTerminationHeld(const TTerminationHeld&) = delete;
    TTerminationHeld& operator=(const TTerminationHeld&) = delete;
    ~TTerminationHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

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

}  // namespace

TOutputFile::TOutputFile(std::string path) : m_path(std::move(path))
{
    // Only a link needs resolving: the rename must replace the file it names, not the link itself.
    m_target = isLink(m_path) ? resolvedPath(m_path) : std::filesystem::path(m_path);
    // Only a regular file can be replaced by another; /dev/stdout may name one through a link of /proc
    // that leads nowhere when followed by name, so the file reached by name must be the same one.
    if (!isRegularOrAbsent(m_path)) return;
    if (m_target != m_path && fileIdentity(m_path) != fileIdentity(m_target.string())) return;

    const bool replacing = std::filesystem::exists(m_target);
    for (int attempt = 0; !m_file; ++attempt) {
        m_temporary.emplace(temporaryName(m_target));
        try {
            m_file = TBinaryFile::createNew(m_temporary->path(), m_path);
        } catch (const EInOutError& error) {
            // The name belongs to a file left by an earlier process: it is not ours to remove.
            m_temporary->keep();
            m_temporary.reset();
            if (error.systemError() != EEXIST || attempt + 1 >= kNameAttempts) throw;
        }
    }
    if (replacing) m_file->takeOwnerAndPermissionsOf(m_target.string());
}

TOutputFile::~TOutputFile() = default;

TBinaryFile& TOutputFile::file()
{
    if (!m_file) m_file = TBinaryFile::create(m_path, m_path);
    return *m_file;
}

void TOutputFile::writeWith(const std::function<void(const std::string& path)>& writer)
{
    try {
        writer(m_temporary ? m_temporary->path() : m_path);
    } catch (const EInOutError& error) {
        throw namingFile(error, m_path);
    }
}

void TOutputFile::close()
{
    if (!m_file) return;
    if (kSyncBeforeRename && m_temporary) m_file->sync();
    m_file->close();
    m_file.reset();
}

void commitOutputs(std::initializer_list<TOutputFile*> outputs)
{
    // Each folder once, however it is spelled: a second lock on one folder would wait for the first.
    std::map<std::string, std::filesystem::path> folders;
    for (TOutputFile* output : outputs) {
        if (!output) continue;
        output->close();
        if (!output->m_temporary) continue;
        const std::filesystem::path parent = output->m_target.parent_path();
        const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
        folders.emplace(fileIdentity(folder.string()), folder);
    }
    const TTerminationHeld held;
    // Taken in the order of the folders' identities, so that two runs never wait for each other's second lock.
    std::vector<std::unique_ptr<TFolderLock>> locks;
    for (const auto& [identity, folder] : folders) locks.push_back(std::make_unique<TFolderLock>(folder));
    for (TOutputFile* output : outputs) {
        if (!output || !output->m_temporary) continue;
        std::error_code error;
        std::filesystem::rename(output->m_temporary->path(), output->m_target, error);
        if (error) throw namingFile(ioErrorFromErrno(error.value()), output->m_path);
        output->m_temporary->keep();
    }
}

}  // namespace dbf2ext
