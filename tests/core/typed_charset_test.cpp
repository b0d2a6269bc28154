/*
 * These tests cover what happens when the typed script declares text in another character set than
 * its bytes have. transliterableCondition writes the SQL test a value must pass, inCharacterSet
 * wraps it around a typed column's value, and typedScriptOf puts the result into a script that
 * also counts the values left null. Conversions that cannot fail must produce no test at all. Memo
 * columns and the longest varchar follow rules of their own.
 */
#include "scripts/typed_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf_field.h"
#include "scripts/typed_script_writer.h"

namespace dbf2ext {
namespace {

// Both the column and its source field are called NAME, so that name appears in the SQL expected
// below. The column begins at offset 1, behind the deletion flag.
TTableColumn textColumn(const std::string& characterSet, std::uint8_t width = 20)
{
    return {"NAME", characterSet, test::makeField("NAME", 'C', width), 1, 1, 0, "NAME"};
}

// The ranges of bytes a pattern leaves out, as "ascii_char(a) || '-' || ascii_char(b)" pieces.
std::string rangesOf(const std::vector<std::pair<int, int>>& ranges)
{
    // For the ranges 176 to 223 and 249 to 249 this gives '[^' || ascii_char(176) || '-' ||
    // ascii_char(223) || ascii_char(249) || ']*'. A range of one byte is written without the dash.
    // The pattern matches a value that has none of these bytes.
    std::string text = "'[^'";
    for (const auto& [first, last] : ranges) {
        text += " || ascii_char(" + std::to_string(first) + ")";
        if (last != first) text += " || '-' || ascii_char(" + std::to_string(last) + ")";
    }
    return text + " || ']*'";
}

TEST(TypedCharset, OnlyValuesThatCanFailAreChecked)
{
    // The bytes each code page has and the other lacks are Python's codecs' (cp866, cp1251).
    const std::string boxes = rangesOf({{176, 223}, {249, 249}, {251, 251}, {254, 254}});
    const std::string signs =
        rangesOf({{128, 159}, {163, 163}, {165, 167}, {169, 169}, {171, 174}, {177, 182}, {187, 190}});
    struct TCase {
        const char* source;
        const char* target;
        std::string pattern;  // empty: no condition
    };
    // Nothing is checked when each byte of the source has a place in the target, or when the
    // source is unknown and the target has one byte a character. From WIN1252 to DOS866 the whole
    // upper half is ruled out. NONE to UTF8 is different in kind: there the bytes must already
    // form valid UTF-8.
    const TCase cases[] = {
        {"DOS866", "UTF8", ""},
        {"WIN1251", "UTF8", ""},
        {"WIN1251", "WIN1251", ""},
        {"NONE", "WIN1251", ""},
        {"", "UTF8", ""},
        {"DOS866", "WIN1251", boxes},
        {"WIN1251", "DOS866", signs},
        {"WIN1252", "DOS866", rangesOf({{128, 255}})},
        {"NONE", "UTF8", "well-formed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        const std::string condition = transliterableCondition("NAME", 20, c.source, c.target);
        if (c.pattern.empty()) {
            EXPECT_EQ(condition, "");
        } else if (c.pattern == "well-formed") {
            // A lead byte of four (0xF4) takes 0x80 to 0x8F next, as Unicode's table of well-formed UTF-8 says.
            EXPECT_NE(condition.find("ascii_char(244) || '[' || ascii_char(128) || '-' || ascii_char(143) || ']'"),
                      std::string::npos)
                << condition;
            // A find result of 0 means the condition begins with this text. The cast to NONE lets
            // the pattern look at bytes and not at characters of the source set.
            EXPECT_EQ(condition.find("cast(NAME as varchar(20) character set NONE) similar to '('"), 0u) << condition;
        } else {
            EXPECT_EQ(condition, "cast(NAME as varchar(20) character set NONE) similar to " + c.pattern);
        }
    }
}

// Changing the set alters the declaration and the storage size in each case, but the value only
// where a byte might have no counterpart.
TEST(TypedCharset, TextColumnsTakeTheSetItsBytesAndItsCheck)
{
    const TTypedColumn typed = typedColumnOf(textColumn("NONE", 100), TSqlDialect::three);
    const TTypedColumn utf8 = inCharacterSet(typed, textColumn("NONE", 100), "UTF8");
    EXPECT_EQ(utf8.declaration, "varchar(100) character set UTF8");
    // Four bytes a character and the length word.
    EXPECT_EQ(utf8.storageBytes, 402);
    EXPECT_EQ(utf8.value.find("case when cast(NAME as varchar(100) character set NONE) similar to"), 0u);
    // The original expression stays inside the new case, so the trimming it does is kept.
    EXPECT_NE(utf8.value.find(typed.value), std::string::npos);

    const TTypedColumn fromCyrillic = inCharacterSet(typed, textColumn("WIN1251", 100), "UTF8");
    // Each byte of WIN1251 has a Unicode character, so the value needs no guard. One byte a
    // character gives 100 + 2 = 102 bytes of storage below.
    EXPECT_EQ(fromCyrillic.value, typed.value);
    EXPECT_EQ(inCharacterSet(typed, textColumn("DOS866", 100), "WIN1251").storageBytes, 102);
}

TEST(TypedCharset, ScriptDeclaresTheSetAndCountsWhatIsLeftNull)
{
    TColumnPlan plan;
    plan.tableName = "et";
    plan.textCharacterSet = "DOS866";
    // The plan is put together by hand, so offsets and field numbers must be kept consistent: NAME
    // takes bytes 1 to 20, and QTY starts at 21 as field 2.
    plan.columns = {textColumn("DOS866"), {"QTY", "NONE", test::makeField("QTY", 'N', 3), 21, 2, 0, "QTY"}};
    TTypedScriptOptions options;
    options.textCharacterSet = "WIN1251";
    const TTypedScript script = typedScriptOf(plan, options);
    EXPECT_NE(script.text.find("NAME varchar(20) character set WIN1251"), std::string::npos) << script.text;
    // The count covers only rows not marked as deleted, and it negates the same condition that
    // guards the conversion.
    EXPECT_NE(script.text.find("select 'NAME' as column_name, count(*) as not_transliterated from et where isDelete "
                               "<> '*' and not (cast(NAME as varchar(20) character set NONE) similar to"),
              std::string::npos)
        << script.text;
    // Into UTF8 every byte of 866 is a character: nothing to count.
    options.textCharacterSet = "UTF8";
    EXPECT_EQ(typedScriptOf(plan, options).text.find("not_transliterated"), std::string::npos);
    // An empty choice means no conversion: the text stays in DOS866, the set the plan gives it.
    options.textCharacterSet = "";
    EXPECT_NE(typedScriptOf(plan, options).text.find("NAME varchar(20) character set DOS866"), std::string::npos);
}

TEST(TypedCharset, WarnsOfAVarcharFirebirdCannotDeclare)
{
    // A Clipper field keeps its length's high byte in the decimal count: 8191 and 8192 bytes.
    TColumnPlan plan;
    // In UTF8 a character may need 4 bytes, so 8191 characters need 32764 and fit within 32765,
    // while 8192 need 32768 and do not.
    for (const int length : {8191, 8192}) {
        TTableColumn column = textColumn("WIN1251");
        column.field.bytes[16] = std::byte(length & 0xFF);
        column.field.bytes[17] = std::byte(length >> 8);
        column.field.longCharacter = true;
        // Taken before the column is added, so the numbers run 1, 2 and the warning must name
        // field 2.
        column.fieldNumber = plan.columns.size() + 1;
        plan.columns.push_back(column);
    }
    const TRunNotes notes = typedCharsetWarnings(plan, "UTF8");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].kind, TRunNote::TKind::typedColumnTooLong);
    EXPECT_EQ(notes[0].fieldNumber, 2u);
    EXPECT_EQ(notes[0].bytes, 32768);
    EXPECT_EQ(notes[0].text,
              "field 2 \"NAME\" becomes varchar(8192) in UTF8, up to 32768 bytes, more than the 32765 of Firebird's "
              "longest varchar: the typed script will not load");
    // At one byte a character the same columns are far below the limit.
    EXPECT_TRUE(typedCharsetWarnings(plan, "WIN1251").empty());
}

// A memo changes its set only when the conversion cannot fail. NONE to UTF8 and DOS866 to WIN1251
// can, so those memos keep the declaration they came with.
TEST(TypedCharset, OnlyMemosThatAlwaysTransliterateChangeTheirSet)
{
    struct TCase {
        const char* source;
        const char* target;
        const char* declaration;
    };
    const TCase cases[] = {
        {"WIN1251", "UTF8", "blob sub_type text character set UTF8"},
        {"DOS866", "UTF8", "blob sub_type text character set UTF8"},
        {"NONE", "WIN1251", "blob sub_type text character set WIN1251"},
        {"NONE", "UTF8", "blob sub_type text character set NONE"},
        {"DOS866", "WIN1251", "blob sub_type text character set DOS866"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " to " + c.target);
        const TMemoColumn memo{"NOTE", std::string("blob sub_type text character set ") + c.source, 2, true, c.source};
        const TMemoColumn typed = memoInCharacterSet(memo, c.target);
        EXPECT_EQ(typed.declaration, c.declaration);
        // The record of what the bytes are stays with the source set even when the declared set
        // changes.
        EXPECT_EQ(typed.characterSet, c.source);
    }
    // A memo that is not text has no character set to change.
    const TMemoColumn picture{"PIC", "blob sub_type binary", 3, false, ""};
    EXPECT_EQ(memoInCharacterSet(picture, "UTF8").declaration, "blob sub_type binary");
}

// Names are accepted in either case and returned in upper case; one that is not offered gives
// nullopt.
TEST(TypedCharset, NamesOffered)
{
    EXPECT_EQ(typedTextCharacterSet("utf8"), "UTF8");
    EXPECT_EQ(typedTextCharacterSet("Win1251"), "WIN1251");
    EXPECT_EQ(typedTextCharacterSet("dos866"), "DOS866");
    EXPECT_EQ(typedTextCharacterSet("latin1"), std::nullopt);
    EXPECT_EQ(bytesPerCharacter("UTF8"), 4);
    EXPECT_EQ(bytesPerCharacter("WIN1251"), 1);
}

}  // namespace
}  // namespace dbf2ext
