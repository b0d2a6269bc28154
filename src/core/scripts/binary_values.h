#pragma once

// SQL expressions that read the numbers, dates and lengths binary fields keep in the bytes of a char
// column of the external table. Each runs in Firebird 3 in dialect 1 as in dialect 3 and never fails,
// whatever the bytes: a value that cannot be is NULL.

#include <cstdint>
#include <string>

namespace dbf2ext {

// Byte `position` (from 1) of the char column `name`, as a number from 0 to 255.
std::string byteValue(const std::string& name, std::int64_t position);

// Whether bit `bit` (from bit 0 of the column's first byte) of the char column `name` is set: a condition.
std::string bitIsSet(const std::string& name, std::int64_t bit);

// A 4-byte little-endian signed integer: an integer in both dialects.
std::string integerValue(const std::string& name);

// An 8-byte little-endian signed count of ten-thousandths: numeric(18,4) exactly in dialect 3, the
// nearest double precision in dialect 1, which has no 64-bit integer.
std::string currencyValue(const std::string& name, bool dialect3);

// An 8-byte little-endian IEEE-754 double, exactly, subnormals included; NULL for infinities and NaNs.
std::string doubleValue(const std::string& name);

// A 4-byte little-endian Julian day number and a 4-byte little-endian count of milliseconds since
// midnight: a timestamp; NULL for day 0, a day outside 0001-01-01 to 9999-12-31 or a time outside the day.
std::string timestampValue(const std::string& name);

// The bytes of a field of `width` bytes whose length sits in its last byte when `lengthInLastByte` holds
// (a condition), else the whole field; NULL when the length byte says more than the bytes before it.
std::string varyingValue(const std::string& name, std::int64_t width, const std::string& lengthInLastByte);

}  // namespace dbf2ext
