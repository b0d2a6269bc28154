#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/table_columns.h"
#include "source/memo_walker.h"

namespace dbf2ext {

// Where the flags of one field lie in Visual FoxPro's hidden _NullFlags field.
struct TFlagBits {
    // The external table's column that holds the flags; empty when the table has none.
    std::string flagsColumn;
    // Where that column starts in the record.
    std::int64_t flagsOffset = 0;
    // The bit set when a V or Q field's value is shorter than the field, its length then in the field's last byte.
    std::optional<std::int64_t> lengthBit;
    // The bit set when a nullable field is NULL.
    std::optional<std::int64_t> nullBit;
};

// Whether the field is a Visual FoxPro null-flags field (type 0), whose bits belong to the other fields.
bool holdsNullFlags(const TDbfField& field);

// The flag bits of each column, in the columns' order, read from the first null-flags column of a Visual
// FoxPro table. The bits are numbered from bit 0 of the flags' first byte, in field order: a V or Q field
// takes a length bit, then a null bit when nullable; every other nullable field takes a null bit. A bit past
// the flags' bytes is no bit. Without a null-flags column every column gets none.
std::vector<TFlagBits> flagBitsOf(const std::vector<TTableColumn>& columns);

// The record's bit for bit number `bit` of the flags that start at `flagsOffset`; nothing for no bit.
std::optional<TRecordBit> recordBitOf(const std::optional<std::int64_t>& bit, std::int64_t flagsOffset);

// The bit that makes each field NULL, per field in descriptor order (`fieldCount` of them), as flagBitsOf
// numbers the bits of `columns`: for the memo walk, which leaves NULL memos out.
std::vector<std::optional<TRecordBit>> nullBitsOfFields(const std::vector<TTableColumn>& columns,
                                                        std::size_t fieldCount);

}  // namespace dbf2ext
