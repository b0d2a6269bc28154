/*
 * Splits number text into sign, digits and exponent, then converts those parts along one of two
 * paths: 64-bit integer arithmetic for exact types, or double arithmetic that repeats Firebird's
 * steps. readNumberText comes first and does the syntax checks, so the converters take the digits
 * as given. A TNumberText only views the caller's text, which must outlive it.
 */
#include "typed/number_text.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace dbf2ext {

namespace {

// An exponent of at most two digits once its leading zeros are gone.
constexpr std::size_t kMaxExponentDigits = 2;
// The largest value that can be multiplied by ten within 64 bits; scaledNumber compares against it
// before multiplying.
constexpr std::int64_t kLargestTimesTen = std::numeric_limits<std::int64_t>::max() / 10;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits at the front of `text`, taken off it.
std::string_view takeDigits(std::string_view& text)
{
    std::size_t count = 0;
    while (count < text.size() && isDigit(text[count])) ++count;
    const std::string_view digits = text.substr(0, count);
    text.remove_prefix(count);
    return digits;
}

std::optional<int> readExponent(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::string_view digits = takeDigits(text);
    // Anything left after the digits makes the exponent invalid, as does a sign with no digits.
    if (digits.empty() || !text.empty()) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    // An exponent of zeros only leaves nothing significant and so reads as 0; "+001" leaves "1".
    const std::string_view significant = first == std::string_view::npos ? std::string_view() : digits.substr(first);
    if (significant.size() > kMaxExponentDigits) return std::nullopt;
    int value = 0;
    for (const char c : significant) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

// 10^n as Firebird computes it for a conversion: one of 1e0, 1e32, ... 1e288 times one of 1e0 to 1e31, each a
// double literal, so that 10^23 and above may differ from the nearest double by the product's rounding.
double firebirdPowerOfTen(int n)
{
    static constexpr std::array<double, 10> kUpper{1e0, 1e32, 1e64, 1e96, 1e128, 1e160, 1e192, 1e224, 1e256, 1e288};
    static constexpr std::array<double, 32> kLower{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                                                   1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21,
                                                   1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
    // The upper bits of n choose a block of 32 and the low five bits the place in it: 100 is 3 *
    // 32 + 4, giving 1e96 * 1e4. The tables cover n from 0 to 319, and the caller must stay within
    // that.
    const auto index = static_cast<std::size_t>(n);
    return kUpper[index >> 5U] * kLower[index & 31U];
}

}  // namespace

std::optional<TNumberText> readNumberText(std::string_view text)
{
    TNumberText number;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        number.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Each takeDigits call also advances `text`, so the order of these steps follows the order of
    // the parts in the number.
    number.integerDigits = takeDigits(text);
    const bool point = !text.empty() && text.front() == '.';
    if (point) {
        text.remove_prefix(1);
        number.fractionDigits = takeDigits(text);
    }
    // One side of the point may be empty but not both, so "." and a lone sign are refused.
    if (number.integerDigits.empty() && number.fractionDigits.empty()) return std::nullopt;
    if (text.empty()) return number;
    if (text.front() != 'e' && text.front() != 'E') return std::nullopt;
    const std::optional<int> exponent = readExponent(text.substr(1));
    if (!exponent) return std::nullopt;
    number.hasExponent = true;
    number.exponent = *exponent;
    return number;
}

int significantIntegerDigits(const TNumberText& number)
{
    // "007" counts 1 digit and "000" counts 0.
    const std::size_t first = number.integerDigits.find_first_not_of('0');
    return first == std::string_view::npos ? 0 : static_cast<int>(number.integerDigits.size() - first);
}

std::optional<std::int64_t> scaledNumber(const TNumberText& number, int scale)
{
    std::int64_t value = 0;
    // Both runs of digits form one integer with the point ignored: "1.235" becomes 1235. The shift
    // below puts the point back.
    for (const std::string_view digits : {number.integerDigits, number.fractionDigits})
        for (const char c : digits) {
            if (value > kLargestTimesTen) return std::nullopt;
            value = value * 10 + (c - '0');
            if (value < 0) return std::nullopt;
        }
    // Tells how many decimal places the integer must move. 1.235 at scale 2 gives 0 - 3 + 2 = -1,
    // one digit to drop; 1.2e3 at scale 2 gives 3 - 1 + 2 = 4, so 12 becomes 120000.
    int shift = number.exponent - static_cast<int>(number.fractionDigits.size()) + scale;
    for (; shift > 0; --shift) {
        if (value > kLargestTimesTen) return std::nullopt;
        value *= 10;
    }
    // Only the first digit dropped decides, as Firebird rounds: half away from zero.
    std::int64_t dropped = 0;
    // `dropped` is overwritten on each pass and ends as the digit next to those kept. 1.2349 at
    // scale 2 drops 9, then 4, and stays 123.
    for (; shift < 0; ++shift) {
        dropped = value % 10;
        value /= 10;
    }
    // Rounding works on the magnitude and the sign comes last, which makes it symmetric: -1.235 at
    // scale 2 gives -124.
    if (dropped > 4) ++value;
    return number.negative ? -value : value;
}

double firebirdDouble(const TNumberText& number)
{
    double value = 0;
    // The order of operations matters: beyond the precision of a double each step rounds, and
    // those roundings are part of the result.
    for (const std::string_view digits : {number.integerDigits, number.fractionDigits})
        for (const char c : digits) value = value * 10. + (c - '0');
    // Negating a double keeps the sign of zero, so "-0" gives -0.0.
    if (number.negative) value = -value;
    // 1.3945052E+02 has 7 fraction digits and exponent 2, so 13945052 is divided by 1e5. Dividing
    // by the power differs from multiplying by its inexact reciprocal.
    const int scale = static_cast<int>(number.fractionDigits.size()) - number.exponent;
    if (scale > 0) value /= firebirdPowerOfTen(scale);
    if (scale < 0) value *= firebirdPowerOfTen(-scale);
    return value;
}

}  // namespace dbf2ext
