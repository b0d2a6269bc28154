/*
 * Hands out the bits of a table's null-flags column and places them in the record. flagBitsOf
 * numbers the bits in one pass over the columns, recordBitOf turns a number into a byte and mask,
 * and nullBitsOfFields joins the two, moving the results from column order to descriptor order.
 * Each number depends on the columns before it, so the list must be in field order.
 */
#include "scripts/null_flags.h"

#include <algorithm>

namespace dbf2ext {

namespace {

constexpr std::int64_t kBitsPerByte = 8;

bool hasLengthBit(const TDbfField& field)
{
    return field.fieldType() == 'V' || field.fieldType() == 'Q';
}

}  // namespace

bool holdsNullFlags(const TDbfField& field)
{
    return field.fieldType() == '0';
}

std::vector<TFlagBits> flagBitsOf(const std::vector<TTableColumn>& columns)
{
    std::vector<TFlagBits> bits(columns.size());
    const auto flags = std::find_if(columns.begin(), columns.end(), [](const TTableColumn& column) {
        return !column.isFiller() && column.field.visualFoxPro && holdsNullFlags(column.field);
    });
    if (flags == columns.end()) return bits;

    const std::int64_t available = flags->length() * kBitsPerByte;
    std::int64_t next = 0;
    // The counter moves on even past the end: one byte of flags yields bits 0 to 7, then nothing.
    const auto take = [&next, available]() -> std::optional<std::int64_t> {
        const std::int64_t bit = next++;
        return bit < available ? std::optional(bit) : std::nullopt;
    };
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TTableColumn& column = columns[i];
        if (column.isFiller() || holdsNullFlags(column.field)) continue;
        bits[i].flagsColumn = flags->name;
        bits[i].flagsOffset = flags->offset;
        // The length bit comes first: a nullable V field at the start takes bits 0 and 1, the next
        // nullable field bit 2.
        if (hasLengthBit(column.field)) bits[i].lengthBit = take();
        if (column.field.isNullable()) bits[i].nullBit = take();
    }
    return bits;
}

std::optional<TRecordBit> recordBitOf(const std::optional<std::int64_t>& bit, std::int64_t flagsOffset)
{
    if (!bit) return std::nullopt;
    // Bit 10 of flags at offset 100 is byte 101, mask 4 (10 / 8 = 1, 10 % 8 = 2).
    return TRecordBit{flagsOffset + *bit / kBitsPerByte, static_cast<std::uint8_t>(1U << (*bit % kBitsPerByte))};
}

std::vector<std::optional<TRecordBit>> nullBitsOfFields(const std::vector<TTableColumn>& columns,
                                                        std::size_t fieldCount)
{
    std::vector<std::optional<TRecordBit>> nullBits(fieldCount);
    const std::vector<TFlagBits> bits = flagBitsOf(columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::size_t field = columns[i].fieldNumber;
        // Field numbers count from 1; 0 or one past fieldCount would index outside nullBits.
        if (field == 0 || field > fieldCount) continue;
        nullBits[field - 1] = recordBitOf(bits[i].nullBit, bits[i].flagsOffset);
    }
    return nullBits;
}

}  // namespace dbf2ext
