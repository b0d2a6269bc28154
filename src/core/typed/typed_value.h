#pragma once

// The typed values the program decodes from a record itself, as the typed script would compute them in
// Firebird, and why a value is NULL.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dbf2ext {

// Why a typed value is NULL, in the order the counts are reported.
enum class TNullReason {
    // Nothing but spaces (and, for text, NULs) where a number, a date or a logical belongs.
    blank,
    notANumber,
    // A number too large for its column.
    outOfRange,
    notADate,
    notALogical,
    // Text with a byte the column's character set cannot hold (above 0x7F in ASCII).
    notInCharacterSet,
    // Visual FoxPro's _NullFlags mark the field NULL.
    nullFlag,
    // A V or Q field whose length byte says as much as the field or more.
    badLength,
    // An infinity or a NaN in a B field, which Firebird cannot store.
    notFinite,
    // A T field whose day or time lies outside 0001-01-01 to 9999-12-31 or outside the day.
    notADateTime
};
inline constexpr std::size_t kNullReasonCount = 10;

// A reason for people to read: "not a number", "blank".
std::string_view nullReasonText(TNullReason reason);

// One decoded value. Which member holds it depends on the column's type: `integer` holds a smallint,
// integer or bigint, a numeric's scaled integer (12.34 in numeric(9,2) is 1234), a boolean (0 or 1) and
// the day of a date or a timestamp (Firebird's count of days since 1858-11-17); `time` the time of day of
// a timestamp in units of 100 microseconds; `real` a double precision; `text` the bytes of a varchar or
// a char, which point into the decoded record.
struct TTypedValue {
    bool null = true;
    std::int64_t integer = 0;
    std::uint32_t time = 0;
    double real = 0;
    std::span<const std::byte> text{};
};

}  // namespace dbf2ext
