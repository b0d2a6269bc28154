/*
 * Turns calendar dates into day counts by computing both the date and Firebird's day 0 on one
 * common scale and subtracting. dayOfDateText checks the text first and hands only real dates to
 * that arithmetic.
 */
#include "typed/date_text.h"

#include <array>

namespace dbf2ext {

namespace {

constexpr std::size_t kDateDigits = 8;
constexpr int kFebruary = 2;

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == kFebruary && isLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 0000-03-01 of the proleptic Gregorian calendar, counted in eras of 400 years from March on, so
// that the leap day ends each year.
std::int64_t daysFromCivil(int year, int month, int day)
{
    // January and February belong to the year that began the March before.
    const int y = month <= kFebruary ? year - 1 : year;
    // Rounds down for negative years as well, so yearOfEra stays within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // Gives the days before the month, counted from March: April is (153 + 2) / 5 = 31, May is
    // (306 + 2) / 5 = 61.
    const int dayOfYear = (153 * (month > kFebruary ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra;
}

int number(std::string_view digits)
{
    int value = 0;
    // Does not check its input; dayOfDateText has already made sure there are only digits.
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::int64_t firebirdDay(int year, int month, int day)
{
    return daysFromCivil(year, month, day) - daysFromCivil(1858, 11, 17);
}

std::optional<std::int64_t> dayOfDateText(std::string_view text)
{
    if (text.size() != kDateDigits) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(4, 2));
    const int day = number(text.substr(6, 2));
    // The month is tested before daysInMonth runs, because that function uses it as an array
    // index.
    if (year == 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return firebirdDay(year, month, day);
}

}  // namespace dbf2ext
