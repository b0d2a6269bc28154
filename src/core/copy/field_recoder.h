#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "source/code_page_characters.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

using TRecodeRow = std::array<std::uint8_t, 256>;

namespace detail {

// ANSI (1251) to OEM (866): each byte of 1251 whose character 866 also has goes to that byte, and the
// bullet, which 866 lacks, to its bullet operator.
constexpr TRecodeRow ansiToOemRow()
{
    TRecodeRow row{};
    for (unsigned ansi = 0x80; ansi <= 0xFF; ++ansi)
        for (unsigned oem = 0x80; oem <= 0xFF; ++oem)
            if (characterOf(TCodePage::win1251, static_cast<std::uint8_t>(ansi))
                == characterOf(TCodePage::dos866, static_cast<std::uint8_t>(oem)))
                row[ansi] = static_cast<std::uint8_t>(oem);
    row[0x95] = 0xF9;
    return row;
}

// The row that undoes `row`: each byte it replaces comes back from its replacement.
constexpr TRecodeRow invertRecodeRow(const TRecodeRow& row)
{
    TRecodeRow inverse{};
    for (unsigned byte = 0; byte < 256; ++byte)
        if (row[byte] != 0) inverse[row[byte]] = static_cast<std::uint8_t>(byte);
    return inverse;
}

inline constexpr TRecodeRow kAnsiToOemRow = ansiToOemRow();

}  // namespace detail

// The substitution rows indexed by mode (row 0, for no recoding, is empty): OEM to ANSI undoes ANSI
// to OEM. An entry of 0 leaves the byte unchanged; any other entry replaces it.
inline constexpr std::array<TRecodeRow, 3> RecodeTable = {TRecodeRow{}, detail::kAnsiToOemRow,
                                                          detail::invertRecodeRow(detail::kAnsiToOemRow)};

// The row of `mode` with its zero entries filled in as "unchanged", so that recoding is one lookup a
// byte; every entry below 0x80 leaves its byte as it is.
const TRecodeRow& substitutionRow(TRecodeMode mode);

// The recoding of one run's data area, prepared once: which bytes of each record lie in character
// fields, and the fastest way this processor has of substituting them.
class TFieldRecoder {
public:
    // `blockBytes` is the size of the blocks the data area is counted in, a whole number of records.
    // A field reaching past the end of its record runs on into the next records of its block, never
    // into the next block; a byte that several fields reach is recoded once.
    TFieldRecoder(const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode, std::int64_t blockBytes);

    // Recodes in place `bytes`, which start `position` bytes into the data area, as recoding each
    // block they belong to whole would: the bytes of the character fields of the block's records.
    void recode(std::span<std::byte> bytes, std::int64_t position) const;
    // Whether any byte can change: a mode is chosen and there is a character field.
    bool changesAnything() const { return m_substitution != nullptr && !m_mask.empty(); }

private:
    void recodeWithinBlock(std::span<std::byte> bytes, std::int64_t offsetInBlock) const;

    const TRecodeRow* m_substitution = nullptr;
    std::int64_t m_recordLength = 0;
    std::int64_t m_blockBytes = 0;
    // Which bytes are recoded, entry j for the byte at j mod recordLength of a record, once a block is
    // past its first records (recordLength entries and kRecodeMaskSlack more, repeating them).
    std::vector<std::uint8_t> m_mask;
    // Which of a block's first bytes are recoded, where fields that run past their record differ from
    // that period: none of them reach those bytes from a record before the block. Empty when no field
    // runs past its record.
    std::vector<std::uint8_t> m_blockStartMask;
};

}  // namespace dbf2ext
