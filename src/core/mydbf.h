#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "source_layout.h"

namespace dbf2ext {

// The recoding applied to character fields: none, ANSI (1251) to OEM (866), OEM (866) to ANSI (1251).
enum class TRecodeMode : int { none = 0, ansiToOem = 1, oemToAnsi = 2 };

using TRecodeRow = std::array<std::uint8_t, 256>;

// The substitution rows indexed by mode (row 0, for no recoding, is empty). An entry of 0 leaves the
// byte unchanged; any other entry replaces it.
extern const std::array<TRecodeRow, 3> RecodeTable;

// The recoding of one run's data area, prepared once: which bytes of each record lie in character
// fields, and the fastest way this processor has of substituting them.
class TRecoder {
public:
    // `blockBytes` is the size of the blocks the data area is counted in, a whole number of records.
    // A field reaching past the end of its record runs on into the next records of its block, never
    // into the next block; a byte that several fields reach is recoded once.
    TRecoder(const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode, std::int64_t blockBytes);

    // Recodes in place `bytes`, which start `position` bytes into the data area, exactly as
    // recodeBlock would recode the blocks they belong to.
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

// Recodes in place the bytes of the character ("C") fields of the records in `block`, which starts
// at a record boundary and may end inside a record. Mode none changes nothing.
void recodeBlock(std::span<std::byte> block, const TDbfFieldList& fields, std::uint16_t recordLength,
                 TRecodeMode mode);

}  // namespace dbf2ext
