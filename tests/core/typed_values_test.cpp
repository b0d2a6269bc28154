/*
 * Checks the code that turns dBASE field bytes into typed values outside the database, following
 * the same rules as the SQL script. The lowest layer reads single values: number texts, date
 * texts, binary fields and character set conversions. Above it, a plan goes through typedScriptOf,
 * and the resulting columns drive either TValueDecoder, which decodes record by record and counts
 * NULLs by reason, or TValueScan, which gathers findings from a stream of pieces. Those findings
 * can be passed back to typedScriptOf to shape the script. The writeTypedFile tests run the whole
 * path on files in a temporary folder and compare the output byte by byte.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dbf_field.h"
#include "dbf_image.h"
#include "scripts/typed_script_writer.h"
#include "temp_dir.h"
#include "typed/binary_fields.h"
#include "typed/date_text.h"
#include "typed/number_text.h"
#include "typed/transliteration.h"
#include "typed/typed_file.h"
#include "typed/value_decoder.h"
#include "typed/value_scan.h"

namespace dbf2ext {
namespace {

TEST(NumberText, ReadsWhatThePatternsTakeAsANumber)
{
    // Where number is false the remaining members are placeholders that the loop never compares.
    struct TCase {
        const char* text;
        bool number;
        const char* integerDigits;
        const char* fractionDigits;
        int exponent;
    };
    // Digits are kept as written, so "+007" yields "007", and either side of the point may be
    // empty but not both. Leading zeros of an exponent do not count: "1e0099" gives 99, while
    // "1e100" has three significant digits and is refused, as the script's pattern 0*[1-9][0-9]?
    // refuses it.
    const TCase cases[] = {
        {"12", true, "12", "", 0},
        {"-1.5", true, "1", "5", 0},
        {"1.", true, "1", "", 0},
        {".5", true, "", "5", 0},
        {"+007", true, "007", "", 0},
        {"1e5", true, "1", "", 5},
        {"1.3945052E+02", true, "1", "3945052", 2},
        {"1.010474e+001", true, "1", "010474", 1},
        {"1e0099", true, "1", "", 99},
        {"5e-3", true, "5", "", -3},
        {"1e000", true, "1", "", 0},
        {"1e100", false, "", "", 0},
        {".", false, "", "", 0},
        {"+", false, "", "", 0},
        {"", false, "", "", 0},
        {"1 2", false, "", "", 0},
        {"1,200.00", false, "", "", 0},
        {"--1", false, "", "", 0},
        {"1e", false, "", "", 0},
        {"1e+", false, "", "", 0},
        {"1.2.3", false, "", "", 0},
        {"e5", false, "", "", 0},
        {"12a", false, "", "", 0},
    };
    for (const TCase& c : cases) {
        const std::optional<TNumberText> number = readNumberText(c.text);
        // An assertion, because the members below can be read only if the text parsed as expected.
        ASSERT_EQ(number.has_value(), c.number) << c.text;
        if (!number) continue;
        EXPECT_EQ(number->integerDigits, c.integerDigits) << c.text;
        EXPECT_EQ(number->fractionDigits, c.fractionDigits) << c.text;
        EXPECT_EQ(number->exponent, c.exponent) << c.text;
        // Only a leading minus makes a number negative; the plus of "+007" leaves no trace.
        EXPECT_EQ(number->negative, c.text[0] == '-') << c.text;
    }
}

TEST(NumberText, RoundsHalfAwayFromZeroToTheScale)
{
    struct TCase {
        const char* text;
        int scale;
        std::optional<std::int64_t> scaled;
    };
    // The result is the value times ten to the scale. "12.345" at scale 2 is 1234.5 and rounds to
    // 1235; "-0.005" is -0.5 and rounds away from zero to -1; "-0.004" ends as 0. The exponent is
    // applied before rounding, so "5e-3" at scale 2 is 0.5 and gives 1. No value means the result
    // exceeds 64 bits: "1e18" at scale 2 would be 1e20.
    const TCase cases[] = {
        {"12.5", 0, 13},
        {"-12.5", 0, -13},
        {"2.4999", 0, 2},
        {"12.345", 2, 1235},
        {"-0.005", 2, -1},
        {"-0.004", 2, 0},
        {"5e-3", 2, 1},
        {"1.5e0", 0, 2},
        {"1.39E+02", 2, 13900},
        {"1e-99", 0, 0},
        {"999999999999999999", 0, 999999999999999999},
        {"99999999999999999999", 0, std::nullopt},
        {"1e18", 2, std::nullopt},
    };
    for (const TCase& c : cases) {
        const std::optional<TNumberText> number = readNumberText(c.text);
        // Rules out a parse failure first, so that a missing result below can only mean overflow.
        ASSERT_TRUE(number) << c.text;
        EXPECT_EQ(scaledNumber(*number, c.scale), c.scaled) << c.text;
    }
}

TEST(NumberText, CountsTheDigitsBeforeThePointWithoutLeadingZeros)
{
    EXPECT_EQ(significantIntegerDigits(*readNumberText("-0012.5")), 2);
    // Zeros alone count as no digits, the same as an empty integer part.
    EXPECT_EQ(significantIntegerDigits(*readNumberText("000")), 0);
    EXPECT_EQ(significantIntegerDigits(*readNumberText(".5")), 0);
    EXPECT_EQ(significantIntegerDigits(*readNumberText("100.")), 3);
}

TEST(NumberText, ExactDoublesComeOutExact)
{
    // Compared with == on purpose of exactness: the result has to be the very double the compiler
    // makes of the literal, not one close to it.
    EXPECT_EQ(firebirdDouble(*readNumberText("0.1")), 0.1);
    EXPECT_EQ(firebirdDouble(*readNumberText("-.5")), -0.5);
    EXPECT_EQ(firebirdDouble(*readNumberText("1.5E+30")), 1.5e30);
    EXPECT_EQ(firebirdDouble(*readNumberText("12345678901234")), 12345678901234.0);
    // -0.0 == 0.0 holds, so EXPECT_EQ could not tell whether the sign was lost.
    EXPECT_TRUE(std::signbit(firebirdDouble(*readNumberText("-0.0"))));
}

TEST(DateText, GivesFirebirdsDayOfRealCalendarDates)
{
    // A day without a value stands for a text that is refused. The text must be exactly eight
    // digits and a real Gregorian date: 2000 is a leap year and 1900 is not, and year 0 is refused
    // altogether. As a check, 20000229 lies 31 + 28 days after 20000101: 51544 + 59 = 51603.
    struct TCase {
        const char* text;
        std::optional<std::int64_t> day;
    };
    // Days counted from 1858-11-17 by Python's datetime.
    const TCase cases[] = {
        {"18581117", 0},
        {"18581118", 1},
        {"20000229", 51603},
        {"20000101", 51544},
        {"00010101", -678575},
        {"99991231", 2973483},
        {"19000229", std::nullopt},
        {"20230229", std::nullopt},
        {"20230431", std::nullopt},
        {"20231301", std::nullopt},
        {"20230100", std::nullopt},
        {"00000229", std::nullopt},
        {"00000101", std::nullopt},
        {"2023-1-3", std::nullopt},
        {"2020011", std::nullopt},
        {"202001011", std::nullopt},
        {"2020 101", std::nullopt},
    };
    for (const TCase& c : cases) EXPECT_EQ(dayOfDateText(c.text), c.day) << c.text;
}

// Returns a temporary. A pointer taken with data() in the same expression as the call under test
// stays valid until that expression ends, but must not be stored.
std::vector<std::byte> bytes(std::initializer_list<unsigned> values)
{
    std::vector<std::byte> result;
    for (const unsigned value : values) result.push_back(static_cast<std::byte>(value));
    return result;
}

TEST(BinaryFields, ReadsIntegersCurrencyDoublesAndDateTimesFromTheirBytes)
{
    // Integers are little-endian two's complement, so the last byte carries the sign.
    EXPECT_EQ(binaryInteger(bytes({0xFF, 0xFF, 0xFF, 0x7F}).data()), 2147483647);
    // Written as a subtraction because the literal 2147483648 does not fit an int, and negating it
    // would give a wider type.
    EXPECT_EQ(binaryInteger(bytes({0x00, 0x00, 0x00, 0x80}).data()), -2147483647 - 1);
    EXPECT_EQ(binaryInteger(bytes({0xFE, 0xFF, 0xFF, 0xFF}).data()), -2);
    EXPECT_EQ(binaryCurrency(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).data()), -1);
    // The bytes read 0x01E240 = 123456. Currency is an integer with four implied decimals, hence
    // 12.3456 when the same bytes are read as a double.
    EXPECT_EQ(binaryCurrency(bytes({0x40, 0xE2, 0x01, 0, 0, 0, 0, 0}).data()), 123456);
    EXPECT_EQ(binaryCurrencyAsDouble(bytes({0x40, 0xE2, 0x01, 0, 0, 0, 0, 0}).data()), 12.3456);
    EXPECT_EQ(binaryDouble(bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).data()), 1.5);
    // An exponent of all ones means infinity or, with another bit set as in the next check, NaN;
    // neither gives a value.
    EXPECT_EQ(binaryDouble(bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x7F}).data()), std::nullopt);
    EXPECT_EQ(binaryDouble(bytes({1, 0, 0, 0, 0, 0, 0xF0, 0xFF}).data()), std::nullopt);
    // The smallest denormal is an ordinary finite value and must not be flushed to zero or
    // refused.
    EXPECT_EQ(binaryDouble(bytes({1, 0, 0, 0, 0, 0, 0, 0}).data()), 5e-324);
    // 2000-01-01 is Julian day 2451545; noon is 43,200,000 ms.
    const std::optional<TFirebirdTimestamp> noon =
        binaryTimestamp(bytes({0x59, 0x68, 0x25, 0x00, 0x00, 0x2E, 0x93, 0x02}).data());
    ASSERT_TRUE(noon);
    // Firebird counts days from 1858-11-17, Julian day 2400001: 2451545 - 2400001 = 51544, the
    // same day the date text 20000101 gives.
    EXPECT_EQ(noon->day, 51544);
    // Firebird counts time in units of 1/10000 second, ten to the millisecond: 43,200,000 * 10.
    EXPECT_EQ(noon->time, 432000000U);
    // A field of zero bytes is an empty date and time, not a day far in the past.
    EXPECT_EQ(binaryTimestamp(bytes({0, 0, 0, 0, 0, 0, 0, 0}).data()), std::nullopt);
    // 86,400,000 ms is the next day, which the field does not write.
    EXPECT_EQ(binaryTimestamp(bytes({0x59, 0x68, 0x25, 0x00, 0x00, 0x5C, 0x26, 0x05}).data()), std::nullopt);
}

// Takes a real offset, because the decoder and the scan find each value by its position in the
// record. Offset 0 is the deletion flag, so the first field starts at 1.
TTableColumn planned(std::string name, char type, std::uint8_t width, std::uint8_t decimals, std::int64_t offset)
{
    return {std::move(name), "NONE", test::makeField("X", type, width, decimals), offset, 1};
}

TColumnPlan smallPlan()
{
    TColumnPlan plan;
    plan.tableName = "et";
    plan.deletionFlagCharacterSet = "NONE";
    // Each offset is the previous one plus that field's width: 1, 7, 11, 18, 26. With OK's single
    // byte the record is 27 bytes long, the length the scan test relies on.
    plan.columns = {planned("NAME", 'C', 6, 0, 1), planned("QTY", 'N', 4, 0, 7), planned("PRICE", 'N', 7, 2, 11),
                    planned("BORN", 'D', 8, 0, 18), planned("OK", 'L', 1, 0, 26)};
    // ASCII gives the tests a text value that can be refused: a byte above 0x7F is not in the set.
    plan.columns[0].characterSet = "ASCII";
    return plan;
}

TEST(ValueDecoder, DecodesARecordAndCountsItsNullsByReason)
{
    const TColumnPlan plan = smallPlan();
    // Deleted records are kept, which adds the deletion flag as a sixth column after the plan's
    // five.
    const TTypedScript script = typedScriptOf(plan, {"", TSqlDialect::three, true});
    TValueDecoder decoder(plan, script.columns);
    ASSERT_EQ(decoder.columns().size(), 6U);
    // One slot per typed column, reused by each decode call, so the checks on a record must come
    // before the next record is decoded.
    std::vector<TTypedValue> values(6);
    using namespace std::string_literals;
    // NAME C(6) in ASCII, QTY N(4), PRICE N(7,2), BORN D, OK L.
    const std::string records[] = {
        " AB\0\0  "s + "  12" + " 12.345" + "20000229" + "t",
        "*\xff     "s + "****" + "    abc" + "20230229" + "?",
        " "s + std::string(6, ' ') + "    " + "       " + "        " + " ",
    };
    const auto decode = [&](const std::string& record) { decoder.decode(std::as_bytes(std::span(record)), values); };

    // NAME loses its trailing NULs and blanks and ends as "AB". PRICE " 12.345" has scale 2 and is
    // rounded to 1235, that is 12.35. The record starts with a blank, so the deletion flag is 0.
    decode(records[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(values[0].text.data()), values[0].text.size()), "AB");
    EXPECT_EQ(values[1].integer, 12);
    EXPECT_EQ(values[2].integer, 1235);
    EXPECT_EQ(values[3].integer, 51603);
    EXPECT_EQ(values[4].integer, 1);
    EXPECT_EQ(values[5].integer, 0);
    for (const TTypedValue& value : values) EXPECT_FALSE(value.null);

    // Each of the five fields holds something its type cannot take: a byte 0xFF, asterisks,
    // letters, 29 February 2023 and a question mark. They become NULL one by one while the record
    // itself is kept, and its leading '*' sets the flag.
    decode(records[1]);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(values[i].null) << i;
    EXPECT_EQ(values[5].integer, 1);
    // A blank text is an empty string, not NULL. The other types have no such value, so their
    // blanks become NULL and are counted under a reason of their own.
    decode(records[2]);
    EXPECT_FALSE(values[0].null);
    EXPECT_TRUE(values[0].text.empty());

    // The counts add up over the three decode calls, indexed by column and then by reason, which
    // tells a blank QTY from one full of asterisks.
    const auto count = [&decoder](std::size_t column, TNullReason reason) {
        return decoder.nullCounts()[column][static_cast<std::size_t>(reason)];
    };
    EXPECT_EQ(count(0, TNullReason::notInCharacterSet), 1);
    EXPECT_EQ(count(1, TNullReason::notANumber), 1);
    EXPECT_EQ(count(1, TNullReason::blank), 1);
    EXPECT_EQ(count(2, TNullReason::notANumber), 1);
    EXPECT_EQ(count(3, TNullReason::notADate), 1);
    EXPECT_EQ(count(3, TNullReason::blank), 1);
    EXPECT_EQ(count(4, TNullReason::notALogical), 1);
    EXPECT_EQ(count(4, TNullReason::blank), 1);
    EXPECT_TRUE(decoder.keepsDeleted());
    // The deletion flag is either '*' or something else, so it yields 0 or 1 and needs no NULL.
    EXPECT_FALSE(decoder.canBeNull(5));
    EXPECT_TRUE(decoder.canBeNull(0));
}

// The findings as letters: b blanks, d dirt, z NUL bytes, n null flags, f foreign text; "-" for none.
std::string letters(const TValueFindings& found)
{
    // The letters are appended in a fixed order, so an expected string has to follow it: "zf", not
    // "fz".
    std::string text;
    if (found.blanks) text += 'b';
    if (found.dirt) text += 'd';
    if (found.nulBytes) text += 'z';
    if (found.nullFlags) text += 'n';
    if (found.foreignText) text += 'f';
    return text.empty() ? "-" : text;
}

TEST(ValueScan, FindsWhatEachColumnsValuesHoldInPiecesOfAnySize)
{
    const TColumnPlan plan = smallPlan();
    using namespace std::string_literals;
    // NAME C(6) in ASCII, QTY N(4), PRICE N(7,2), BORN D, OK L; 27-byte records, the second marked deleted, then
    // the start of a record the file cuts short.
    const std::string area = " AB\0\0  "s + "  12" + " 12.345" + "20000229" + "t" + "*\xff     " + "****" + "    abc"
        + "20230229" + "?" + " plain " + "    " + "   1.50" + "20240101" + "F" + " \xff\xff";
    // One entry per typed column in both lists, so the case that keeps deleted records has six and
    // the other five.
    struct TCase {
        bool keepDeleted;
        std::vector<std::string> expected;
        // The dirty fields listed per column.
        std::vector<std::vector<std::string>> listed;
    };
    // Without the deleted record, only the NUL bytes of the first NAME and the blank QTY of the third; with it, its
    // byte above 0x7F in ASCII and a dirty value in every other column, each listed; the deletion flag needs nothing.
    const TCase cases[] = {
        {false, {"z", "b", "-", "-", "-"}, {{}, {}, {}, {}, {}}},
        {true, {"zf", "bd", "d", "d", "d", "-"}, {{}, {"****"}, {"    abc"}, {"20230229"}, {"?"}, {}}}};
    for (const TCase& c : cases) {
        // The scan learns from the script's columns whether deleted records matter, so the script
        // is built anew for each case.
        const TTypedScript script = typedScriptOf(plan, {"", TSqlDialect::three, c.keepDeleted});
        // The area is 84 bytes: three records of 27 and 3 bytes of a fourth. It arrives whole,
        // byte by byte, in pieces of 7 that cut through fields, in exact records, and in pieces of
        // 40 that span two. The findings must not depend on the cuts.
        for (std::size_t piece : {area.size(), std::size_t{1}, std::size_t{7}, std::size_t{27}, std::size_t{40}}) {
            // A scan collects findings over all it is given, so each piece size starts with a
            // fresh one.
            TValueScan scan(plan, script.columns, 27);
            const std::span bytes = std::as_bytes(std::span(area));
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                scan.written(bytes.subspan(at, std::min(piece, bytes.size() - at)));
            std::vector<std::string> found;
            std::vector<std::vector<std::string>> listed;
            // The cut-short record holds 0xFF bytes in NAME. Had it been counted, NAME would show
            // "zf" instead of "z" even without the deleted record.
            for (const TValueFindings& findings : scan.findings()) {
                found.push_back(letters(findings));
                listed.push_back(findings.dirtyTexts);
            }
            EXPECT_EQ(found, c.expected) << "pieces of " << piece << (c.keepDeleted ? ", deleted kept" : "");
            EXPECT_EQ(listed, c.listed) << "pieces of " << piece << (c.keepDeleted ? ", deleted kept" : "");
        }
    }
}

TEST(ValueScan, FindsTheNullFlagsVisualFoxProSetsAndOnlyThenTheScriptTestsThem)
{
    // QTY I nullable takes null bit 0 of the flags field after it.
    TColumnPlan plan;
    plan.tableName = "et";
    // The integer takes bytes 1 to 4 and the flags field byte 5, which makes a record of 6 bytes
    // with the deletion flag.
    plan.columns = {planned("QTY", 'I', 4, 0, 1), planned("FLAGS", '0', 1, 0, 5)};
    for (TTableColumn& column : plan.columns) column.field.visualFoxPro = true;
    plan.columns[0].field.bytes[18] = std::byte{kNullableFieldFlag};
    const TTypedScript script = typedScriptOf(plan, {});
    // The length is passed because the literal contains NUL bytes, which would otherwise end the
    // string after the 5.
    const std::string unset = std::string(" \x05\0\0\0", 5) + '\0';
    const std::string set = std::string(" \x05\0\0\0", 5) + '\x01';
    // In the second pair just one of two records has its null bit set, and that is enough for the
    // finding.
    for (const auto& [area, expected] : {std::pair{unset + unset, "-"}, std::pair{unset + set, "n"}}) {
        TValueScan scan(plan, script.columns, 6);
        scan.written(std::as_bytes(std::span(area)));
        const std::vector<TValueFindings> found = scan.findings();
        // The flags field describes other columns and has none of its own in the typed table, so
        // two planned columns give one finding.
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(letters(found[0]), expected);
        // The findings are the last argument, so the two before it have to be given as well. The
        // generated expression tests the null flag only when the scan found one set.
        const std::string value = typedScriptOf(plan, {}, std::nullopt, kMemoLongestRow, found).columns[0].value;
        // The conversion to a string makes this compare characters; expected is a plain pointer.
        EXPECT_EQ(value.find("then null") != std::string::npos, std::string(expected) == "n") << value;
    }
}

TEST(ValueDecoder, AppliesVisualFoxProNullFlagsAndLengthBits)
{
    // TITLE V(6) nullable takes length bit 0 and null bit 1; QTY I nullable bit 2.
    TColumnPlan plan;
    plan.tableName = "et";
    plan.columns = {planned("TITLE", 'V', 6, 0, 1), planned("QTY", 'I', 4, 0, 7), planned("FLAGS", '0', 1, 0, 11)};
    for (TTableColumn& column : plan.columns) column.field.visualFoxPro = true;
    // Being nullable is what gives a field a null bit. Without this flag TITLE would use up only
    // its length bit, and QTY's bits would move.
    plan.columns[0].field.bytes[18] = std::byte{kNullableFieldFlag};
    plan.columns[1].field.bytes[18] = std::byte{kNullableFieldFlag};
    const TTypedScript script = typedScriptOf(plan, {});
    TValueDecoder decoder(plan, script.columns);
    std::vector<TTypedValue> values(script.columns.size());
    ASSERT_EQ(values.size(), 2U);
    // The record is a copy that ends with the call, and the checks after it look at the text's
    // size, not at its bytes.
    const auto decode = [&](std::string record) { decoder.decode(std::as_bytes(std::span(record)), values); };

    // Flags 0x01: the length bit is set, so the field's last byte, 2, is the length and the text
    // is "ab".
    decode(std::string(" ab\0\0\0\x02", 7) + std::string("\x05\0\0\0", 4) + "\x01");
    ASSERT_FALSE(values[0].null);
    EXPECT_EQ(values[0].text.size(), 2U);
    EXPECT_EQ(values[1].integer, 5);
    // Flags 0x06 set bits 1 and 2, the null bits of TITLE and QTY. The bytes in the fields are
    // ignored.
    decode(std::string(" abcdef", 7) + std::string("\x05\0\0\0", 4) + "\x06");
    EXPECT_TRUE(values[0].null);
    EXPECT_TRUE(values[1].null);
    // No length bit, so the text fills all 6 bytes. The NUL flag byte is built by count, since a
    // literal "\0" would append nothing.
    decode(std::string(" abcdef", 7) + std::string("\x05\0\0\0", 4) + std::string(1, '\0'));
    EXPECT_EQ(values[0].text.size(), 6U);
    // With the length bit set, the last byte is the length itself and at most 5 bytes can be text.
    // A length of 6 is impossible and gives NULL, counted apart from the null flag.
    decode(std::string(" abcde\x06", 7) + std::string("\x05\0\0\0", 4) + "\x01");
    EXPECT_TRUE(values[0].null);
    EXPECT_EQ(decoder.nullCounts()[0][static_cast<std::size_t>(TNullReason::nullFlag)], 1);
    EXPECT_EQ(decoder.nullCounts()[0][static_cast<std::size_t>(TNullReason::badLength)], 1);
    EXPECT_EQ(decoder.nullCounts()[1][static_cast<std::size_t>(TNullReason::nullFlag)], 1);
}

}  // namespace
}  // namespace dbf2ext

namespace dbf2ext {
namespace {

TEST(TypedFile, WritesTheKeptRecordsOfTheDataFileInTheLayout)
{
    const test::TTempDir folder;
    const test::TDbfImage image({{"QTY", 'N', 4}, {"OK", 'L', 1}});
    test::TDbfImage table = image;
    // The second record is marked deleted. The third is not, but neither of its values can be
    // converted.
    table.record({"  12", "T"}).record({"  13", "F"}, true).record({"abcd", "?"});
    test::writeFile(folder.file("t.dbf"), table.bytes());
    test::writeFile(folder.file("t.dat"), table.records());
    const TTypedFile typed =
        writeTypedFile({folder.file("t.dbf"), folder.file("t.dat"), folder.file("t.tdat")}, "et_typed", "et_data");
    ASSERT_EQ(typed.refusal, nullptr);
    // Values that cannot be converted do not cost the row: the third record is written with two
    // NULLs.
    EXPECT_EQ(typed.rowsWritten, 2);
    EXPECT_EQ(typed.deletedLeftOut, 1);
    // QTY as a smallint, OK as a boolean, then their NULL flags.
    using namespace std::string_literals;
    // Each row takes 5 bytes: a little-endian smallint (0x0c is 12), the boolean, and one NULL
    // flag per column. In the second row the values are zero and both flags are 1.
    EXPECT_EQ(test::readFile(folder.file("t.tdat")), "\x0c\x00\x01\x00\x00"s + "\x00\x00\x00\x01\x01"s);
    EXPECT_EQ(typed.nullCounts[0][static_cast<std::size_t>(TNullReason::notANumber)], 1);
    EXPECT_EQ(typed.nullCounts[1][static_cast<std::size_t>(TNullReason::notALogical)], 1);
    EXPECT_NE(typed.externalTableText.find("V1 smallint"), std::string::npos);
    EXPECT_NE(typed.insertText.find("Insert into et_data ("), std::string::npos);
}

TEST(TypedFile, LeavesMemoFieldsOut)
{
    const test::TTempDir folder;
    test::TDbfImage table({{"NOTE", 'M', 10}, {"QTY", 'N', 4}});
    table.record({"         1", "   7"});
    test::writeFile(folder.file("t.dbf"), table.bytes());
    test::writeFile(folder.file("t.dat"), table.records());
    const TTypedFile typed =
        writeTypedFile({folder.file("t.dbf"), folder.file("t.dat"), folder.file("t.tdat")}, "et_typed", "et_data");
    // No memo data path is given, so the memo field is only counted, and QTY is the one column
    // left.
    EXPECT_EQ(typed.memoFields, 1U);
    ASSERT_EQ(typed.columns.size(), 1U);
    EXPECT_EQ(typed.columns[0].name, "QTY");
    // The 7 as a smallint and its NULL flag; nothing in the row stands for the memo.
    EXPECT_EQ(test::readFile(folder.file("t.tdat")), std::string("\x07\x00\x00", 3));
}

TEST(TypedFile, NumbersEachRowForItsMemosWhenTheTableHasThem)
{
    const test::TTempDir folder;
    test::TDbfImage table({{"NOTE", 'M', 10}, {"QTY", 'N', 4}});
    table.record({"         1", "   7"}).record({"         2", "   8"}, true).record({"         3", "   9"});
    test::writeFile(folder.file("t.dbf"), table.bytes());
    test::writeFile(folder.file("t.dat"), table.records());
    TTypedFileJob job{folder.file("t.dbf"), folder.file("t.dat"), folder.file("t.tdat")};
    // Naming the memo data file is what turns the memo field from one left out into a memo column.
    // The test does not write that file itself: its path is only looked for in the insert text.
    job.memoDataPath = folder.file("t.memo.dat");
    const TTypedFile typed = writeTypedFile(job, "et_typed", "et_data");
    ASSERT_EQ(typed.refusal, nullptr);
    EXPECT_EQ(typed.memoFields, 0U);
    EXPECT_EQ(typed.memoColumns, 1U);
    EXPECT_EQ(typed.rowsWritten, 2);
    EXPECT_EQ(typed.deletedLeftOut, 1);
    // The record's number (V2, an integer, aligned first), QTY (V1, a smallint) and QTY's NULL flag; the deleted
    // second record is left out but counted, so that the third keeps its number.
    using namespace std::string_literals;
    // A row is 4 + 2 + 1 = 7 bytes. The numbers run 1 and 3, which keeps each row matched to the
    // memos of its own record.
    EXPECT_EQ(test::readFile(folder.file("t.tdat")), "\x01\x00\x00\x00\x07\x00\x00"s + "\x03\x00\x00\x00\x09\x00\x00"s);
    EXPECT_NE(typed.externalTableText.find("V2 integer"), std::string::npos);
    EXPECT_NE(typed.insertText.find("external file '" + folder.file("t.memo.dat") + "'"), std::string::npos);
    EXPECT_NE(typed.insertText.find("  from et_typed"), std::string::npos);
}

TEST(TypedFile, RefusesWhatTheRunRefuses)
{
    const test::TTempDir folder;
    test::writeFile(folder.file("t.dbf"), "not a table");
    test::writeFile(folder.file("t.dat"), "");
    const TTypedFile typed =
        writeTypedFile({folder.file("t.dbf"), folder.file("t.dat"), folder.file("t.tdat")}, "et_typed", "et_data");
    // A file that is not a table is reported through the returned refusal, not by an exception, so
    // callers have to look at it before using the other members.
    EXPECT_NE(typed.refusal, nullptr);
}

}  // namespace
}  // namespace dbf2ext

namespace dbf2ext {
namespace {

TEST(Transliteration, TakesWhatFirebirdTransliteratesIntoTheTypedSet)
{
    // The bytes are a std::string and not a C string, because one case has a NUL in the middle
    // that must reach the check.
    struct TCase {
        const char* source;
        const char* target;
        std::string bytes;
        bool transliterates;
    };
    using namespace std::string_literals;
    // Equal sets and OCTETS are taken without a look at the bytes, which is why even 0x98 passes
    // from WIN1251 to itself. Towards UTF8, text in NONE has to be well formed: refused are a lead
    // byte without its follower (D0), overlong forms (C0 80, E0 80 80), a surrogate (ED A0 80) and
    // a code point beyond U+10FFFF (F4 90 80 80). Between single-byte sets, one character missing
    // from the target is enough to refuse the text.
    const TCase cases[] = {
        {"WIN1251", "WIN1251", "\x98\xff", true},
        {"OCTETS", "UTF8", "\xff", true},
        {"", "UTF8", "\xff", true},
        {"WIN1251", "UTF8", "\x98\xff", true},
        {"NONE", "DOS866", "\xff", true},
        // 1251's euro sign and its 0x98 (no character) have none in 866; its degree sign has.
        {"WIN1251", "DOS866", "\x88", false},
        {"WIN1251", "DOS866", "\x98", false},
        {"WIN1251", "DOS866", "ab\xb0\xc0", true},
        // 866's box drawings have none in 1251; its letters have.
        {"DOS866", "WIN1251", "\xb0", false},
        {"DOS866", "WIN1251", "\x80\xa0\xe0", true},
        {"ASCII", "DOS866", "abc", true},
        {"ASCII", "DOS866", "\x80", false},
        {"NONE", "UTF8", "\xd0\x90\xd0\xb1", true},
        {"NONE", "UTF8", "\xf0\x9f\x98\x80", true},
        {"NONE", "UTF8", "\xff", false},
        {"NONE", "UTF8", "\xd0", false},
        {"NONE", "UTF8", "\xc0\x80", false},
        {"NONE", "UTF8", "\xe0\x80\x80", false},
        {"NONE", "UTF8", "\xed\xa0\x80", false},
        {"NONE", "UTF8", "\xf4\x90\x80\x80", false},
        {"NONE", "UTF8", "a\0b"s, true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(transliterates(transliterationOf(c.source, c.target), std::as_bytes(std::span(c.bytes))),
                  c.transliterates)
            << c.source << " to " << c.target << ": " << c.bytes;
}

}  // namespace
}  // namespace dbf2ext
