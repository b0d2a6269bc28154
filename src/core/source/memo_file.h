#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "files/binary_file.h"

namespace dbf2ext {

// The three ways xBase memo files keep their texts: dBASE III's .dbt (512-byte blocks, a text ended by
// 0x1A), dBASE IV's .dbt (a block size in the header, each memo led by FF FF 08 00 and a 4-byte length that
// counts those 8 bytes) and FoxPro's .fpt (a big-endian block size in the header, each memo led by a
// big-endian type and length).
enum class TMemoFormat { dBase3, dBase4, foxPro };

// The memo format a table of this version uses; nothing for a version that names none (a dBASE III table
// without the memo bit may still have memo fields: see memoFileBeside).
std::optional<TMemoFormat> memoFormatOfVersion(std::uint8_t version);

// The memo file beside a table and its format: the table's path with its extension replaced by .dbt or .fpt in
// any letter case ("PEOPLE.DBF" finds "people.dbt"); the one the version names first, the other next.
struct TFoundMemoFile {
    std::string path;
    TMemoFormat format = TMemoFormat::dBase3;
};
std::optional<TFoundMemoFile> memoFileBeside(const std::string& tablePath, std::uint8_t version);

// The format a memo file has by its name's extension and the table's version: .fpt is FoxPro's; a .dbt is
// dBASE IV's for the versions that say so, dBASE III's otherwise.
TMemoFormat memoFormatOfPath(const std::string& memoPath, std::uint8_t version);

// The block number a memo field holds: ten ASCII digits, spaces around them (dBASE, FoxPro 2), or a 4-byte
// little-endian integer (Visual FoxPro). 0 for a blank or zero field, which holds no memo; nothing for bytes that
// are no number.
std::optional<std::uint32_t> memoBlockNumber(std::span<const std::byte> field, bool visualFoxPro);

// How reading one memo went.
enum class TMemoOutcome {
    // The whole memo went to the sink.
    read,
    // The memo could not be read whole: a block past the end of the file, a length past it, a block size of
    // 0, a memo without its leading bytes. The sink may have had part of it.
    broken
};

// A memo file opened for reading, whatever its size: memos are handed on in pieces of at most kMemoPieceSize
// bytes, so that memory stays bounded.
class TMemoFile {
public:
    static constexpr std::size_t kMemoPieceSize = 64 * 1024;

    // Opens the file and reads its header. Throws EInOutError when it cannot be read.
    TMemoFile(const std::string& path, TMemoFormat format);

    TMemoFormat format() const { return m_format; }
    // The block size the header gives (512 for dBASE III); 0 when the header gives none that can be used.
    std::uint32_t blockSize() const { return m_blockSize; }

    // Reads the memo that starts at `block` (at least 1) and hands its bytes to `sink` in order. A FoxPro
    // memo's type (0 picture, 1 text, 2 object) goes to `type` when given. Throws EInOutError when a read
    // fails.
    TMemoOutcome read(std::uint32_t block, const std::function<void(std::span<const std::byte>)>& sink,
                      std::uint32_t* type = nullptr);

private:
    TMemoOutcome readUntilEndMarker(std::int64_t from, const std::function<void(std::span<const std::byte>)>& sink);
    TMemoOutcome readCounted(std::int64_t from, std::int64_t length,
                             const std::function<void(std::span<const std::byte>)>& sink);

    TBinaryFile m_file;
    TMemoFormat m_format;
    std::uint32_t m_blockSize = 0;
    std::int64_t m_size = 0;
};

}  // namespace dbf2ext
