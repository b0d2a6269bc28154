/*
 * These tests feed planTableColumns a header, a field list, a recode mode and script options, then
 * check the column plan it returns. A plan either carries a refusal message, or columns with
 * names, offsets and character sets, along with notes on renamed, dropped, oversized and filler
 * columns. headerWithDriver and test::makeField build the input, while namesOf and setsOf flatten
 * a plan into string lists that compare in one line. The record length in header bytes 10 and 11
 * matters just to the tests that write it: it decides whether filler columns follow the fields or
 * the plan is refused.
 */
#include "plan/table_columns.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dbf_field.h"
#include "messages.h"
#include "note_texts.h"
#include "plan/column_names.h"

namespace dbf2ext {
namespace {

// Writes just byte 0 and the language driver at byte 29, from which the automatic charset rule
// picks a character set. The record length in bytes 10 and 11 is left alone, so a test about
// fillers has to set it on the returned header.
TDbfHeader headerWithDriver(std::uint8_t languageDriver)
{
    TDbfHeader header;
    header.bytes[0] = std::byte{3};
    header.bytes[29] = std::byte{languageDriver};
    return header;
}

std::vector<std::string> namesOf(const TColumnPlan& plan)
{
    std::vector<std::string> names;
    for (const TTableColumn& column : plan.columns) names.push_back(column.name);
    return names;
}

// The deletion flag's set goes in front, so the result is one longer than plan.columns, and entry
// i + 1 belongs to column i. The expected lists below follow the same order.
std::vector<std::string> setsOf(const TColumnPlan& plan)
{
    std::vector<std::string> sets{plan.deletionFlagCharacterSet};
    for (const TTableColumn& column : plan.columns) sets.push_back(column.characterSet);
    return sets;
}

// Each field brings one difficulty: DATE is a reserved word, EMPTY has no bytes, date equals DATE
// when case is ignored, and the last name is Цена in the bytes of code page 866. That last name
// reads correctly only with a language driver of that code page, such as 0x26.
const TDbfFieldList kFields = {test::makeField("NAME", 'C', 10), test::makeField("DATE", 'D', 8),
                               test::makeField("EMPTY", 'C', 0), test::makeField("date", 'N', 3),
                               test::makeField("\x96\xA5\xAD\xA0", 'C', 5)};

TEST(TableColumns, LegalNamesOffsetsAndNotes)
{
    const TColumnPlan plan = planTableColumns(headerWithDriver(0x26), kFields, TRecodeMode::none, {});
    EXPECT_EQ(plan.tableName, "et");
    EXPECT_EQ(plan.refusal, nullptr);
    // The reserved DATE gains an underscore. The same step makes date_ of date, which equals DATE_
    // without regard to case, so _2 is added and date__2 results. Цена is transliterated to Latin
    // letters, and EMPTY has no column.
    EXPECT_EQ(namesOf(plan), (std::vector<std::string>{"NAME", "DATE_", "date__2", "Tsena"}));
    // Stops the test here on a wrong count, because the lines below index the columns directly.
    ASSERT_EQ(plan.columns.size(), 4u);
    // Offsets count from the start of the record, where byte 0 is the deletion flag. The first
    // field thus begins at 1, the second at 1 + 10 = 11, and the next column at 11 + 8 = 19.
    EXPECT_EQ(plan.columns[0].offset, 1);
    EXPECT_EQ(plan.columns[1].offset, 11);
    EXPECT_EQ(plan.columns[2].offset, 19) << "the field of length 0 takes no byte";
    EXPECT_EQ(plan.columns[3].offset, 22);
    // Field numbers count the fields of the file, including the one left out, so the column at
    // index 2 is still field 4. Using the column index as a field number would be off by one after
    // EMPTY.
    EXPECT_EQ(plan.columns[2].fieldNumber, 4u);
    EXPECT_EQ(plan.columns[3].field.length(), 5);
    EXPECT_EQ(
        test::textsOf(plan.renames),
        (std::vector<std::string>{"field 2 \"DATE\" becomes column DATE_", "field 4 \"date\" becomes column date__2",
                                  "field 5 \"Цена\" becomes column Tsena"}));
    EXPECT_EQ(test::textsOf(plan.warnings),
              std::vector<std::string>{"field 3 \"EMPTY\" has length 0 and is left out of the script"});
    // The notes carry their parts separately from the text: the kind, the field's number, its
    // decoded original name and the new column name. The text and these parts must agree.
    EXPECT_EQ(plan.renames[2].kind, TRunNote::TKind::renamed);
    EXPECT_EQ(plan.renames[2].fieldNumber, 5u);
    EXPECT_EQ(plan.renames[2].fieldName, "Цена");
    EXPECT_EQ(plan.renames[2].name, "Tsena");
    EXPECT_EQ(plan.warnings[0].kind, TRunNote::TKind::leftOut);
    EXPECT_EQ(plan.warnings[0].fieldNumber, 3u);
    EXPECT_EQ(plan.warnings[0].fieldName, "EMPTY");
}

// The set has to describe the bytes as they stand after recoding, not as the file held them. Only
// the two C columns hold text here; the deletion flag, the date and the number stay NONE whenever
// sets are declared.
TEST(TableColumns, CharacterSetsFollowTheBytesWritten)
{
    struct TCase {
        std::uint8_t languageDriver;
        TRecodeMode mode;
        TCharsetRule rule;
        std::string name;
        std::vector<std::string> expected;  // isDelete, then the four columns
    };
    // With 0x26 the plan says DOS866, but oemToAnsi turns the written bytes into WIN1251, so the
    // set changes with them. Driver 0x57 leads to NONE. A rule of none or named overrides what the
    // driver says, and omit leaves each set empty, which differs from the word NONE.
    const TCase cases[] = {
        {0x26, TRecodeMode::none, TCharsetRule::automatic, "", {"NONE", "DOS866", "NONE", "NONE", "DOS866"}},
        {0x65, TRecodeMode::none, TCharsetRule::automatic, "", {"NONE", "DOS866", "NONE", "NONE", "DOS866"}},
        {0xC9, TRecodeMode::none, TCharsetRule::automatic, "", {"NONE", "WIN1251", "NONE", "NONE", "WIN1251"}},
        {0x57, TRecodeMode::none, TCharsetRule::automatic, "", {"NONE", "NONE", "NONE", "NONE", "NONE"}},
        {0x26, TRecodeMode::ansiToOem, TCharsetRule::automatic, "", {"NONE", "DOS866", "NONE", "NONE", "DOS866"}},
        {0x26, TRecodeMode::oemToAnsi, TCharsetRule::automatic, "", {"NONE", "WIN1251", "NONE", "NONE", "WIN1251"}},
        {0xC9, TRecodeMode::ansiToOem, TCharsetRule::none, "", {"NONE", "NONE", "NONE", "NONE", "NONE"}},
        {0xC9, TRecodeMode::none, TCharsetRule::omit, "", {"", "", "", "", ""}},
        {0x00, TRecodeMode::none, TCharsetRule::named, "KOI8R", {"NONE", "KOI8R", "NONE", "NONE", "KOI8R"}},
    };
    for (const auto& c : cases) {
        TScriptOptions options;
        options.charset = c.rule;
        options.charsetName = c.name;
        // The unary plus in the failure message widens the uint8_t to int, so that the driver
        // prints as a number and not as a character.
        EXPECT_EQ(setsOf(planTableColumns(headerWithDriver(c.languageDriver), kFields, c.mode, options)), c.expected)
            << +c.languageDriver << " " << static_cast<int>(c.mode) << " " << static_cast<int>(c.rule);
    }
}

// Contrasts the two rules that avoid legalising names: quote accepts reserved and Cyrillic names
// by quoting them, while keep refuses the whole plan as soon as one name cannot stand unquoted.
TEST(TableColumns, QuotedAndKeptNames)
{
    TScriptOptions options;
    options.names = TNameRule::quote;
    options.tableName = "people";
    const TColumnPlan quoted = planTableColumns(headerWithDriver(0x26), kFields, TRecodeMode::none, options);
    EXPECT_EQ(quoted.tableName, "people");
    // Quoted names are compared with their case, so "DATE" and "date" are two different columns
    // and need no suffix. EMPTY is still dropped, since a field without bytes cannot be a column
    // under this rule either.
    EXPECT_EQ(namesOf(quoted), (std::vector<std::string>{"\"NAME\"", "\"DATE\"", "\"date\"", "\"Цена\""}));
    EXPECT_TRUE(quoted.renames.empty());

    // The same options object goes on with another rule, so the table name people stays set for
    // the plans below.
    options.names = TNameRule::keep;
    const TColumnPlan kept = planTableColumns(headerWithDriver(0x26), kFields, TRecodeMode::none, options);
    EXPECT_STREQ(kept.refusal, messages::kBadFieldName) << "DATE is a reserved word, and Цена no identifier";

    // A single bad name is enough: the hyphen cannot be part of an unquoted identifier.
    const TColumnPlan refused =
        planTableColumns(headerWithDriver(0x26), {test::makeField("marker-col", 'C', 1)}, TRecodeMode::none, options);
    EXPECT_STREQ(refused.refusal, messages::kBadFieldName);
}

// An accepted name starts with a Latin letter and goes on with letters, digits, _ or $, so X1 and
// A$B pass while 1ST, _X and $X do not. It must also not be reserved, must not equal another
// field's name when case is ignored, and must not equal isDelete, the script's own deletion flag
// column. isDelete2 passes because the whole name is compared, not its beginning.
TEST(TableColumns, KeptNamesAreRefusedWhereFirebirdWouldRejectThem)
{
    // Each list of field names, and whether --names keep takes them.
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"NAME"}, true},
        {{"first_name"}, true},
        {{"A$B"}, true},
        {{"X1"}, true},
        {{"ABCDEFGHIJK"}, true},
        {{"NAME", "QTY", "name2"}, true},
        {{"isDelete2", "is_deleted", "FILLER"}, true},
        {{""}, false},
        {{"   "}, false},
        {{"TWO WORDS"}, false},
        {{"A B"}, false},
        {{"\xC8\xCC\xDF"}, false},
        {{"\xD0\x98\xD0\xBC"}, false},
        {{"DATE"}, false},
        {{"select"}, false},
        {{"1ST"}, false},
        {{"_X"}, false},
        {{"$X"}, false},
        {{"ISDELETE"}, false},
        {{"isdelete"}, false},
        {{"NAME", "name"}, false},
        {{"QTY", "NAME", "Name"}, false},
        {{"A;B"}, false},
        {{"A'B"}, false},
        {{"A\"B"}, false},
        {{"A-B"}, false},
        {{"A.B"}, false},
        {{"A\x01"}, false},
        {{"A\x7F"}, false},
    };
    TScriptOptions options;
    options.names = TNameRule::keep;
    for (const auto& [names, taken] : cases) {
        TDbfFieldList fields;
        // The fields are alike in type and length, so only their names can decide the outcome.
        for (const std::string& name : names) fields.push_back(test::makeField(name, 'C', 1));
        const TColumnPlan plan = planTableColumns(headerWithDriver(0xC9), fields, TRecodeMode::none, options);
        const std::string what = testing::PrintToString(names);
        if (!taken) {
            EXPECT_STREQ(plan.refusal, messages::kBadFieldName) << what;
            // For a refused plan only the message is checked; its columns and renames are not
            // looked at.
            continue;
        }
        EXPECT_EQ(plan.refusal, nullptr) << what;
        // Keeping means the spelling is unchanged too: first_name and name2 must come out in lower
        // case, with no rename note.
        EXPECT_EQ(namesOf(plan), names) << what;
        EXPECT_TRUE(plan.renames.empty()) << what;
    }
}

// The names must differ from one another as Firebird compares them, and also from the deletion
// flag and the fillers, which the plan adds itself.
TEST(TableColumns, NamesAreDistinctAsFirebirdComparesThemUnderEveryRule)
{
    // Records of 1 + 5 bytes and 2 more: a filler follows the fields.
    const TDbfFieldList fields = {test::makeField("ISDELETE", 'C', 1), test::makeField("isDelete", 'C', 1),
                                  test::makeField("FILLER", 'C', 1), test::makeField("Name", 'C', 1),
                                  test::makeField("NAME", 'C', 1)};
    TDbfHeader header = headerWithDriver(0xC9);
    // A record length of 8 against 1 + 5 = 6 declared bytes leaves 2 bytes over, which brings a
    // filler column into the contest for names.
    header.bytes[10] = std::byte{8};
    // Unquoted, both ISDELETE and isDelete meet the deletion flag column, so they take _2 and _3
    // in turn. Quoted, "ISDELETE" still equals the unquoted isDelete, which Firebird folds to
    // upper case, but "isDelete" differs from it and stays. The filler is written without quotes
    // under both rules, so it collides with FILLER either way and becomes filler_2.
    const std::pair<TNameRule, std::vector<std::string>> cases[] = {
        {TNameRule::legal, {"ISDELETE_2", "isDelete_3", "FILLER", "Name", "NAME_2", "filler_2"}},
        {TNameRule::quote, {"\"ISDELETE_2\"", "\"isDelete\"", "\"FILLER\"", "\"Name\"", "\"NAME\"", "filler_2"}},
    };
    for (const auto& [rule, expected] : cases) {
        TScriptOptions options;
        options.names = rule;
        const TColumnPlan plan = planTableColumns(header, fields, TRecodeMode::none, options);
        EXPECT_EQ(namesOf(plan), expected) << static_cast<int>(rule);
        // Starts with the key of the deletion flag column, which the plan does not list among its
        // columns. Each name is looked up before its own key is added, so a count of 0 means it
        // differs from the flag and from the names before it.
        std::vector<std::string> keys{"ISDELETE"};
        for (const std::string& name : namesOf(plan)) {
            EXPECT_EQ(std::count(keys.begin(), keys.end(), firebirdNameKey(name)), 0) << name;
            keys.push_back(firebirdNameKey(name));
        }
    }
    TScriptOptions keep;
    keep.names = TNameRule::keep;
    // Under keep the field names may not change, but the filler's name may: it gets a suffix where
    // a field already uses FILLER, and the plan is not refused.
    const TColumnPlan kept = planTableColumns(
        header, {test::makeField("FILLER", 'C', 2), test::makeField("QTY", 'N', 3)}, TRecodeMode::none, keep);
    EXPECT_EQ(namesOf(kept), (std::vector<std::string>{"FILLER", "QTY", "filler_2"}));
}

// Bytes that are not text must not be given a text character set, or Firebird would treat them as
// characters of it. They are declared OCTETS when sets are chosen automatically or by name.
TEST(TableColumns, BinaryFieldsKeepTheirBytesUnderEveryRule)
{
    const auto visualFoxPro = [](TDbfField field, std::uint8_t flags) {
        field.visualFoxPro = true;
        // Byte 18 holds the field's flags. The value 0x04 marks RAW as binary, while 0x02 on NAME
        // does not, so NAME keeps its text set.
        field.bytes[18] = std::byte{flags};
        return field;
    };
    const TDbfFieldList fields = {
        visualFoxPro(test::makeField("NAME", 'C', 10), 0x02), visualFoxPro(test::makeField("RAW", 'C', 4), 0x04),
        visualFoxPro(test::makeField("QTY", 'I', 4), 0), visualFoxPro(test::makeField("NOTE", 'M', 4), 0),
        visualFoxPro(test::makeField("SUM", 'N', 5), 0)};
    struct TCase {
        TCharsetRule rule;
        std::vector<std::string> expected;  // isDelete, then the five columns
    };
    // A named set replaces WIN1251 on NAME but not OCTETS on the binary columns. The rules none
    // and omit apply to the binary columns as well.
    const TCase cases[] = {
        {TCharsetRule::automatic, {"NONE", "WIN1251", "OCTETS", "OCTETS", "OCTETS", "NONE"}},
        {TCharsetRule::named, {"NONE", "KOI8R", "OCTETS", "OCTETS", "OCTETS", "NONE"}},
        {TCharsetRule::none, {"NONE", "NONE", "NONE", "NONE", "NONE", "NONE"}},
        {TCharsetRule::omit, {"", "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        TScriptOptions options;
        options.charset = c.rule;
        options.charsetName = "KOI8R";
        EXPECT_EQ(setsOf(planTableColumns(headerWithDriver(0xC9), fields, TRecodeMode::none, options)), c.expected)
            << static_cast<int>(c.rule);
    }
}

TEST(TableColumns, AFieldLongerThanFirebirdsLongestCharIsWarnedAbout)
{
    // The limit itself, the first length beyond it, and one further off. The length is split into
    // a low and a high byte: 40000 is 0x9C40, so 0x40 goes to the width and 0x9C to the decimals.
    for (const int length : {32767, 32768, 40000}) {
        TDbfField field = test::makeField("NOTE", 'C', static_cast<std::uint8_t>(length & 0xFF),
                                          static_cast<std::uint8_t>(length >> 8));
        // Without this mark the second byte would count as decimals, and the field would be at
        // most 255 bytes long.
        field.longCharacter = true;
        const TColumnPlan plan = planTableColumns(headerWithDriver(0), {field}, TRecodeMode::none, {});
        if (length == 32767) {
            EXPECT_TRUE(plan.warnings.empty());
            continue;
        }
        ASSERT_EQ(plan.warnings.size(), 1u) << length;
        EXPECT_EQ(plan.warnings[0].kind, TRunNote::TKind::columnTooLong);
        EXPECT_EQ(plan.warnings[0].bytes, length);
        EXPECT_EQ(plan.warnings[0].text,
                  "field 1 \"NOTE\" takes " + std::to_string(length)
                      + " bytes, more than the 32767 of Firebird's longest char: the "
                        "script will not load");
    }
}

TEST(TableColumns, RowsFirebirdCannotHoldAreWarnedAbout)
{
    // 256 fields of 255 bytes and isDelete: 65281 bytes and 36 bytes of null flags for 258 columns.
    TDbfFieldList fields(256, test::makeField("F", 'C', 255));
    for (const int last : {218, 219}) {
        TDbfFieldList withLast = fields;
        withLast.push_back(test::makeField("L", 'C', static_cast<std::uint8_t>(last)));
        const TColumnPlan plan = planTableColumns(headerWithDriver(0), withLast, TRecodeMode::none, {});
        // The fixed part is 65281 + 36 = 65317 bytes. A last field of 218 brings the row to
        // exactly 65535, which still fits, and 219 brings it to 65536, which earns the one
        // warning. The repeated name F does not disturb the count, because renames are kept in a
        // list of their own.
        EXPECT_EQ(firebirdRecordSize(plan), 65535 - 218 + last);
        EXPECT_EQ(plan.warnings.size(), last == 219 ? 1u : 0u);
    }
    // With no fields there remain one byte for isDelete and 4 bytes of null flags.
    EXPECT_EQ(firebirdRecordSize(planTableColumns(headerWithDriver(0), {}, TRecodeMode::none, {})), 5);
}

// The header's record length is checked against the sum of the fields plus the deletion flag.
// Spare bytes must be declared as fillers, or the rows of the data file would no longer line up
// with the table; a record shorter than its fields cannot be described at all.
TEST(TableColumns, RecordLengthBeyondTheFieldsGetsFillersAndBelowThemIsRefused)
{
    // Fields of 2 and 3 bytes: records of 1 + 5 = 6 bytes.
    const TDbfFieldList fields = {test::makeField("A", 'C', 2), test::makeField("B", 'N', 3)};
    struct TFiller {
        std::string name;
        std::int64_t offset;
        std::int64_t length;
        std::string characterSet;
    };
    struct TCase {
        std::uint16_t recordLength;
        TCharsetRule rule;
        TDbfFieldList fields;
        std::vector<TFiller> fillers;
        bool refused = false;
    };
    const TDbfFieldList withFiller = {fields[0], fields[1], test::makeField("FILLER", 'C', 1)};
    // A length of 0 is taken as not given, so it brings neither filler nor refusal. For 65535 the
    // spare 65529 bytes exceed the longest char, so they split into 32767 and 32762, the second at
    // 6 + 32767 = 32773. With FILLER among the fields they end at byte 7, and the 2 spare bytes go
    // to filler_2.
    const TCase cases[] = {
        {6, TCharsetRule::automatic, fields, {}},
        {0, TCharsetRule::automatic, fields, {}},
        {8, TCharsetRule::automatic, fields, {{"filler", 6, 2, "OCTETS"}}},
        {8, TCharsetRule::named, fields, {{"filler", 6, 2, "OCTETS"}}},
        {8, TCharsetRule::none, fields, {{"filler", 6, 2, "NONE"}}},
        {8, TCharsetRule::omit, fields, {{"filler", 6, 2, ""}}},
        {9, TCharsetRule::automatic, withFiller, {{"filler_2", 7, 2, "OCTETS"}}},
        {65535,
         TCharsetRule::automatic,
         fields,
         {{"filler", 6, 32767, "OCTETS"}, {"filler_2", 32773, 32762, "OCTETS"}}},
        {5, TCharsetRule::automatic, fields, {}, true},
        {1, TCharsetRule::automatic, fields, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordLength << " bytes, rule " << static_cast<int>(c.rule));
        TDbfHeader header = headerWithDriver(0xC9);
        // The record length is stored low byte first, in bytes 10 and 11.
        header.bytes[10] = std::byte(c.recordLength & 0xFF);
        header.bytes[11] = std::byte(c.recordLength >> 8);
        TScriptOptions options;
        options.charset = c.rule;
        // Set for every case, so the named rule shows that a filler stays OCTETS even when the
        // text columns take this set.
        options.charsetName = "WIN1252";
        const TColumnPlan plan = planTableColumns(header, c.fields, TRecodeMode::none, options);
        if (c.refused) {
            EXPECT_STREQ(plan.refusal, messages::kRecordShorterThanFields);
            continue;
        }
        ASSERT_EQ(plan.refusal, nullptr);
        ASSERT_EQ(plan.columns.size(), c.fields.size() + c.fillers.size());
        // Starts at 1 for the deletion flag, which is part of the record but not of plan.columns.
        std::int64_t declared = 1;
        for (const TTableColumn& column : plan.columns) declared += column.length();
        EXPECT_EQ(declared, c.recordLength == 0 ? 6 : c.recordLength) << "every byte of a record is declared";
        for (std::size_t i = 0; i < c.fillers.size(); ++i) {
            const TTableColumn& filler = plan.columns[c.fields.size() + i];
            EXPECT_TRUE(filler.isFiller());
            EXPECT_EQ(filler.name, c.fillers[i].name);
            EXPECT_EQ(filler.offset, c.fillers[i].offset);
            EXPECT_EQ(filler.length(), c.fillers[i].length);
            EXPECT_EQ(filler.characterSet, c.fillers[i].characterSet);
        }
        // The note is sought by its kind because other warnings may stand beside it: the longest
        // record here also exceeds Firebird's row limit once the null flags are added.
        const auto told = std::find_if(plan.warnings.begin(), plan.warnings.end(),
                                       [](const TRunNote& note) { return note.kind == TRunNote::TKind::filler; });
        ASSERT_EQ(told != plan.warnings.end(), !c.fillers.empty());
        if (told == plan.warnings.end()) continue;
        EXPECT_TRUE(told->text.starts_with("a record holds ")) << told->text;
        // One note covers however many fillers there are: it names the first and gives their bytes
        // together, 65529 for the two fillers of the longest record.
        EXPECT_EQ(told->name, c.fillers.front().name);
        std::int64_t fillerBytes = 0;
        for (const TFiller& filler : c.fillers) fillerBytes += filler.length;
        EXPECT_EQ(told->bytes, fillerBytes);
    }
}

}  // namespace
}  // namespace dbf2ext
