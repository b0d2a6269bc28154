#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace dbf2ext {

// The message shown for an input/output error code of the table: the fixed texts for codes 2, 3, 4, 5,
// 100, 101 and 106, "I/O error N" for any other code N.
std::string ioErrorMessage(int code);

// A failed file operation: the table code that chose its message (kErrorOther when the table has no
// text for it) and, when a system call failed, the system's error number.
class EInOutError : public std::runtime_error {
public:
    // The failure of table code `code`, with the table's message.
    explicit EInOutError(int code);
    EInOutError(int code, int systemError, const std::string& message);
    // The table code: 2, 3, 4, 5, 100, 101, 106, or kErrorOther.
    int code() const noexcept { return m_code; }
    // The errno of the failed system call, 0 when no system call failed.
    int systemError() const noexcept { return m_systemError; }

private:
    int m_code;
    int m_systemError = 0;
};

// The error for a failed system call: the table's condition where errno has one (ENOENT is "File not
// found", ENOSPC and EFBIG "Disk full", ...), else kErrorOther with errno itself as "I/O error N", so that
// EIO reads "I/O error 5". The error keeps errno as its systemError.
EInOutError ioErrorFromErrno(int errnoValue);

// The same error with the path of the file it concerns in front of its message: "path: message".
EInOutError namingFile(const EInOutError& error, const std::string& path);

// A failure the table has no text for.
inline constexpr int kErrorOther = 0;
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorInvalidFilename = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorReadBeyondEnd = 100;
inline constexpr int kErrorDiskFull = 101;
inline constexpr int kErrorInvalidNumericInput = 106;

// A file opened for binary reading or writing, closed when destroyed. Every failure throws EInOutError;
// a file opened with a shown name puts that name in front of the messages of its failures.
class TBinaryFile {
public:
    // Opens an existing file for reading only, without waiting for a writer when it is a pipe.
    static TBinaryFile openRead(const std::string& path);
    // Creates a file for writing, replacing any file of that name.
    static TBinaryFile create(const std::string& path, std::string shownName = {});
    // Creates a file that must not exist yet, with the permissions a plain creation gives.
    static TBinaryFile createNew(const std::string& path, std::string shownName = {});

    TBinaryFile(TBinaryFile&& other) noexcept;
    TBinaryFile& operator=(TBinaryFile&& other) noexcept;
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;
    ~TBinaryFile();

    // Reads until the buffer is full or the file ends; returns the number of bytes delivered, fewer
    // than asked only at the end of the file.
    std::size_t read(std::span<std::byte> buffer);
    // Writes all of the bytes; a write that cannot complete throws "Disk full".
    void write(std::span<const std::byte> bytes);
    // Copies up to `count` bytes from `source`'s position to this file's position inside the kernel,
    // advancing both; returns the number copied, fewer than asked only at the end of the source, or
    // nothing when the system cannot copy between these two files this way (nothing copied then).
    std::optional<std::size_t> copyFrom(TBinaryFile& source, std::size_t count);
    // Moves to an absolute byte position.
    void seek(std::int64_t position);
    // The file's size in bytes.
    std::int64_t size() const;
    // Whether the file is a regular file, which can be positioned and has a true size.
    bool isRegularFile() const;
    // Gives this file the owner and group (where the system allows it) and the permission bits.
    void takeOwnerAndPermissions(unsigned owner, unsigned group, unsigned permissions);
    // Waits until the file's data is on its medium.
    void sync();
    // Closes the file, reporting a failure; the destructor closes silently instead.
    void close();

private:
    TBinaryFile(int descriptor, std::string shownName) noexcept
        : m_descriptor(descriptor), m_shownName(std::move(shownName))
    {
    }
    [[noreturn]] void fail(int errnoValue) const;
    [[noreturn]] void fail(const EInOutError& error) const;

    int m_descriptor = -1;
    std::string m_shownName;
    // Learnt when the file was opened for reading: a file's type never changes while it is open.
    bool m_knownRegular = false;
};

}  // namespace dbf2ext
