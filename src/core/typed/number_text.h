#pragma once

// Numbers in text as the typed script reads them in Firebird: which texts are numbers, how they round into
// an exact type, and the double precision Firebird's own conversion makes of them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace dbf2ext {

// A number taken apart: sign, digits before and after the point, and the exponent (0 without one).
struct TNumberText {
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    bool hasExponent = false;
    int exponent = 0;
};

// Reads `text`, already trimmed of spaces, as the typed script's patterns take a number: an optional sign,
// digits with the point anywhere ("1.", ".5" included), and an optional exponent of at most two digits after
// its leading zeros ("1.3945052E+02", "1.010474e+001"); nullopt for any other text.
std::optional<TNumberText> readNumberText(std::string_view text);

// How many digits the number has before the point once its leading zeros are gone.
int significantIntegerDigits(const TNumberText& number);

// The number rounded half away from zero to `scale` decimals, as a count of 10^-scale (1.235 at scale 2 is
// 124), as Firebird casts text to an exact type; nullopt when it leaves 64 bits.
std::optional<std::int64_t> scaledNumber(const TNumberText& number, int scale);

// The double precision value Firebird's conversion of the text gives: its digits summed one by one in
// double precision, then one division (or multiplication) by a power of ten from Firebird's table of them.
// Not always the nearest double to the text, and so not what strtod gives.
double firebirdDouble(const TNumberText& number);

}  // namespace dbf2ext
