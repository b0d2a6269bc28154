#pragma once

// The binary numbers and times of FoxPro and Visual FoxPro, read from their bytes as the typed script reads
// them in Firebird. Each takes the field's first byte; the fields are little-endian.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dbf2ext {

// A timestamp as Firebird keeps it: its day (days since 1858-11-17) and its time of day in units of 100
// microseconds.
struct TFirebirdTimestamp {
    std::int64_t day = 0;
    std::uint32_t time = 0;
};

// I: a 4-byte signed integer.
std::int32_t binaryInteger(const std::byte* field);

// Y: an 8-byte signed count of ten-thousandths, which is numeric(18,4)'s scaled integer as it stands.
std::int64_t binaryCurrency(const std::byte* field);

// Y in dialect 1, which has no 64-bit integer: the high half times 2^32 plus the low half, summed and then
// divided by 10000 in double precision, as the dialect-1 script computes it.
double binaryCurrencyAsDouble(const std::byte* field);

// B of a Visual FoxPro table: an IEEE-754 double, exactly; nullopt for the infinities and NaNs, which
// Firebird cannot store.
std::optional<double> binaryDouble(const std::byte* field);

// T: a 4-byte Julian day number and a 4-byte count of milliseconds since midnight; nullopt for a day outside
// 0001-01-01 to 9999-12-31 (day 0, the empty value, among them) or a time outside the day.
std::optional<TFirebirdTimestamp> binaryTimestamp(const std::byte* field);

}  // namespace dbf2ext
