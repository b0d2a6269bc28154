/*
 * Wraps a POSIX file descriptor in a move-only owner and maps errno values to EInOutError.
 * openRead and create get a descriptor through openRetrying, and the member functions then work at
 * the kernel's file position, which read, write, copyFrom and seek all move. Calls interrupted by
 * a signal are repeated, and short transfers are continued until the request is met or the data
 * ends. A descriptor of -1 means that nothing is owned: that is the state after a move or close().
 */
#include "binary_file.h"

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

EInOutError::EInOutError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}

EInOutError ioErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case ENOENT: return EInOutError(kErrorFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return EInOutError(kErrorInvalidFilename);
    case EMFILE:
    case ENFILE: return EInOutError(kErrorTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS: return EInOutError(kErrorAccessDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return EInOutError(kErrorDiskFull);  // a file-size limit is a full medium for this file
    // The message is passed explicitly because errno numbers overlap the table's codes: looked up
    // there, EIO (5) would read "File access denied".
    default: return EInOutError(errnoValue, "I/O error " + std::to_string(errnoValue));
    }
}

namespace {

// Must directly follow the failed call, since another library call in between may overwrite errno.
[[noreturn]] void throwLastError()
{
    throw ioErrorFromErrno(errno);
}

int openRetrying(const std::string& path, int flags)
{
    int descriptor;
    do {
        // The mode 0666 counts only when O_CREAT makes a new file, and the umask narrows it.
        // O_CLOEXEC keeps the descriptor out of programs started by exec.
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throwLastError();
    return descriptor;
}

struct stat statOf(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) throwLastError();
    return info;
}

}  // namespace

TBinaryFile TBinaryFile::openRead(const std::string& path)
{
    return TBinaryFile(openRetrying(path, O_RDONLY));
}

TBinaryFile TBinaryFile::create(const std::string& path)
{
    // O_TRUNC empties an existing file at this point, so its old contents are gone even if nothing
    // is written later.
    return TBinaryFile(openRetrying(path, O_WRONLY | O_CREAT | O_TRUNC));
}

TBinaryFile::TBinaryFile(TBinaryFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

TBinaryFile& TBinaryFile::operator=(TBinaryFile&& other) noexcept
{
    // Without this test, self-assignment would close the descriptor and then keep its stale
    // number.
    if (this != &other) {
        // A close failure of the file being replaced is dropped here; call close() first where it
        // matters.
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

TBinaryFile::~TBinaryFile()
{
    if (m_descriptor >= 0) ::close(m_descriptor);
}

std::size_t TBinaryFile::read(std::span<std::byte> buffer)
{
    std::size_t delivered = 0;
    while (delivered < buffer.size()) {
        // One call may deliver less than asked. With 7 bytes left and a buffer of 10, calls may
        // return 4, 3 and then 0, giving 7.
        const ssize_t got = ::read(m_descriptor, buffer.data() + delivered, buffer.size() - delivered);
        if (got < 0) {
            if (errno == EINTR) continue;
            throwLastError();
        }
        if (got == 0) break;
        delivered += static_cast<std::size_t>(got);
    }
    return delivered;
}

// If it throws midway, the bytes accepted so far stay in the file and the position has moved past
// them.
void TBinaryFile::write(std::span<const std::byte> bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(m_descriptor, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            throwLastError();
        }
        // A write that accepts nothing will never complete: the medium is full.
        if (put == 0) throw EInOutError(kErrorDiskFull);
        written += static_cast<std::size_t>(put);
    }
}

std::optional<std::size_t> TBinaryFile::copyFrom(TBinaryFile& source, std::size_t count)
{
    std::size_t copied = 0;
    while (copied < count) {
        // Null offsets make the kernel use and advance both files' own positions.
        const ssize_t got = ::copy_file_range(source.m_descriptor, nullptr, m_descriptor, nullptr, count - copied, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Files on different file systems, devices and pipes, old kernels: the caller copies
            // through its own buffer instead.
            const bool unsupported = errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS;
            if (unsupported && copied == 0) return std::nullopt;
            // Earlier rounds have already moved both positions, so the count is returned; nullopt
            // would claim that nothing was copied.
            if (unsupported) break;
            throwLastError();
        }
        if (got == 0) break;
        copied += static_cast<std::size_t>(got);
    }
    return copied;
}

void TBinaryFile::seek(std::int64_t position)
{
    if (::lseek(m_descriptor, static_cast<off_t>(position), SEEK_SET) < 0) throwLastError();
}

std::int64_t TBinaryFile::size() const
{
    return static_cast<std::int64_t>(statOf(m_descriptor).st_size);
}

void TBinaryFile::close()
{
    // The member is cleared before closing, so neither a second call nor the destructor closes the
    // number again, even when this throws.
    const int descriptor = std::exchange(m_descriptor, -1);
    // Retrying close after EINTR may close a descriptor another thread has just opened; Linux has
    // released it already.
    if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) throwLastError();
}

}  // namespace dbf2ext
