/*
 * Reads fixed-width little-endian fields through two unsigned readers that assemble the value byte
 * by byte, so neither the host's byte order nor the field's alignment matters. The public
 * functions then reinterpret, scale or range-check the result. No length is passed, so the caller
 * must supply the full 4 or 8 bytes.
 */
#include "typed/binary_fields.h"

#include <bit>
#include <cstring>

#include "typed/date_text.h"

namespace dbf2ext {

namespace {

// Julian day numbers of 0001-01-01 and 9999-12-31, the first and last days Firebird's timestamp holds.
constexpr std::uint32_t kFirstJulianDay = 1721426;
constexpr std::uint32_t kLastJulianDay = 5373484;
constexpr std::uint32_t kMillisecondsPerDay = 86400000;
constexpr std::uint32_t kTimeUnitsPerMillisecond = 10;
constexpr std::uint64_t kExponentMask = 0x7FF;
constexpr int kFractionBits = 52;

std::uint32_t unsigned32(const std::byte* bytes)
{
    std::uint32_t value = 0;
    // Starts at the highest byte: 01 02 00 00 gives 0x0201, which is 513.
    for (int i = 3; i >= 0; --i) value = value << 8U | std::to_integer<std::uint32_t>(bytes[i]);
    return value;
}

std::uint64_t unsigned64(const std::byte* bytes)
{
    return std::uint64_t{unsigned32(bytes + 4)} << 32U | unsigned32(bytes);
}

}  // namespace

std::int32_t binaryInteger(const std::byte* field)
{
    return static_cast<std::int32_t>(unsigned32(field));
}

std::int64_t binaryCurrency(const std::byte* field)
{
    return static_cast<std::int64_t>(unsigned64(field));
}

double binaryCurrencyAsDouble(const std::byte* field)
{
    // Only the high half carries the sign. For -1 it gives -4294967296, the unsigned low half adds
    // 4294967295, and the quotient is -0.0001.
    const double high = static_cast<double>(binaryInteger(field + 4)) * 4294967296.0;
    return (high + static_cast<double>(unsigned32(field))) / 10000.0;
}

std::optional<double> binaryDouble(const std::byte* field)
{
    // The script rebuilds the value from its fraction and exponent exactly, -0 and subnormals included: the
    // bits themselves.
    const std::uint64_t bits = unsigned64(field);
    // The mask leaves the sign bit out, so negative infinity is caught too.
    if ((bits >> kFractionBits & kExponentMask) == kExponentMask) return std::nullopt;
    return std::bit_cast<double>(bits);
}

std::optional<TFirebirdTimestamp> binaryTimestamp(const std::byte* field)
{
    const std::uint32_t julianDay = unsigned32(field);
    const std::uint32_t milliseconds = unsigned32(field + 4);
    if (julianDay < kFirstJulianDay || julianDay > kLastJulianDay || milliseconds >= kMillisecondsPerDay)
        return std::nullopt;
    // The day is widened before the subtraction because dates before 1858-11-17 are negative:
    // 0001-01-01 gives -678575. The range check above keeps the time at 863999990 or less, well
    // within 32 bits.
    return TFirebirdTimestamp{std::int64_t{julianDay} - kFirebirdDayZeroJulian,
                              milliseconds * kTimeUnitsPerMillisecond};
}

}  // namespace dbf2ext
