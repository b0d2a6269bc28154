/*
 * Checks how the field names of a table become column names that Firebird accepts. The bytes are
 * first given a coding, then turned into a legal identifier or kept in their original spelling for
 * a delimited one, and at last clashes among them and with names already taken are settled by
 * number. The tests take these steps one by one with plain strings, so a failure points to the
 * step that broke.
 */
#include "plan/column_names.h"

#include <gtest/gtest.h>

#include "dbf_field.h"
#include "plan/reserved_words.h"

namespace dbf2ext {
namespace {

TEST(ColumnNames, LegalNamesFollowTheRulesInOrder)
{
    struct TCase {
        std::string name;
        TNameCoding coding;
        std::size_t position;
        std::string expected;
    };
    // The order shows where rules meet. An unusable character becomes an underscore, and then a
    // first character that is no letter gets an F in front: é, t, é gives _t_ and then F_t_. A
    // soft sign gives no letters at all, so a name of nothing else is treated as empty and takes
    // its position, FIELD4. The longest row would give 44 letters and is cut to 31, seven times
    // SHCH and then SHC.
    const TCase cases[] = {
        {"NAME", TNameCoding::dos866, 1, "NAME"},
        {"first_name", TNameCoding::dos866, 1, "first_name"},
        {"A$B1", TNameCoding::dos866, 1, "A$B1"},
        {"DATE", TNameCoding::dos866, 1, "DATE_"},
        {"Time", TNameCoding::dos866, 1, "Time_"},
        {"date", TNameCoding::utf8, 1, "date_"},
        {"RDB$DB_KEY", TNameCoding::dos866, 1, "RDB$DB_KEY_"},
        {"marker-col", TNameCoding::dos866, 1, "marker_col"},
        {"TWO WORDS", TNameCoding::dos866, 1, "TWO_WORDS"},
        {"A;B'C\"D", TNameCoding::dos866, 1, "A_B_C_D"},
        {"1ST", TNameCoding::dos866, 1, "F1ST"},
        {"_ID", TNameCoding::dos866, 1, "F_ID"},
        {"$X", TNameCoding::dos866, 1, "F$X"},
        {"", TNameCoding::dos866, 7, "FIELD7"},
        {"A\tB\x7F", TNameCoding::dos866, 1, "A_B_"},
        // Cyrillic in 866, 1251 and UTF-8, by ICAO Doc 9303.
        {"\x96\xA5\xAD\xA0", TNameCoding::dos866, 1, "Tsena"},
        {"\xD6\xC5\xCD\xC0", TNameCoding::win1251, 1, "TSENA"},
        {"\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0", TNameCoding::utf8, 1, "Tsena"},
        {"\x8E\xA1\xEA\xF1\xAC", TNameCoding::dos866, 1, "Obieem"},
        {"\xD9\xF3\xEA\xE0", TNameCoding::win1251, 1, "Shchuka"},
        {"\xDC\xFF", TNameCoding::win1251, 1, "ia"},
        {"\xDC", TNameCoding::win1251, 4, "FIELD4"},
        {"\xB2\xAA\xAF\xA5\xA8\xBA", TNameCoding::win1251, 1, "IIEIGEie"},
        {"\xC4\xC0\xD2\xC0", TNameCoding::win1251, 1, "DATA"},
        {"\xC3\xCE\xC4", TNameCoding::win1251, 1, "GOD"},
        {"\xE3\xEE\xE4 1", TNameCoding::win1251, 1, "god_1"},
        {"1\xE3\xEE\xE4", TNameCoding::win1251, 1, "F1god"},
        // Characters that are no letters: 866 box drawing, 1251 punctuation, UTF-8 accents, bad UTF-8.
        {"A\xB3\xC4", TNameCoding::dos866, 1, "A__"},
        {"A\x96\x97", TNameCoding::win1251, 1, "A__"},
        {"caf\xC3\xA9", TNameCoding::utf8, 1, "caf_"},
        {"\xC3\xA9t\xC3\xA9", TNameCoding::utf8, 1, "F_t_"},
        // Eleven letters that each take four give at most 31 bytes.
        {"\x99\x99\x99\x99\x99\x99\x99\x99\x99\x99\x99", TNameCoding::dos866, 1, "SHCHSHCHSHCHSHCHSHCHSHCHSHCHSHC"},
    };
    for (const auto& c : cases) {
        const std::string legal = legalColumnName(c.name, c.coding, c.position);
        EXPECT_EQ(legal, c.expected) << c.name;
        // Ties the two functions together: whatever the rules make of a name must pass the check
        // used for names in general.
        EXPECT_TRUE(isLegalIdentifier(legal)) << legal;
    }
}

TEST(ColumnNames, LegalIdentifiers)
{
    // The long name has exactly 31 characters, the most allowed; the one in the list below has 32.
    for (const char* legal : {"A", "et", "isDelete", "A1_$", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJA", "DATE_", "Binaryx"})
        EXPECT_TRUE(isLegalIdentifier(legal)) << legal;
    for (const char* illegal : {"", "1A", "_A", "$A", "A-B", "A B", "ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB", "date",
                                "Select", "USER", "admin", "\xC4\xC0\xD2\xC0"})
        EXPECT_FALSE(isLegalIdentifier(illegal)) << illegal;
}

TEST(ColumnNames, ReservedWordsWithoutRegardToCase)
{
    for (const char* word : {"DATE", "time", "Boolean", "USER", "sum", "MONTH", "year", "GROUP", "PLAN", "ADMIN",
                             "CHAR_LENGTH", "CHARACTER_LENGTH", "ADD", "YEAR", "WITHOUT", "rdb$db_key"})
        EXPECT_TRUE(isReservedWord(word)) << word;
    // Whole words count, not beginnings: DATES and CHARACTER_ are free although DATE and
    // CHARACTER_LENGTH are reserved.
    for (const char* word : {"NAME", "DATA", "TYPE", "KEY", "VALUE_", "DATES", "", "CHARACTER_"})
        EXPECT_FALSE(isReservedWord(word)) << word;
}

TEST(ColumnNames, CollisionsGetNumberedSuffixes)
{
    // Without regard to case, the first to come keeps its name. The third finds _2 taken by the
    // second and goes on to _3. NAME_2 then meets the name_2 made before it and becomes NAME_2_2,
    // so new names are compared as well as the given ones.
    std::vector<std::string> names = {"NAME", "name", "Name", "ISDELETE", "NAME_2", "X"};
    settleCollisions(names, {"isDelete"}, false);
    EXPECT_EQ(names, (std::vector<std::string>{"NAME", "name_2", "Name_3", "ISDELETE_2", "NAME_2_2", "X"}));

    // With exact comparison, Name and NAME live side by side, and so do isDelete and the taken
    // ISDELETE; the repeated Name alone gets a number.
    std::vector<std::string> exact = {"Name", "NAME", "Name", "isDelete"};
    settleCollisions(exact, {"ISDELETE"}, true);
    EXPECT_EQ(exact, (std::vector<std::string>{"Name", "NAME", "Name_2", "isDelete"}));

    std::vector<std::string> delimited = {"ISDELETE", "Name", "name", "A \"B\""};
    settleCollisions(delimited, {"isDelete", "\"Name\"", "NAME", "\"A \"\"B\"\"  \""}, true);
    EXPECT_EQ(delimited, (std::vector<std::string>{"ISDELETE_2", "Name_2", "name", "A \"B\"_2"}))
        << "a delimited name collides with an unquoted one in upper case, and with a delimited one exactly";

    // The suffix must fit into 31 characters, so the name gives up its last two: 29 letters and
    // _2.
    const std::string longest(31, 'A');
    std::vector<std::string> long_ = {longest, longest};
    settleCollisions(long_, {}, false);
    EXPECT_EQ(long_[1], std::string(29, 'A') + "_2");
}

TEST(ColumnNames, FirebirdTellsNamesApartByTheirKeys)
{
    // An unquoted name is stored in upper case. A quoted one keeps its case, with doubled quotes
    // made single and trailing blanks dropped, so "NAME" in quotes and a plain name have the same
    // key.
    const std::pair<std::string, std::string> cases[] = {
        {"isDelete", "ISDELETE"},       {"Name_2", "NAME_2"}, {"\"Name\"", "Name"}, {"\"NAME\"", "NAME"},
        {"\"A \"\"B\"\"\"", "A \"B\""}, {"\"AB  \"", "AB"},   {"\"Цена\"", "Цена"}, {"a$1", "A$1"}};
    for (const auto& [written, key] : cases) EXPECT_EQ(firebirdNameKey(written), key) << written;
}

TEST(ColumnNames, CodingOfTheNameBytes)
{
    struct TCase {
        TRecodeMode mode;
        std::uint8_t languageDriver;
        std::string name;
        TNameCoding expected;
    };
    // The recoding mode decides first, even against the header: ansiToOem means 1251 although 0x26
    // stands for 866. Next comes the header byte. If that names nothing known, bytes that form
    // valid UTF-8 are taken as UTF-8 and all else as 866, so the check has to be strict about
    // malformed sequences.
    const TCase cases[] = {
        {TRecodeMode::ansiToOem, 0x26, "\xD0\xA6", TNameCoding::win1251},
        {TRecodeMode::oemToAnsi, 0xC9, "\xD0\xA6", TNameCoding::dos866},
        {TRecodeMode::none, 0x26, "\xD0\xA6", TNameCoding::dos866},
        {TRecodeMode::none, 0x65, "X", TNameCoding::dos866},
        {TRecodeMode::none, 0xC9, "\xD0\xA6", TNameCoding::win1251},
        {TRecodeMode::none, 0x00, "\xD0\xA6", TNameCoding::utf8},
        {TRecodeMode::none, 0x57, "ABC", TNameCoding::utf8},
        {TRecodeMode::none, 0x00, "\x96\xA5\xAD\xA0", TNameCoding::dos866},
        {TRecodeMode::none, 0x00, "\xC0\x80", TNameCoding::dos866},      // overlong
        {TRecodeMode::none, 0x00, "\xED\xA0\x80", TNameCoding::dos866},  // a surrogate
        {TRecodeMode::none, 0x00, "\xD0", TNameCoding::dos866},          // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(nameCodingOf(c.mode, c.languageDriver, c.name), c.expected) << c.name;
}

TEST(ColumnNames, StoredNamesAndTheirSpelling)
{
    // Trailing blanks are padding and go; a blank inside the name is part of it.
    EXPECT_EQ(storedFieldName(test::makeField("NAME  ", 'C', 1)), "NAME");
    EXPECT_EQ(storedFieldName(test::makeField("  ", 'C', 1)), "");
    EXPECT_EQ(storedFieldName(test::makeField("A B", 'C', 1)), "A B");

    EXPECT_EQ(originalSpelling("Date", TNameCoding::dos866, 1), "Date");
    EXPECT_EQ(originalSpelling("\x96\xA5\xAD\xA0", TNameCoding::dos866, 1), "Цена");
    // A control character cannot stay in the name, but a quote can, because it is doubled when the
    // name is delimited.
    EXPECT_EQ(originalSpelling("A\x01\"B", TNameCoding::win1251, 1), "A_\"B");
    EXPECT_EQ(originalSpelling("", TNameCoding::win1251, 3), "FIELD3");
    // The letters take two bytes each, so a limit of 31 bytes would split the sixteenth; the cut
    // steps back to 30 bytes, 15 whole letters.
    EXPECT_EQ(originalSpelling("\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0"
                               "\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9\xD0\xA9",
                               TNameCoding::utf8, 1)
                  .size(),
              30u)
        << "cut at a character's start";
    EXPECT_EQ(delimitedIdentifier("A\"B"), "\"A\"\"B\"");
    // Unlike originalSpelling, this keeps the control character. A broken UTF-8 sequence becomes
    // the replacement character U+FFFD.
    EXPECT_EQ(readableName("\x96\xA5\xAD\xA0\x01", TNameCoding::dos866), "Цена\x01");
    EXPECT_EQ(readableName("\xD0", TNameCoding::utf8), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace dbf2ext
