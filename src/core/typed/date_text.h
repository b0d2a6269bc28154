#pragma once

// Dates as Firebird keeps them: a count of days since 1858-11-17, the day its DATE counts from.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dbf2ext {

// The Julian day number of 1858-11-17, Firebird's day 0.
inline constexpr std::int64_t kFirebirdDayZeroJulian = 2400001;

// Firebird's day of a date of the proleptic Gregorian calendar.
std::int64_t firebirdDay(int year, int month, int day);

// Firebird's day of `text`, already trimmed of spaces, when it is YYYYMMDD of a real calendar date (29
// February in leap years only) of a year from 0001 on; nullopt for any other text.
std::optional<std::int64_t> dayOfDateText(std::string_view text);

}  // namespace dbf2ext
