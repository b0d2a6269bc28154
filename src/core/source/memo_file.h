#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/binary_file.h"
#include "source/table_kind.h"

namespace dbf2ext {

// The format of a table's memo file: the one its version names, whatever the file is called; for a version
// that names none, FoxPro's for an .fpt file, else dBASE IV's for a dBASE IV table and dBASE III's for others.
TMemoFormat memoFormatOf(std::uint8_t version, const std::string& memoPath);

// The memo file a run or a description reads.
struct TMemoFileChoice {
    std::string path;
    TMemoFormat format = TMemoFormat::dBase3;
    // Only a regular file can be read as a memo file: not a directory, a FIFO or a device.
    bool regular = false;
    // The other files beside the table that could be its memo file, passed over, in the order of the rule.
    std::vector<std::string> passedOver;
};

// The memo file `named` when given; else the one beside the table: the table's path with its extension
// replaced by .dbt or .fpt in any letter case ("PEOPLE.DBF" finds "people.dbt"). The usual spellings are looked
// up (the table's own: its stem as written with the extension in the letter case of the table's; the stem with
// the extension in either case; the whole name in one case), and only when none of them is there the folder is
// searched for any other. Of several, the extension the version's memo format takes comes first (.dbt when it
// names none), and within it the table's own spelling, then the stem as written, then the others in byte order.
// Nothing when no file was named and none lies beside the table.
std::optional<TMemoFileChoice> chooseMemoFile(const std::string& tablePath, const std::optional<std::string>& named,
                                              std::uint8_t version);

// Every file that may be the table's memo file: `named` when given, and each usual spelling beside the table
// (see chooseMemoFile) whatever its version; none may be written as an output.
std::vector<std::string> memoFilesOf(const std::string& tablePath, const std::optional<std::string>& named);

// The block number a memo field holds, by the field's width: 4 bytes hold a little-endian integer (Visual
// FoxPro, and FoxPro 2's short memo fields), other widths ASCII digits with spaces around them (dBASE,
// FoxPro 2). 0 for a blank or zero field, which holds no memo; nothing for bytes that are no number.
std::optional<std::uint32_t> memoBlockNumber(std::span<const std::byte> field);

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
