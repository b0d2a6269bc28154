#include "scripts/binary_values.h"

namespace dbf2ext {

namespace {

constexpr int kBitsPerByte = 8;
// Julian day numbers of 0001-01-01 and 9999-12-31, the first and last days Firebird's timestamp holds.
constexpr const char* kFirstJulianDay = "1721426";
constexpr const char* kLastJulianDay = "5373484";
constexpr const char* kMillisecondsPerDay = "86400000";

// The byte as a signed number: 0x80 to 0xFF give -128 to -1.
std::string signedByte(const std::string& name, std::int64_t position)
{
    return "(bin_xor(" + byteValue(name, position) + ", 128) - 128)";
}

// Bytes `first` to `first + count - 1` as a little-endian number, the highest taken from `highest`;
// `factor` is 256 as the arithmetic wants it. Horner's order keeps every step within the result's range:
// dialect 1 fails an integer operation that leaves 32 bits where dialect 3 would widen it.
std::string littleEndian(const std::string& name, std::int64_t first, std::int64_t count, const std::string& highest,
                         const std::string& factor)
{
    std::string value = highest;
    for (std::int64_t position = first + count - 2; position >= first; --position)
        value = "(" + value + " * " + factor + " + " + byteValue(name, position) + ")";
    return value;
}

std::string signed32(const std::string& name, std::int64_t first)
{
    return littleEndian(name, first, 4, signedByte(name, first + 3), "256");
}

}  // namespace

std::string byteValue(const std::string& name, std::int64_t position)
{
    return "ascii_val(substring(" + name + " from " + std::to_string(position) + " for 1))";
}

std::string bitIsSet(const std::string& name, std::int64_t bit)
{
    return "bin_and(" + byteValue(name, bit / kBitsPerByte + 1) + ", " + std::to_string(1 << (bit % kBitsPerByte))
        + ") <> 0";
}

std::string integerValue(const std::string& name)
{
    return signed32(name, 1);
}

std::string currencyValue(const std::string& name, bool dialect3)
{
    // Dialect 3 sums in 64-bit integers and scales by four places exactly; dialect 1 sums in double precision,
    // exact up to 2^53 ten-thousandths.
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "(" + a string.
    std::string value = "(";
    value += signed32(name, 5);
    value += dialect3 ? " * 4294967296 + " : " * 4294967296e0 + ";
    value += littleEndian(name, 1, 4, byteValue(name, 4), dialect3 ? "256" : "256e0");
    value += dialect3 ? ") * 0.0001" : ") / 10000e0";
    return value;
}

std::string doubleValue(const std::string& name)
{
    const std::string high = byteValue(name, 8);
    const std::string exponent = "(bin_and(" + high + ", 127) * 16 + bin_shr(" + byteValue(name, 7) + ", 4))";
    // The 52 bits of the fraction and the implicit leading one sum exactly in double precision, and a power of
    // two scales them exactly; exponent 0 holds the subnormals, scaled as exponent 1 without the leading one.
    const std::string fraction = littleEndian(name, 1, 7, "bin_and(" + byteValue(name, 7) + ", 15)", "256e0");
    const std::string magnitude = "(" + fraction + " + case when " + exponent
        + " = 0 then 0 else 4503599627370496e0 end) * power(2, maxvalue(" + exponent + ", 1) - 1075)";
    // Exponent 2047 holds the infinities and NaNs, which Firebird cannot store. The sign's factor keeps -0.
    return "case when " + exponent + " < 2047 then (1 - 2 * bin_shr(" + high + ", 7)) * " + magnitude + " end";
}

std::string timestampValue(const std::string& name)
{
    // The days fit in three bytes and the milliseconds of a day in less than six times 2^24: the guards keep
    // dialect 1's 32-bit sums from failing on garbage.
    const std::string day = littleEndian(name, 1, 3, byteValue(name, 3), "256");
    const std::string milliseconds = littleEndian(name, 5, 4, byteValue(name, 8), "256");
    return "case when " + byteValue(name, 4) + " = 0 and " + byteValue(name, 8) + " < 6 then case when " + day
        + " between " + kFirstJulianDay + " and " + kLastJulianDay + " and " + milliseconds + " < "
        + kMillisecondsPerDay + " then dateadd(millisecond, " + milliseconds + ", dateadd(day, " + day + " - "
        + kFirstJulianDay + ", cast('0001-01-01' as timestamp))) end end";
}

std::string varyingValue(const std::string& name, std::int64_t width, const std::string& lengthInLastByte)
{
    if (lengthInLastByte.empty()) return name;
    const std::string length = byteValue(name, width);
    return "case when " + lengthInLastByte + " then case when " + length + " < " + std::to_string(width)
        + " then substring(" + name + " from 1 for " + length + ") end else " + name + " end";
}

}  // namespace dbf2ext
