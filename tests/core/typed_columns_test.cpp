/*
 * These tests check how typedColumnOf turns a raw character column into a typed one: its kind, SQL
 * declaration, storage size and the expression that converts the text. The choice follows from the
 * field's letter, width and decimals and from the SQL dialect. The expressions guard their casts
 * with SIMILAR TO patterns so that unfit text yields null and does not stop the script. Some tests
 * compare the SQL literally; others take the patterns out with patternsOf and run them as
 * std::regex on sample texts, so no database is needed.
 */
#include "scripts/typed_columns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "dbf_field.h"

namespace dbf2ext {
namespace {

// The column is named X, which is the name that shows in the expected expressions. For long text
// fields the decimals argument doubles as the high byte of the length.
TTableColumn column(char type, std::uint8_t width, std::uint8_t decimals = 0, std::string characterSet = "NONE")
{
    return {"X", std::move(characterSet), test::makeField("X", type, width, decimals), 1, 1};
}

// Walks the borders between types: the last width that fits one type and the first that needs the
// next.
TEST(TypedColumns, TypeByLetterWidthDecimalsAndDialect)
{
    constexpr auto d3 = TSqlDialect::three;
    constexpr auto d1 = TSqlDialect::one;
    struct TCase {
        char type;
        std::uint8_t width;
        std::uint8_t decimals;
        std::string characterSet;
        TSqlDialect dialect;
        TTypedKind kind;
        std::string declaration;
    };
    // In dialect 3, whole numbers go to smallint up to 4 digits, integer up to 9, bigint up to 18
    // and double precision beyond. Dialect 1 has no bigint, so 10 digits already become double
    // precision, and dates and logicals become timestamp and smallint. With decimals, N(9,2) needs
    // 9 + 2 = 11 digits: numeric(11,2) in dialect 3, but double precision in dialect 1, where 9 is
    // the most. Letters without a rule, lower-case n among them, stay char.
    const TCase cases[] = {
        {'C', 12, 0, "WIN1251", d3, TTypedKind::varchar, "varchar(12) character set WIN1251"},
        {'C', 254, 0, "DOS866", d1, TTypedKind::varchar, "varchar(254) character set DOS866"},
        {'C', 5, 0, "", d3, TTypedKind::varchar, "varchar(5)"},
        {'N', 1, 0, "NONE", d3, TTypedKind::smallint, "smallint"},
        {'N', 4, 0, "NONE", d3, TTypedKind::smallint, "smallint"},
        {'N', 5, 0, "NONE", d3, TTypedKind::integer, "integer"},
        {'N', 9, 0, "NONE", d3, TTypedKind::integer, "integer"},
        {'N', 10, 0, "NONE", d3, TTypedKind::bigint, "bigint"},
        {'N', 18, 0, "NONE", d3, TTypedKind::bigint, "bigint"},
        {'N', 19, 0, "NONE", d3, TTypedKind::doublePrecision, "double precision"},
        {'F', 4, 0, "NONE", d3, TTypedKind::smallint, "smallint"},
        {'F', 11, 0, "NONE", d3, TTypedKind::bigint, "bigint"},
        {'N', 4, 0, "NONE", d1, TTypedKind::smallint, "smallint"},
        {'N', 9, 0, "NONE", d1, TTypedKind::integer, "integer"},
        {'N', 10, 0, "NONE", d1, TTypedKind::doublePrecision, "double precision"},
        {'N', 9, 2, "NONE", d3, TTypedKind::numeric, "numeric(11,2)"},
        {'N', 18, 4, "NONE", d3, TTypedKind::numeric, "numeric(18,4)"},
        {'N', 19, 2, "NONE", d3, TTypedKind::doublePrecision, "double precision"},
        {'F', 20, 5, "NONE", d3, TTypedKind::doublePrecision, "double precision"},
        {'N', 3, 3, "NONE", d3, TTypedKind::numeric, "numeric(6,3)"},
        {'N', 2, 5, "NONE", d3, TTypedKind::numeric, "numeric(7,5)"},
        {'N', 7, 2, "NONE", d1, TTypedKind::numeric, "numeric(9,2)"},
        {'N', 9, 2, "NONE", d1, TTypedKind::doublePrecision, "double precision"},
        {'N', 10, 2, "NONE", d1, TTypedKind::doublePrecision, "double precision"},
        {'D', 8, 0, "NONE", d3, TTypedKind::date, "date"},
        {'D', 8, 0, "NONE", d1, TTypedKind::timestamp, "timestamp"},
        {'L', 1, 0, "NONE", d3, TTypedKind::boolean, "boolean"},
        {'L', 1, 0, "NONE", d1, TTypedKind::smallint, "smallint"},
        {'M', 10, 0, "NONE", d3, TTypedKind::character, "char(10) character set NONE"},
        {'+', 4, 0, "", d1, TTypedKind::character, "char(4)"},
        {'n', 5, 0, "NONE", d3, TTypedKind::character, "char(5) character set NONE"},
    };
    for (const auto& c : cases) {
        const TTypedColumn typed = typedColumnOf(column(c.type, c.width, c.decimals, c.characterSet), c.dialect);
        // Names the case in failure messages, as in "N(9,2) in dialect 3", since the loop runs
        // them all through the same checks.
        const std::string what = std::string(1, c.type) + "(" + std::to_string(c.width) + ","
            + std::to_string(c.decimals) + ") in dialect " + std::to_string(static_cast<int>(c.dialect));
        EXPECT_EQ(typed.name, "X") << what;
        EXPECT_EQ(typed.kind, c.kind) << what;
        EXPECT_EQ(typed.declaration, c.declaration) << what;
    }
}

// A value without a point fills an N or F field's width with integer digits: the precision is the width plus
// the decimals, at most 18. Firebird keeps numeric(1..4) in 2 bytes, (5..9) in 4, (10..18) in 8.
TEST(TypedColumns, NumericPrecisionAndStorageComeFromTheWidthAndTheDecimals)
{
    constexpr auto d3 = TSqlDialect::three;
    constexpr auto d1 = TSqlDialect::one;
    struct TCase {
        char type;
        std::uint8_t width;
        std::uint8_t decimals;
        TSqlDialect dialect;
        std::string declaration;
        std::int64_t storage;
    };
    // N(15,3) needs exactly 18 digits, and N(18,1) would need 19 and is cut to 18. N(10,17) keeps
    // one digit before the point within the 18, while N(10,18) would keep none and becomes double
    // precision. In dialect 1, F(6,3) reaches the limit of 9, and N(7,3), with 10, passes it.
    const TCase cases[] = {
        {'N', 2, 1, d3, "numeric(3,1)", 2},     {'N', 2, 2, d3, "numeric(4,2)", 2},
        {'N', 3, 2, d3, "numeric(5,2)", 4},     {'N', 4, 2, d1, "numeric(6,2)", 4},
        {'N', 7, 2, d3, "numeric(9,2)", 4},     {'N', 8, 2, d3, "numeric(10,2)", 8},
        {'N', 12, 2, d3, "numeric(14,2)", 8},   {'F', 12, 2, d3, "numeric(14,2)", 8},
        {'N', 15, 3, d3, "numeric(18,3)", 8},   {'N', 18, 1, d3, "numeric(18,1)", 8},
        {'N', 10, 17, d3, "numeric(18,17)", 8}, {'N', 10, 18, d3, "double precision", 8},
        {'N', 7, 3, d1, "double precision", 8}, {'F', 6, 3, d1, "numeric(9,3)", 4},
    };
    for (const auto& c : cases) {
        const TTypedColumn typed = typedColumnOf(column(c.type, c.width, c.decimals), c.dialect);
        const std::string what = std::string(1, c.type) + "(" + std::to_string(c.width) + ","
            + std::to_string(c.decimals) + ") in dialect " + std::to_string(static_cast<int>(c.dialect));
        EXPECT_EQ(typed.declaration, c.declaration) << what;
        EXPECT_EQ(typed.storageBytes, c.storage) << what;
        // For these types the alignment equals the size: 2, 4 or 8 bytes. Getting it wrong would
        // shift the following columns in a computed row size.
        EXPECT_EQ(typed.alignment, c.storage) << what;
    }
}

// Checks the border at 32765 bytes, the longest varchar Firebird declares; one byte more and the
// column becomes a blob.
TEST(TypedColumns, TextLongerThanFirebirdsLongestVarcharIsABlob)
{
    struct TCase {
        std::uint8_t low, high, flags;
        std::string declaration;
        TTypedKind kind;
    };
    // A Clipper or FoxPro C field keeps its length's high byte in the decimals byte: 0x7FFD is 32765 bytes.
    const TCase cases[] = {
        {0xFD, 0x7F, 0, "varchar(32765) character set WIN1251", TTypedKind::varchar},
        {0xFE, 0x7F, 0, "blob sub_type text character set WIN1251", TTypedKind::blob},
        {0xFF, 0x7F, 0, "blob sub_type text character set WIN1251", TTypedKind::blob},
        {0xFF, 0x7F, kBinaryFieldFlag, "blob sub_type binary", TTypedKind::blob},
    };
    for (const auto& c : cases) {
        // The low byte goes in as the width and the high byte as the decimals: 0xFE and 0x7F make
        // 0x7FFE, which is 32766 bytes. The longCharacter mark set next makes length() read both.
        TTableColumn wide = column('C', c.low, c.high, "WIN1251");
        wide.field.longCharacter = true;
        // The flags byte counts only for a Visual FoxPro field, so the mark is set together with
        // the flag. The binary case then becomes a binary blob although its column carries
        // WIN1251.
        wide.field.visualFoxPro = c.flags != 0;
        wide.field.bytes[18] = std::byte{c.flags};
        const TTypedColumn typed = typedColumnOf(wide, TSqlDialect::three);
        EXPECT_EQ(typed.declaration, c.declaration) << wide.field.length();
        EXPECT_EQ(typed.kind, c.kind) << wide.field.length();
        // Becoming a blob does not switch off the trimming of trailing padding, which a varchar
        // value gets too.
        EXPECT_EQ(typed.value.find("trim(trailing from X)") != std::string::npos, true) << typed.value;
    }
}

// Pins the complete expressions, so a change in the SQL shows up here even when it means the same.
TEST(TypedColumns, EveryCastWaitsForTextThatFits)
{
    struct TCase {
        TTableColumn column;
        TSqlDialect dialect;
        std::string value;
    };
    // A set's own space is cut by default; OCTETS pads with NUL, and a column without a set takes the database's.
    const std::string text = "case when position(ascii_char(0) in X) = 0 then trim(trailing from X) else "
                             "substring(X from 1 for char_length(trim(trailing ascii_char(32) from replace(X, "
                             "ascii_char(0), ascii_char(32))))) end";
    // As the text above, but the plain trim names the space by its code. In both, a value with a
    // NUL is measured on a copy where NULs are spaces and then cut from X itself, so NULs inside
    // it survive: A, NUL, B, NUL measures 3 and gives A, NUL, B.
    const std::string spaceByCode =
        "case when position(ascii_char(0) in X) = 0 then trim(trailing ascii_char(32) from X) else "
        "substring(X from 1 for char_length(trim(trailing ascii_char(32) from replace(X, "
        "ascii_char(0), ascii_char(32))))) end";
    // Needs a digit on at least one side of the point, so "1." and ".5" match and "." does not.
    // The point is literal in SIMILAR TO.
    const std::string plain = "[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)";
    // After leading zeros an exponent has at most two digits, which keeps the cast to double
    // precision within its range: e+001 and E-99 match, e100 does not.
    const std::string exponent = "[eE][-+]?(0*[1-9][0-9]?|0+)";
    // The digits allowed before the point are precision less scale. N(9,2) becomes numeric(11,2),
    // leaving 9: a first nonzero digit and {0,8} more. N(16,4) becomes numeric(18,4), leaving 14,
    // hence {0,13}. Leading zeros are free. The exponent form cannot be measured by digits, so it
    // is cast to double precision first and compared with 1e9 or 1e14, and only then cast to the
    // final type.
    const TCase cases[] = {
        {column('C', 10, 0, "WIN1251"), TSqlDialect::three, text},
        {column('C', 10, 0, "OCTETS"), TSqlDialect::three, spaceByCode},
        {column('C', 10, 0, ""), TSqlDialect::three, spaceByCode},
        {column('C', 3, 0, "ASCII"), TSqlDialect::one,
         "case when cast(X as varchar(3) character set NONE) similar to '[^' || ascii_char(128) || '-' || "
         "ascii_char(255) || ']*' then "
             + text + " end"},
        {column('N', 4), TSqlDialect::three,
         "case when trim(X) similar to '" + plain + "' then cast(trim(X) as smallint) when trim(X) similar to '" + plain
             + exponent
             + "' then case when abs(cast(trim(X) as double precision)) < 1e4 then cast(trim(X) as smallint) "
               "end end"},
        {column('N', 9, 2), TSqlDialect::three,
         "case when trim(X) similar to '[-+]?(0*[1-9][0-9]{0,8}(.[0-9]*)?|0+(.[0-9]*)?|.[0-9]+)' then cast(trim(X) as "
         "numeric(11,2)) when trim(X) similar to '"
             + plain + exponent
             + "' then case when abs(cast(trim(X) as double precision)) < 1e9 then cast(trim(X) as numeric(11,2)) end "
               "end"},
        {column('N', 2, 1), TSqlDialect::three,
         "case when trim(X) similar to '[-+]?(0*[1-9][0-9]{0,1}(.[0-9]*)?|0+(.[0-9]*)?|.[0-9]+)' then cast(trim(X) as "
         "numeric(3,1)) when trim(X) similar to '"
             + plain + exponent
             + "' then case when abs(cast(trim(X) as double precision)) < 1e2 then cast(trim(X) as numeric(3,1)) end "
               "end"},
        {column('N', 16, 4), TSqlDialect::three,
         "case when trim(X) similar to '[-+]?(0*[1-9][0-9]{0,13}(.[0-9]*)?|0+(.[0-9]*)?|.[0-9]+)' then cast(trim(X) as "
         "numeric(18,4)) when trim(X) similar to '"
             + plain + exponent
             + "' then case when abs(cast(trim(X) as double precision)) < 1e14 then cast(trim(X) as numeric(18,4)) "
               "end end"},
        {column('F', 20, 4), TSqlDialect::three,
         "case when trim(X) similar to '" + plain + "(" + exponent + ")?' then cast(trim(X) as double precision) end"},
        {column('N', 60), TSqlDialect::three,
         "case when trim(X) similar to '" + plain + "(" + exponent
             + ")?' and char_length(trim(X)) <= 52 then cast(trim(X) as double precision) end"},
        // A logical of one byte has nothing to trim.
        {column('L', 1), TSqlDialect::three,
         "case X when 'T' then true when 't' then true when 'Y' then true when 'y' then true when 'F' then false "
         "when 'f' then false when 'N' then false when 'n' then false end"},
        {column('L', 1), TSqlDialect::one,
         "case X when 'T' then 1 when 't' then 1 when 'Y' then 1 when 'y' then 1 when 'F' then 0 when 'f' then 0 "
         "when 'N' then 0 when 'n' then 0 end"},
        {column('L', 2), TSqlDialect::three,
         "case trim(X) when 'T' then true when 't' then true when 'Y' then true when 'y' then true when 'F' then "
         "false when 'f' then false when 'N' then false when 'n' then false end"},
        {column('G', 10), TSqlDialect::three, "X"},
    };
    // The loop compares only the value. For the G column it is the bare X, since a column that
    // stays char needs no conversion.
    for (const auto& c : cases)
        EXPECT_EQ(typedColumnOf(c.column, c.dialect).value, c.value) << c.column.field.fieldType();

    // Only the two ends are compared here; the long pattern between them is tested by its
    // behaviour further down. The dash at position 7 goes in first because inserting the one at 5
    // would shift it: 20240229 becomes 202402-29 and then 2024-02-29.
    const std::string date = typedColumnOf(column('D', 8), TSqlDialect::one).value;
    EXPECT_TRUE(date.starts_with("case when trim(X) similar to '")) << date;
    EXPECT_TRUE(date.ends_with("' and substring(trim(X) from 1 for 4) <> '0000' then cast(overlay(overlay(trim(X) "
                               "placing '-' from 7 for 0) placing '-' from 5 for 0) as timestamp) end"))
        << date;
}

// The patterns of an expression's SIMILAR TOs in order, as std::regex: the patterns use only classes,
// groups, alternatives and counts, which mean the same there, and ".", which SIMILAR TO takes literally.
std::vector<std::regex> patternsOf(const std::string& value)
{
    std::vector<std::regex> patterns;
    const std::string start = "similar to '";
    // Goes on one character behind the last find, so repeated SIMILAR TOs come out in the order
    // the case tries them.
    for (std::size_t at = value.find(start); at != std::string::npos; at = value.find(start, at + 1)) {
        const std::size_t from = at + start.size();
        // Takes the text up to the next quote, so it suits patterns written as one literal. One
        // joined from ascii_char pieces would be cut at its first piece.
        const std::string pattern = value.substr(from, value.find('\'', from) - from);
        // A bare point would match any character in std::regex, so each is escaped to keep the
        // literal meaning it has in SQL.
        patterns.emplace_back(std::regex_replace(pattern, std::regex("\\."), "\\."));
    }
    return patterns;
}

// The value must contain at least one SIMILAR TO, because front() on an empty list is undefined.
std::regex patternOf(const std::string& value)
{
    return patternsOf(value).front();
}

TEST(TypedColumns, DatePatternAcceptsExactlyTheCalendarDates)
{
    const std::regex pattern = patternOf(typedColumnOf(column('D', 8), TSqlDialect::three).value);
    int checked = 0;
    // The years cover the leap rule from its several sides: 1996 and 2024 are leap years, 1700,
    // 1900 and 2100 are not, and 1600, 2000 and 2400 are leap again. Years 1 and 9999 are the ends
    // of the range.
    for (int year : {1, 4, 100, 1600, 1700, 1800, 1900, 1996, 2000, 2023, 2024, 2100, 2400, 9996, 9999}) {
        // Month and day run one step past both ends, from 0 to 13 and from 0 to 32, so impossible
        // values are tried as well as real ones.
        for (unsigned month = 0; month <= 13; ++month) {
            for (unsigned day = 0; day <= 32; ++day) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d%02u%02u", year, month, day);
                // std::chrono supplies the expected answer independently of the pattern: ok()
                // knows the length of each month and the leap years, so 19000229 must be refused
                // and 20000229 accepted.
                const bool real = month >= 1 && month <= 12 && day >= 1
                    && std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                                   std::chrono::day(day))
                           .ok();
                // regex_match has to cover the whole text, as SIMILAR TO does; a search would
                // accept a date inside longer text.
                EXPECT_EQ(std::regex_match(text, pattern), real) << text;
                ++checked;
            }
        }
    }
    // Proves the loops ran in full: 15 years, 14 months and 33 days make 6930 texts.
    EXPECT_EQ(checked, 15 * 14 * 33);
    // Wrong lengths, separators and blanks, none of which the loops above can produce, along with
    // a few impossible dates.
    for (const char* text : {"00000000", "20230230", "2023-1-31", "2023013", "202301311", "        ", "19000229"})
        EXPECT_FALSE(std::regex_match(text, pattern)) << text;
    // Year 0000 passes the pattern (0000 is a multiple of 400); the expression rules it out apart.
    EXPECT_TRUE(std::regex_match("00000229", pattern));
}

TEST(TypedColumns, NumberPatternsTakeNumbersThatFitAndNothingElse)
{
    // Which of the expression's patterns take the text: the plain number's, or the exponent form's.
    enum TTaken { none, plain, exponent };
    struct TCase {
        TTableColumn column;
        const char* text;
        TTaken taken;
    };
    // N(8,2) becomes numeric(10,2), which leaves 8 digits before the point: 0012345678 passes
    // because its leading zeros do not count, and 0123456789 has nine that do. N(4) has no such
    // limit in its pattern. F(20,3) becomes double precision, whose single pattern includes the
    // exponent, so 1.5E+30 counts as plain there.
    const TCase cases[] = {
        {column('N', 4), "12", plain},
        {column('N', 4), "-12", plain},
        {column('N', 4), "+7", plain},
        {column('N', 4), "0000", plain},
        {column('N', 4), "1.", plain},
        {column('N', 4), ".5", plain},
        {column('N', 4), "1.5", plain},
        {column('N', 4), "1e3", exponent},
        {column('N', 4), "", none},
        {column('N', 4), "-", none},
        {column('N', 4), ".", none},
        {column('N', 4), "1 2", none},
        {column('N', 10), "**********", none},
        {column('N', 8, 2), "1,200.00", none},
        {column('N', 8, 2), "1200.00", plain},
        {column('N', 8, 2), "-1200.5", plain},
        {column('N', 8, 2), ".5", plain},
        {column('N', 8, 2), "-.5", plain},
        {column('N', 8, 2), "12.", plain},
        {column('N', 8, 2), "0.", plain},
        {column('N', 8, 2), "-0", plain},
        {column('N', 8, 2), ".", none},
        {column('N', 8, 2), "123456", plain},
        // Eight digits without a point fill the width: numeric(10,2) holds them.
        {column('N', 8, 2), "12345678", plain},
        {column('N', 8, 2), "123456789", none},
        {column('N', 8, 2), "00123456.5", plain},
        {column('N', 8, 2), "0012345678", plain},
        {column('N', 8, 2), "0123456789", none},
        {column('N', 8, 2), "1.2.3", none},
        {column('N', 8, 2), "1e5", exponent},
        {column('N', 8, 2), "1.3945052E+02", exponent},
        {column('N', 8, 2), "1.010474e+001", exponent},
        {column('N', 8, 2), "-.5E-99", exponent},
        {column('N', 8, 2), "5.e0", exponent},
        {column('N', 8, 2), "1e100", none},
        {column('N', 8, 2), "1e-400", none},
        {column('N', 8, 2), "1e", none},
        {column('N', 8, 2), "e5", none},
        {column('N', 8, 2), "1e+", none},
        {column('N', 8, 2), "12,5", none},
        {column('N', 18, 2), "00000000000000000x", none},
        {column('N', 18, 2), "0000000000000000.5", plain},
        {column('F', 20, 3), "-123456789012345.5", plain},
        {column('F', 20, 3), "1.5E+300", none},
        {column('F', 20, 3), "1.5E+30", plain},
        {column('F', 20, 3), "1,5", none},
        {column('F', 20, 3), "?", none},
    };
    for (const auto& c : cases) {
        const std::string value = typedColumnOf(c.column, TSqlDialect::three).value;
        const std::vector<std::regex> patterns = patternsOf(value);
        // Stops at the first pattern that matches, as the SQL case does. The result names only the
        // branch taken: the limit on the size of an exponent number is a separate comparison in
        // the expression, which is not run here.
        TTaken taken = none;
        for (std::size_t i = 0; i < patterns.size() && taken == none; ++i)
            if (std::regex_match(c.text, patterns[i])) taken = i == 0 ? plain : exponent;
        EXPECT_EQ(taken, c.taken) << "\"" << c.text << "\" in " << value;
    }
}

// The flag column takes its name from the caller, while the expression reads isDelete, the raw
// table's column. Dialect 3 can use the comparison itself as a boolean; dialect 1 needs the case
// to turn it into 1 or 0.
TEST(TypedColumns, DeletionFlagAndKindNames)
{
    EXPECT_EQ(deletionFlagColumn("is_deleted", TSqlDialect::three).declaration, "boolean");
    EXPECT_EQ(deletionFlagColumn("is_deleted", TSqlDialect::three).value, "isDelete = '*'");
    EXPECT_EQ(deletionFlagColumn("gone", TSqlDialect::one).declaration, "smallint");
    EXPECT_EQ(deletionFlagColumn("gone", TSqlDialect::one).value, "case when isDelete = '*' then 1 else 0 end");
    EXPECT_EQ(deletionFlagColumn("gone", TSqlDialect::one).name, "gone");
    EXPECT_EQ(typedKindName(TTypedKind::doublePrecision), "double precision");
    // The kind called character is shown as char, the word its declarations use, so names for
    // display cannot be taken from the enumerators.
    EXPECT_EQ(typedKindName(TTypedKind::character), "char");
}

}  // namespace
}  // namespace dbf2ext
