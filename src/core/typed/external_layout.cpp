/*
 * Computes where each value and NULL flag sits in an external table record, then fills records by
 * that plan. The constructor orders the values, appends the flags, and assigns offsets in one pass
 * over the finished column list, since the bitmap size depends on the total count. After that
 * write() only follows m_columns, taking each value by its typed column index.
 */
#include "typed/external_layout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dbf2ext {

namespace {

constexpr std::int64_t kVaryingLengthBytes = 2;
constexpr std::int64_t kBitsPerNullWord = 32;
constexpr std::int64_t kNullWordBytes = 4;

// The null bitmap at the front of a record buffer: one bit per column and one to spare, in 32-bit words.
std::int64_t nullBitmapBytes(std::size_t columns)
{
    // With 31 columns one word is enough (4 bytes); with 32 the spare bit needs a second word (8
    // bytes).
    return (static_cast<std::int64_t>(columns) + kBitsPerNullWord) / kBitsPerNullWord * kNullWordBytes;
}

// Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "V" + std::to_string(n).
std::string numbered(char letter, std::size_t number)
{
    std::string name(1, letter);
    name += std::to_string(number);
    return name;
}

std::int64_t aligned(std::int64_t offset, std::int64_t alignment)
{
    // Rounds up to a multiple of the alignment: 5 becomes 8 for alignment 4, while 8 stays 8.
    return (offset + alignment - 1) / alignment * alignment;
}

template <typename T>
void put(std::byte* at, T value)
{
    // Copying bytes works at any address, even one unsuited to T. The type of the argument decides
    // how many bytes are written, so the casts in writeValue set the width of each slot.
    std::memcpy(at, &value, sizeof value);
}

// Relies on write() having zeroed the record: cases that fill only part of a slot leave the rest
// as zeros.
void writeValue(const TExternalColumn& column, const TTypedValue& value, std::byte* at)
{
    switch (column.storage) {
    case TStorage::boolean: put(at, static_cast<std::uint8_t>(value.integer != 0)); break;
    case TStorage::int16: put(at, static_cast<std::int16_t>(value.integer)); break;
    case TStorage::int32: put(at, static_cast<std::int32_t>(value.integer)); break;
    case TStorage::int64: put(at, value.integer); break;
    case TStorage::float64: put(at, value.real); break;
    case TStorage::date: put(at, static_cast<std::int32_t>(value.integer)); break;
    case TStorage::timestamp:
        // The day takes the first four bytes and the time of day the next four.
        put(at, static_cast<std::int32_t>(value.integer));
        put(at + 4, value.time);
        break;
    case TStorage::varchar: {
        // column.bytes includes the length word, so a slot of 12 bytes holds at most 10 bytes of
        // text; longer text is cut.
        const std::size_t length =
            std::min(value.text.size(), static_cast<std::size_t>(column.bytes - kVaryingLengthBytes));
        put(at, static_cast<std::uint16_t>(length));
        std::memcpy(at + kVaryingLengthBytes, value.text.data(), length);
        break;
    }
    case TStorage::character:
        // Short text is not padded with spaces here; the remaining bytes keep the zeros from
        // write().
        std::memcpy(at, value.text.data(), std::min(value.text.size(), static_cast<std::size_t>(column.bytes)));
        break;
    case TStorage::blobText: {
        const std::size_t length = std::min(value.text.size(), static_cast<std::size_t>(column.bytes));
        std::memcpy(at, value.text.data(), length);
        // The padding overwrites the zeros, since the insert strips spaces from this text.
        std::memset(at + length, ' ', static_cast<std::size_t>(column.bytes) - length);
        break;
    }
    }
}

}  // namespace

// The result decides both the alignment and the width writeValue puts. For fixed-width kinds it
// must agree with storageBytes, by which the constructor advances the offsets.
TStorage storageOf(const TTypedColumn& column)
{
    switch (column.kind) {
    case TTypedKind::varchar: return TStorage::varchar;
    case TTypedKind::character: return TStorage::character;
    case TTypedKind::blob: return TStorage::blobText;
    case TTypedKind::boolean: return TStorage::boolean;
    case TTypedKind::smallint: return TStorage::int16;
    case TTypedKind::integer: return TStorage::int32;
    case TTypedKind::bigint: return TStorage::int64;
    case TTypedKind::doublePrecision: return TStorage::float64;
    case TTypedKind::date: return TStorage::date;
    case TTypedKind::timestamp: return TStorage::timestamp;
    case TTypedKind::numeric:
        // numeric(p,s) keeps its scaled integer in 16, 32 or 64 bits by its precision.
        return column.storageBytes == 2 ? TStorage::int16
            : column.storageBytes == 4  ? TStorage::int32
                                        : TStorage::int64;
    }
    return TStorage::character;
}

std::int64_t alignmentOf(TStorage storage)
{
    switch (storage) {
    case TStorage::boolean:
    case TStorage::character:
    case TStorage::blobText: return 1;
    case TStorage::int16:
    // A varchar is aligned for its 16-bit length word, not for its text.
    case TStorage::varchar: return 2;
    case TStorage::int32:
    case TStorage::date: return 4;
    // A timestamp is two 32-bit words, yet Firebird 3 on 64-bit Linux aligns it as a 64-bit value.
    case TStorage::int64:
    case TStorage::float64:
    case TStorage::timestamp: return 8;
    }
    return 1;
}

TExternalLayout::TExternalLayout(const std::vector<TTypedColumn>& typedColumns, const std::vector<bool>& nullable,
                                 TValueOrder valueOrder)
{
    // Both vectors are indexed by the same column number below, so their sizes must be equal.
    if (typedColumns.size() != nullable.size())
        throw std::invalid_argument("one nullable entry per typed column is needed");
    // Holds indexes of typed columns, so sorting moves no column and each keeps its own number in
    // its name.
    std::vector<std::size_t> order(typedColumns.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so columns of equal alignment keep their typed order. Columns int16,
    // float64, int32 come out as V2, V3, V1.
    if (valueOrder == TValueOrder::packed)
        std::stable_sort(order.begin(), order.end(), [&typedColumns](std::size_t a, std::size_t b) {
            return alignmentOf(storageOf(typedColumns[a])) > alignmentOf(storageOf(typedColumns[b]));
        });
    // -1 means no such column. Every entry of m_valueOf is replaced below, while m_flagOf keeps -1
    // for columns that are not nullable.
    m_flagOf.assign(typedColumns.size(), -1);
    m_valueOf.assign(typedColumns.size(), -1);
    for (const std::size_t i : order) {
        const TTypedColumn& typed = typedColumns[i];
        // The size before the push is the index the new column will get.
        m_valueOf[i] = static_cast<std::ptrdiff_t>(m_columns.size());
        m_columns.push_back(
            {numbered('V', i + 1), typed.declaration, storageOf(typed), typed.storageBytes, 0, i, false});
    }
    // Flags have alignment 1, so placing them after the values adds no padding.
    for (std::size_t i = 0; i < typedColumns.size(); ++i) {
        if (!nullable[i]) continue;
        m_flagOf[i] = static_cast<std::ptrdiff_t>(m_columns.size());
        m_columns.push_back({numbered('N', i + 1), "boolean", TStorage::boolean, 1, 0, i, true});
    }
    // Firebird aligns each value within its record buffer, which starts with the null bitmap; the file holds
    // the buffer from the first value on.
    std::int64_t offset = nullBitmapBytes(m_columns.size());
    // For one nullable bigint the bitmap takes 4 bytes and the value is aligned to 8, which
    // becomes `first`. In the file the value is at 0 and its flag at 8, so the record is 9 bytes
    // long and the buffer 17.
    std::int64_t first = -1;
    for (TExternalColumn& column : m_columns) {
        offset = aligned(offset, alignmentOf(column.storage));
        if (first < 0) first = offset;
        column.offset = offset - first;
        offset += column.bytes;
    }
    // Without columns `first` stays -1: the record is empty and the buffer holds just the bitmap.
    m_recordLength = first < 0 ? 0 : offset - first;
    m_bufferLength = offset;
}

void TExternalLayout::write(std::span<const TTypedValue> values, std::span<std::byte> record) const
{
    // Must come before the loop, which skips NULL values and padding. The record must have at
    // least m_recordLength bytes, as its size is not checked here.
    std::memset(record.data(), 0, static_cast<std::size_t>(m_recordLength));
    for (const TExternalColumn& column : m_columns) {
        const TTypedValue& value = values[column.typedColumn];
        std::byte* at = record.data() + column.offset;
        // A flag column and its value column read the same entry of `values`. A NULL in a column
        // without a flag leaves only zeros in the record.
        if (column.nullFlag)
            *at = std::byte{value.null ? std::uint8_t{1} : std::uint8_t{0}};
        else if (!value.null)
            writeValue(column, value, at);
    }
}

}  // namespace dbf2ext
