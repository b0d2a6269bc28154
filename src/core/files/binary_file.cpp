#include "files/binary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace dbf2ext {

std::string ioErrorMessage(int code)
{
    switch (code) {
    case kErrorFileNotFound: return "File not found";
    case kErrorInvalidFilename: return "Invalid filename";
    case kErrorTooManyOpenFiles: return "Too many open files";
    case kErrorAccessDenied: return "File access denied";
    case kErrorReadBeyondEnd: return "Read beyond end of file";
    case kErrorDiskFull: return "Disk full";
    case kErrorInvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : std::runtime_error(ioErrorMessage(code)), m_code(code) {}

EInOutError::EInOutError(int code, int systemError, const std::string& message)
    : std::runtime_error(message), m_code(code), m_systemError(systemError)
{
}

namespace {

// The table code for an errno, kErrorOther when the table has no text for it.
int tableCodeOf(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrorInvalidFilename;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrorDiskFull;  // a file-size limit is a full medium for this file
    default: return kErrorOther;
    }
}

}  // namespace

EInOutError ioErrorFromErrno(int errnoValue)
{
    const int code = tableCodeOf(errnoValue);
    return EInOutError(code, errnoValue,
                       code == kErrorOther ? "I/O error " + std::to_string(errnoValue) : ioErrorMessage(code));
}

EInOutError namingFile(const EInOutError& error, const std::string& path)
{
    return EInOutError(error.code(), error.systemError(), path + ": " + error.what());
}

namespace {

int openRetrying(const std::string& path, int flags, const std::string& shownName)
{
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const EInOutError error = ioErrorFromErrno(errno);
        throw shownName.empty() ? error : namingFile(error, shownName);
    }
    return descriptor;
}

}  // namespace

TBinaryFile TBinaryFile::openRead(const std::string& path)
{
    // Opening a pipe for reading would wait for a writer; the run refuses pipes once it sees one.
    TBinaryFile file(openRetrying(path, O_RDONLY | O_NONBLOCK, {}), {});
    file.m_knownRegular = file.isRegularFile();
    // A regular file ignores the flag; anything else is read as it would be without it.
    if (file.m_knownRegular) return file;
    const int flags = ::fcntl(file.m_descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(file.m_descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) file.fail(errno);
    return file;
}

TBinaryFile TBinaryFile::create(const std::string& path, std::string shownName)
{
    const int descriptor = openRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, shownName);
    return TBinaryFile(descriptor, std::move(shownName));
}

TBinaryFile TBinaryFile::createNew(const std::string& path, std::string shownName)
{
    const int descriptor = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL, shownName);
    return TBinaryFile(descriptor, std::move(shownName));
}

TBinaryFile::TBinaryFile(TBinaryFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_shownName(std::move(other.m_shownName)),
      m_knownRegular(other.m_knownRegular)
{
}

TBinaryFile& TBinaryFile::operator=(TBinaryFile&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_shownName = std::move(other.m_shownName);
        m_knownRegular = other.m_knownRegular;
    }
    return *this;
}

TBinaryFile::~TBinaryFile()
{
    if (m_descriptor >= 0) ::close(m_descriptor);
}

void TBinaryFile::fail(int errnoValue) const
{
    fail(ioErrorFromErrno(errnoValue));
}

void TBinaryFile::fail(const EInOutError& error) const
{
    throw m_shownName.empty() ? error : namingFile(error, m_shownName);
}

std::size_t TBinaryFile::read(std::span<std::byte> buffer)
{
    std::size_t delivered = 0;
    while (delivered < buffer.size()) {
        const ssize_t got = ::read(m_descriptor, buffer.data() + delivered, buffer.size() - delivered);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (got == 0) break;
        delivered += static_cast<std::size_t>(got);
    }
    return delivered;
}

void TBinaryFile::write(std::span<const std::byte> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(m_descriptor, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        // A write that accepts nothing will never complete: the medium is full.
        if (put == 0) fail(EInOutError(kErrorDiskFull));
        written += static_cast<std::size_t>(put);
    }
}

std::optional<std::size_t> TBinaryFile::copyFrom(TBinaryFile& source, std::size_t count)
{
    std::size_t copied = 0;
    while (copied < count) {
        const ssize_t got = ::copy_file_range(source.m_descriptor, nullptr, m_descriptor, nullptr, count - copied, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Files on different file systems, devices and pipes, old kernels: the caller copies
            // through its own buffer instead. So it does after any other failure, because only a
            // separate read and write can tell whether the source or this file failed.
            if (copied == 0) return std::nullopt;
            break;
        }
        if (got == 0) break;
        copied += static_cast<std::size_t>(got);
    }
    return copied;
}

void TBinaryFile::seek(std::int64_t position)
{
    if (::lseek(m_descriptor, static_cast<off_t>(position), SEEK_SET) < 0) fail(errno);
}

std::int64_t TBinaryFile::size() const
{
    struct stat info {};
    if (::fstat(m_descriptor, &info) != 0) fail(errno);
    return static_cast<std::int64_t>(info.st_size);
}

bool TBinaryFile::isRegularFile() const
{
    if (m_knownRegular) return true;
    struct stat info {};
    if (::fstat(m_descriptor, &info) != 0) fail(errno);
    return S_ISREG(info.st_mode);
}

void TBinaryFile::takeOwnerAndPermissions(unsigned owner, unsigned group, unsigned permissions)
{
    // Only a privileged process may give a file away; anyone else's new file stays theirs.
    [[maybe_unused]] const int ignored = ::fchown(m_descriptor, owner, group);
    // After fchown, which clears the set-user-ID and set-group-ID bits.
    if (::fchmod(m_descriptor, permissions & 07777) != 0) fail(errno);
}

void TBinaryFile::sync()
{
    while (::fsync(m_descriptor) != 0)
        if (errno != EINTR) fail(errno);
}

void TBinaryFile::close()
{
    const int descriptor = std::exchange(m_descriptor, -1);
    // Retrying close after EINTR may close a descriptor another thread has just opened; Linux has
    // released it already.
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) fail(errno);
}

}  // namespace dbf2ext
