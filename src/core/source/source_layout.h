#pragma once

// Stage 1, the source: what a table's header says and where its records lie, the code pages its
// language-driver byte names, and the recoding asked for; nothing here writes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/binary_file.h"

namespace dbf2ext {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::byte kDescriptorTerminator{0x0D};
inline constexpr std::byte kEndOfFileMarker{0x1A};

// The 32-byte header of a dBASE file, kept as read; multi-byte numbers are little-endian.
struct TDbfHeader {
    std::array<std::byte, kHeaderSize> bytes{};
    // The number of bytes actually read; fewer than 32 when the file is shorter than a header.
    std::size_t bytesRead = 0;

    std::uint8_t version() const { return std::to_integer<std::uint8_t>(bytes[0]); }
    // The number of records the header declares; the data area may hold another number.
    std::uint32_t recordCount() const { return littleEndian16(4) | std::uint32_t{littleEndian16(6)} << 16; }
    // The declared offset of the first record.
    std::uint16_t headerLength() const { return littleEndian16(8); }
    // Bytes per record, the deletion flag included.
    std::uint16_t recordLength() const { return littleEndian16(10); }
    // The language-driver byte, which names the code page of the table's text.
    std::uint8_t languageDriver() const { return std::to_integer<std::uint8_t>(bytes[29]); }

private:
    std::uint16_t littleEndian16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[offset])
                                          | std::to_integer<unsigned>(bytes[offset + 1]) << 8);
    }
};

// Visual FoxPro's field flags, descriptor byte 18.
inline constexpr std::uint8_t kSystemFieldFlag = 0x01;
inline constexpr std::uint8_t kNullableFieldFlag = 0x02;
inline constexpr std::uint8_t kBinaryFieldFlag = 0x04;

// One 32-byte field descriptor, kept as read, and what the table it belongs to says about reading it.
struct TDbfField {
    std::array<std::byte, kDescriptorSize> bytes{};
    // The table is a Visual FoxPro one: byte 18 holds the flags, and B is an 8-byte double.
    bool visualFoxPro = false;
    // A C field whose length's high byte sits in the decimal-count byte (Clipper, FoxPro), taken so
    // because the record length agrees.
    bool longCharacter = false;

    // The name bytes up to the first zero; all 11 when there is none.
    std::string name() const;
    char fieldType() const { return static_cast<char>(bytes[11]); }
    // The field's width in bytes within each record.
    std::uint16_t length() const
    {
        const auto low = std::to_integer<std::uint16_t>(bytes[16]);
        return longCharacter ? static_cast<std::uint16_t>(low | std::to_integer<std::uint16_t>(bytes[17]) << 8) : low;
    }
    // The digits after the decimal point of a numeric field.
    std::uint8_t decimalCount() const { return longCharacter ? 0 : std::to_integer<std::uint8_t>(bytes[17]); }
    // Visual FoxPro's flags; none in other tables, whose byte 18 is reserved.
    std::uint8_t flags() const { return visualFoxPro ? std::to_integer<std::uint8_t>(bytes[18]) : 0; }
    bool isNullable() const { return (flags() & kNullableFieldFlag) != 0; }

    // Text in the table's code page: C and V fields not flagged binary. Only these are recoded.
    bool holdsText() const;
    // Bytes that are no text in any code page: binary numbers, dates and times, memo blocks, null flags,
    // and text flagged binary. Their columns keep the bytes as they are.
    bool holdsBinary() const;
    // A block number of a memo file: M, G, P, W, and B outside Visual FoxPro.
    bool isMemo() const;
    // A memo of text in the table's code page: M not flagged binary. Only these memos are recoded, and only
    // their BLOBs declare a character set.
    bool holdsMemoText() const;
};

// The first byte of a record marked deleted.
inline constexpr std::byte kDeletedRecordMark{'*'};

// A bit of a record, as Visual FoxPro's _NullFlags keep them: the byte's offset in the record (the deletion flag
// is byte 0) and the bit's mask.
struct TRecordBit {
    std::int64_t offset = 0;
    std::uint8_t mask = 0;
};

// The field descriptors of one source, in file order.
using TDbfFieldList = std::vector<TDbfField>;

// Where each field starts in a record: byte 0 is the deletion flag and the fields follow one another,
// a field of length 0 taking no byte.
std::vector<std::int64_t> fieldOffsets(const TDbfFieldList& fields);
// The bytes the fields take together, the deletion flag not counted.
std::int64_t fieldsWidth(const TDbfFieldList& fields);

// Reads the header from the start of the source; a short file gives a header with fewer bytes read.
TDbfHeader readSourceHeader(TBinaryFile& source);

// The largest header length the header's 16-bit field can state: the descriptors and their
// terminator always end before it.
inline constexpr std::int64_t kMaxHeaderLength = 65535;

// Reads the descriptors that follow the header into `fields` and returns where they end: just past the
// 0x0D terminator, wherever the header length points. Without a terminator, when the header length is
// plausible (at least 65, at most `fileSize`), at the header length, after (header length - 32) / 32
// descriptors, as other readers do; past the header length a step is read as a descriptor only when it
// looks like one (a printable first byte, a letter as its type, and room in the record). Returns nothing
// when the file ends first or no terminator comes before byte 65535. Throws EInOutError when a read fails.
std::optional<std::int64_t> readFieldDescriptors(TBinaryFile& source, const TDbfHeader& header, std::int64_t fileSize,
                                                 TDbfFieldList& fields);

// Where the records start: the header's own header-length field when it lies between the end of the
// descriptors and the end of the file, else just past the terminator (a smaller header length is not
// trusted). Throws EInOutError (Read beyond end of file) when the file is shorter than the descriptors
// already read from it.
std::int64_t dataOffsetOf(const TDbfHeader& header, std::int64_t terminatorEnd, std::int64_t fileSize);

// What a source holds, as far as a conversion or a description of the source needs it.
struct TSourceLayout {
    // The text a run shows when the file is no readable xBase table; null when it is one, and
    // only then are the other members filled in.
    const char* refusal = nullptr;
    TDbfHeader header;
    TDbfFieldList fields;
    // Where the records start, and the file's size when the layout was read.
    std::int64_t dataOffset = 0;
    std::int64_t fileSize = 0;
    // The header's own record length when it is smaller than 1 + the fields' widths but the data area is
    // whole records of the fields (a writer that forgot the deletion byte): `header` then says the fields'
    // length, which the records have.
    std::optional<std::uint16_t> declaredRecordLength = std::nullopt;

    std::int64_t dataSize() const { return fileSize - dataOffset; }
    // The whole records the data area holds, whatever the header declares.
    std::int64_t recordsHeld() const;
};

// Reads the header and the descriptors of a source opened at offset 0, leaving the file positioned
// anywhere. A record length smaller than 1 + the fields' widths gives way to the fields when the data area,
// less a final end-of-file byte, is a whole number (at least one) of such records. Throws EInOutError when a
// read fails.
TSourceLayout readSourceLayout(TBinaryFile& source);

// Opens the source at `path` and reads its layout. Throws EInOutError when the file cannot be read.
TSourceLayout readSourceLayout(const std::string& path);

}  // namespace dbf2ext
