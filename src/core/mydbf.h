#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "source_layout.h"

namespace dbf2ext {

// The recoding applied to character fields: none, ANSI (1251) to OEM (866), OEM (866) to ANSI (1251).
enum class TRecodeMode : int { none = 0, ansiToOem = 1, oemToAnsi = 2 };

using TRecodeRow = std::array<std::uint8_t, 256>;

// The substitution rows indexed by mode (row 0, for no recoding, is empty). An entry of 0 leaves the
// byte unchanged; any other entry replaces it.
extern const std::array<TRecodeRow, 3> RecodeTable;

// Recodes in place the bytes of the character ("C") fields of the records in `block`, which starts
// at a record boundary and may end inside a record. Mode none changes nothing.
void recodeBlock(std::span<std::byte> block, const TDbfFieldList& fields, std::uint16_t recordLength,
                 TRecodeMode mode);

}  // namespace dbf2ext
