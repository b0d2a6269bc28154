#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace dbf2ext {

// The message shown for an input/output error code: the fixed texts for codes 2, 3, 4, 5, 100, 101
// and 106, "I/O error N" for any other code N.
std::string ioErrorMessage(int code);

// A failed file operation; carries the error code and the message chosen by it.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int code);
    EInOutError(int code, const std::string& message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// The error for a failed system call: the table's condition where errno has one (ENOENT is "File not
// found", ENOSPC and EFBIG "Disk full", ...), else errno itself as "I/O error N", so that EIO reads "I/O error 5".
EInOutError ioErrorFromErrno(int errnoValue);

inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorInvalidFilename = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorReadBeyondEnd = 100;
inline constexpr int kErrorDiskFull = 101;
inline constexpr int kErrorInvalidNumericInput = 106;

// A file opened for binary reading or writing, closed when destroyed. Every failure throws EInOutError.
class TBinaryFile {
public:
    // Opens an existing file for reading only.
    static TBinaryFile openRead(const std::string& path);
    // Creates a file for writing, replacing any file of that name.
    static TBinaryFile create(const std::string& path);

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
    // Closes the file, reporting a failure; the destructor closes silently instead.
    void close();

private:
    explicit TBinaryFile(int descriptor) noexcept : m_descriptor(descriptor) {}
    int m_descriptor = -1;
};

}  // namespace dbf2ext
