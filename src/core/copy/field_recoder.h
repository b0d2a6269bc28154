#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

using TRecodeRow = std::array<std::uint8_t, 256>;

namespace detail {

struct TRecodeRange {
    unsigned from;
    unsigned to;
    unsigned replacementOfFirst;
};

constexpr TRecodeRow makeRecodeRow(std::initializer_list<TRecodeRange> ranges)
{
    TRecodeRow row{};
    for (const TRecodeRange& range : ranges)
        for (unsigned byte = range.from; byte <= range.to; ++byte)
            row[byte] = static_cast<std::uint8_t>(range.replacementOfFirst + (byte - range.from));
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

// ANSI (1251) to OEM (866): each pair joins the same character in the two code pages, but for the
// bullet, which goes to the bullet operator of 866.
inline constexpr TRecodeRow kAnsiToOemRow = makeRecodeRow({
    {0xC0, 0xEF, 0x80},
    {0xF0, 0xFF, 0xE0},  // А to п, р to я
    {0xA1, 0xA1, 0xF6},
    {0xA2, 0xA2, 0xF7},  // Ў ў
    {0xAA, 0xAA, 0xF2},
    {0xBA, 0xBA, 0xF3},  // Є є
    {0xAF, 0xAF, 0xF4},
    {0xBF, 0xBF, 0xF5},  // Ї ї
    {0xA8, 0xA8, 0xF0},
    {0xB8, 0xB8, 0xF1},  // Ё ё
    {0xB0, 0xB0, 0xF8},
    {0x95, 0x95, 0xF9},  // degree, bullet
    {0xA0, 0xA0, 0xFF},
    {0xA4, 0xA4, 0xFD},  // no-break space, currency sign
    {0xB7, 0xB7, 0xFA},
    {0xB9, 0xB9, 0xFC},  // middle dot, numero sign
});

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
