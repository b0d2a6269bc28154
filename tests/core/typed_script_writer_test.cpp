/*
 * Checks the SQL script that typedScriptOf builds from a column plan: a create table, an insert
 * with a select that converts the external table's text, and a commit. The tests describe the
 * input with planOf and column, pass it on with options and sometimes a memo data path, and look
 * at the resulting text, columns and memos. The same script object is then handed to typeCounts,
 * typedRecordSize, typedScriptWarnings and writeTypedScript, which need nothing but what it
 * carries. Expected texts are spelled out with CR LF line ends, so a change in spacing or wording
 * of the generated SQL shows up here.
 */
#include "scripts/typed_script_writer.h"

#include <gtest/gtest.h>

#include "dbf_field.h"
#include "files/binary_file.h"
#include "note_texts.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

// Sets only the table name, the deletion flag's character set and the columns. A test that depends
// on another plan member, such as textCharacterSet, has to set it on the result. The default table
// "et" is why the typed table is called et_data wherever no name is given in the options.
TColumnPlan planOf(std::vector<TTableColumn> columns, std::string table = "et")
{
    TColumnPlan plan;
    plan.tableName = std::move(table);
    plan.deletionFlagCharacterSet = "NONE";
    plan.columns = std::move(columns);
    return plan;
}

// Every column gets the field name "X", offset 1 and field number 1, so the columns of one plan
// overlap. That does for checks on SQL text, which refers to columns by name; tests that look at
// field numbers or field names build their TTableColumn by hand.
TTableColumn column(std::string name, char type, std::uint8_t width, std::string characterSet = "NONE")
{
    return {std::move(name), std::move(characterSet), test::makeField("X", type, width), 1, 1};
}

const TColumnPlan kSmallPlan = planOf({column("NAME", 'C', 6, "WIN1251"), column("QTY", 'N', 4)});

TEST(TypedScriptWriter, WritesTheExactScript)
{
    const TTypedScript script = typedScriptOf(kSmallPlan, {});
    EXPECT_EQ(script.tableName, "et_data");
    // For NAME, a value without NUL bytes just loses its trailing blanks. Otherwise NULs are
    // turned into blanks only to find the length, and the substring is cut from the original, so a
    // NUL between letters survives while those at the end go. For QTY, a text matching neither
    // pattern falls through to NULL. An exponent form is compared as a double first: "1e9" fits
    // four characters but is not below 1e4, so it becomes NULL instead of overflowing the smallint
    // cast.
    EXPECT_EQ(
        script.text,
        "Create table et_data (\r\n"
        "       NAME varchar(6) character set WIN1251,\r\n"
        "       QTY smallint);\r\n"
        "\r\n"
        "Insert into et_data (\r\n"
        "       NAME,\r\n"
        "       QTY)\r\n"
        "select\r\n"
        "       case when position(ascii_char(0) in NAME) = 0 then trim(trailing from NAME) else "
        "substring(NAME from 1 for char_length(trim(trailing ascii_char(32) from replace(NAME, ascii_char(0), "
        "ascii_char(32))))) end,\r\n"
        "       case when trim(QTY) similar to '[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)' then cast(trim(QTY) as smallint) "
        "when trim(QTY) similar to '[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)[eE][-+]?(0*[1-9][0-9]?|0+)' then case when "
        "abs(cast(trim(QTY) as double precision)) < 1e4 then cast(trim(QTY) as smallint) end end\r\n"
        "from et\r\n"
        "where isDelete <> '*';\r\n"
        "\r\n"
        "Commit;\r\n");
    EXPECT_EQ(typeCounts(script), "typed table et_data, 2 columns: 1 varchar, 1 smallint");
}

TEST(TypedScriptWriter, KeepingDeletedRecordsAddsTheirFlagInTheDialectsForm)
{
    TTypedScriptOptions options;
    options.tableName = "people";
    options.dialect = TSqlDialect::one;
    options.keepDeleted = true;
    // Dialect 1 changes two types at once: the D field becomes a timestamp instead of a date, and
    // the deletion flag a smallint instead of a boolean.
    const TTypedScript script = typedScriptOf(planOf({column("D", 'D', 8)}, "staging"), options);
    EXPECT_EQ(script.tableName, "people");
    EXPECT_TRUE(script.text.starts_with("Create table people (\r\n"
                                        "       D timestamp,\r\n"
                                        "       is_deleted smallint);\r\n\r\n"
                                        "Insert into people (\r\n"
                                        "       D,\r\n"
                                        "       is_deleted)\r\n"
                                        "select\r\n"))
        << script.text;
    // The text before this end, D's own conversion, is left unchecked. That "from staging" is
    // followed directly by the semicolon shows that no where clause filters the deleted records
    // out once they are kept.
    EXPECT_TRUE(script.text.ends_with(",\r\n       case when isDelete = '*' then 1 else 0 end\r\n"
                                      "from staging;\r\n\r\nCommit;\r\n"))
        << script.text;
    // The smallint comes first although D precedes is_deleted in the table: the counts follow an
    // order of types, not of columns.
    EXPECT_EQ(typeCounts(script), "typed table people, 2 columns: 1 smallint, 1 timestamp");
}

TEST(TypedScriptWriter, NamesOfTheTypedTableAndTheDeletionFlagStayLegalAndDistinct)
{
    TTypedScriptOptions keep;
    keep.keepDeleted = true;
    // Unquoted SQL names ignore case, so IS_DELETED takes is_deleted and is_deleted_2 takes the
    // first alternative; the suffix has to go on to 3.
    const TTypedScript clash =
        typedScriptOf(planOf({column("IS_DELETED", 'L', 1), column("is_deleted_2", 'C', 1)}), keep);
    ASSERT_EQ(clash.columns.size(), 3u);
    EXPECT_EQ(clash.columns[2].name, "is_deleted_3");

    TTypedScriptOptions keepQuoted;
    keepQuoted.keepDeleted = true;
    // Quoted names keep their case, while the unquoted is_deleted is folded to upper case. It
    // therefore collides with "IS_DELETED" but not with "is_deleted", and a comparison that
    // ignored case throughout would be wrong here.
    const TTypedScript quoted =
        typedScriptOf(planOf({column("\"IS_DELETED\"", 'L', 1), column("\"is_deleted\"", 'C', 1),
                              column("\"IS_DELETED_2\"", 'C', 1)}),
                      keepQuoted);
    ASSERT_EQ(quoted.columns.size(), 4u);
    EXPECT_EQ(quoted.columns[3].name, "is_deleted_3") << "IS_DELETED and IS_DELETED_2 are taken, is_deleted is not";

    EXPECT_EQ(defaultTypedTableName("et"), "et_data");
    // The result is held to 31 characters: "_data" takes 5, so at most 26 remain of the external
    // table's name.
    EXPECT_EQ(defaultTypedTableName(std::string(31, 'T')), std::string(26, 'T') + "_data");
    // This name is already 26 letters plus "_data". Cutting it to 26 and adding the suffix would
    // give the same name back, so one more letter is dropped.
    EXPECT_EQ(defaultTypedTableName("ABCDEFGHIJKLMNOPQRSTUVWXYZ_data"), "ABCDEFGHIJKLMNOPQRSTUVWXY_data")
        << "never the external table's own name";
    // The clash is found without regard to case, as unquoted names are compared: "_DATA" and
    // "_data" would name the same table.
    EXPECT_EQ(defaultTypedTableName("abcdefghijklmnopqrstuvwxyz_DATA"), "abcdefghijklmnopqrstuvwxy_data");
    // With 30 characters the name is cut to 26 letters, and the new name differs from the old one,
    // so no further letter is dropped.
    EXPECT_EQ(defaultTypedTableName("abcdefghijklmnopqrstuvwxyz_dat"), "abcdefghijklmnopqrstuvwxyz_data");

    // Without columns the deletion flag is added even though keepDeleted is unset. The where
    // clause then disappears as well: deleted records are loaded and told apart by the flag.
    const TTypedScript empty = typedScriptOf(planOf({}), {});
    EXPECT_EQ(empty.text,
              "Create table et_data (\r\n       is_deleted boolean);\r\n\r\n"
              "Insert into et_data (\r\n       is_deleted)\r\nselect\r\n       isDelete = '*'\r\n"
              "from et;\r\n\r\nCommit;\r\n")
        << "a table needs a column";
    EXPECT_EQ(typeCounts(empty), "typed table et_data, 1 column: 1 boolean");
}

TEST(TypedScriptWriter, ATableOfMemosOnlyGetsNoDeletionFlagUnlessAsked)
{
    TTypedScriptOptions options;
    const std::optional<std::string> memoData = "/data/et.memo.dat";
    const TColumnPlan memosOnly = planOf({column("NOTE", 'M', 10), column("DOC", 'M', 10)});
    const TTypedScript script = typedScriptOf(memosOnly, options, memoData);
    // The two memo columns already make a valid table, so the fallback that adds a deletion flag
    // to a plan without columns must not apply here.
    EXPECT_TRUE(script.columns.empty());
    EXPECT_EQ(script.memos.size(), 2u);
    EXPECT_EQ(script.text.find("is_deleted"), std::string::npos) << script.text;
    // Memos are loaded by procedural code that tests the flag record by record, so the filter
    // takes this form instead of a where clause.
    EXPECT_NE(script.text.find("if (deleted <> '*') then"), std::string::npos) << "deleted records stay out";
    EXPECT_EQ(typeCounts(script), "typed table et_data, 2 columns: 2 blob");

    // An explicit request still adds the flag, which is then the only entry in columns; the memo
    // columns are listed apart in memos.
    options.keepDeleted = true;
    const TTypedScript kept = typedScriptOf(memosOnly, options, memoData);
    ASSERT_EQ(kept.columns.size(), 1u);
    EXPECT_EQ(kept.columns[0].name, "is_deleted");
}

TEST(TypedScriptWriter, ANumericColumnCappedBelowItsWidthIsWarnedAbout)
{
    // A width of 16 allows 16 integer digits when no point is written, but numeric(18,4) leaves 18
    // - 4 = 14 before the point. PRICE, 14 wide, just fits. The offsets follow from the widths: 1
    // + 16 = 17 and 17 + 14 = 31.
    TTableColumn capped{"AMOUNT", "NONE", test::makeField("AMOUNT", 'N', 16, 4), 1, 3};
    // The warning quotes the field name, which the initializer above leaves unset.
    capped.fieldName = "AMOUNT";
    TTableColumn fits{"PRICE", "NONE", test::makeField("PRICE", 'N', 14, 4), 17, 4};
    TTableColumn wide{"WIDE", "NONE", test::makeField("WIDE", 'N', 19, 4), 31, 5};
    const TTypedScript script = typedScriptOf(planOf({capped, fits, wide}), {});
    const TRunNotes notes = typedScriptWarnings(script);
    ASSERT_EQ(notes.size(), 1u) << "numeric(18,4) holds PRICE's 14 digits; WIDE is double precision";
    EXPECT_EQ(notes[0].kind, TRunNote::TKind::numberCapped);
    EXPECT_EQ(notes[0].fieldNumber, 3u);
    // For this kind of note, bytes carries the number of integer digits the column holds, not a
    // size in bytes.
    EXPECT_EQ(notes[0].bytes, 14);
    EXPECT_EQ(notes[0].text,
              "field 3 \"AMOUNT\" gets numeric(18,4), which holds 14 of the 16 integer digits its width allows: a "
              "larger value is NULL in the typed table");
    // The script counts the numbers the capped column leaves NULL, and only for that column.
    EXPECT_NE(script.text.find("select 'AMOUNT' as column_name, count(*) as beyond_the_column from et where isDelete "
                               "<> '*' and trim(AMOUNT) similar to"),
              std::string::npos)
        << script.text;
    EXPECT_EQ(script.text.find("'PRICE' as column_name"), std::string::npos) << script.text;
}

TEST(TypedScriptWriter, FillersStayOutOfTheTypedTable)
{
    // A filler has no field of its own, hence the empty field and the field number 0. It starts at
    // 5, right after QTY's four bytes at 1.
    const TTableColumn filler{"filler", "OCTETS", {}, 5, 0, 2};
    const TTypedScript script = typedScriptOf(planOf({column("QTY", 'N', 4), filler}), {});
    ASSERT_EQ(script.columns.size(), 1u);
    EXPECT_EQ(script.columns[0].name, "QTY");
    EXPECT_EQ(script.text.find("filler"), std::string::npos) << script.text;

    // Fillers are dropped before the check for an empty table, so a plan of nothing else gets the
    // deletion flag just as an empty plan does.
    const TTypedScript onlyFiller = typedScriptOf(planOf({filler}), {});
    ASSERT_EQ(onlyFiller.columns.size(), 1u) << "a table needs a column";
    EXPECT_EQ(onlyFiller.columns[0].name, "is_deleted");
}

TEST(TypedScriptWriter, RowsLargerThanFirebirdHoldsAreWarnedAbout)
{
    // 254 varchar(255) of 257 bytes each, aligned at 2, after 32 bytes of null flags: Firebird itself counts
    // 65563 bytes ("new record size of 65563 bytes is too big").
    const TTypedScript wide = typedScriptOf(planOf(std::vector(254, column("C", 'C', 255))), {});
    EXPECT_EQ(typedRecordSize(wide), 65563);
    EXPECT_EQ(test::textsOf(typedScriptWarnings(wide)),
              std::vector<std::string>{"a row of the typed table et_data takes 65563 bytes in Firebird, more than the "
                                       "65535 it can hold: the typed script will not load"});
    // Each varchar but the last is padded from 257 to 258 bytes: 32 + 252 * 258 + 257 = 65305,
    // within the limit. One more column adds 258 bytes and gives 65563.
    const TTypedScript fits = typedScriptOf(planOf(std::vector(253, column("C", 'C', 255))), {});
    EXPECT_EQ(typedRecordSize(fits), 65305);
    EXPECT_TRUE(typedScriptWarnings(fits).empty());

    // Null flags of 4 bytes; boolean at 4, bigint aligned to 8, varchar(3) at 16 (5 bytes), date aligned to 24.
    const TTypedScript mixed = typedScriptOf(
        planOf({column("A", 'L', 1), column("B", 'N', 18), column("C", 'C', 3), column("D", 'D', 8)}), {});
    // The date takes 4 bytes from 24, and the size ends there without padding the row to a
    // multiple of 8.
    EXPECT_EQ(typedRecordSize(mixed), 28);
    TTypedScriptOptions dialect1;
    dialect1.dialect = TSqlDialect::one;
    dialect1.keepDeleted = true;
    // smallint at 4, double at 8, varchar(3) at 16, timestamp aligned to 24, is_deleted smallint at 32.
    EXPECT_EQ(
        typedRecordSize(typedScriptOf(
            planOf({column("A", 'L', 1), column("B", 'N', 18), column("C", 'C', 3), column("D", 'D', 8)}), dialect1)),
        34);
}

TEST(TypedScriptWriter, CountsListEveryTypeOnceInAFixedOrder)
{
    // L comes first in the plan, yet boolean is counted near the end. The C fields of widths 3 and
    // 9 are added up as one entry, since lengths play no part in the counts.
    const TColumnPlan plan =
        planOf({column("A", 'L', 1), column("B", 'C', 3), column("C", 'N', 20), column("D", 'O', 8),
                column("E", 'C', 9), column("F", 'D', 8), column("G", 'N', 12)});
    EXPECT_EQ(typeCounts(typedScriptOf(plan, {})),
              "typed table et_data, 7 columns: 2 varchar, 1 bigint, 1 double precision, 1 date, 1 boolean, 1 char");
}

TEST(TypedScriptWriter, WritesTheFileAndReportsFailures)
{
    test::TTempDir dir;
    const TTypedScript script = typedScriptOf(kSmallPlan, {});
    TBinaryFile file = TBinaryFile::create(dir.file("t.sql"));
    writeTypedScript(file, script);
    // Closed before it is read back, so that the comparison cannot miss anything the file object
    // still holds.
    file.close();
    EXPECT_EQ(test::readFile(dir.file("t.sql")), script.text);
    // On Linux every write to /dev/full fails for lack of space. The exception has to come out of
    // writeTypedScript itself, not from a later close.
    TBinaryFile full = TBinaryFile::create("/dev/full");
    EXPECT_THROW(writeTypedScript(full, script), EInOutError);
}

TEST(TypedScriptWriter, MemoColumnsComeFromTheMemoDataFileNamedAsAnArgument)
{
    // Visual FoxPro fields: M text, M flagged binary, G; the text character set is the plan's.
    const auto visualFoxPro = [](TTableColumn column, std::uint8_t flags) {
        column.field.visualFoxPro = true;
        // Byte 18 of the field descriptor holds the Visual FoxPro flags. The lambda works on its
        // own copy of the column and returns it.
        column.field.bytes[18] = std::byte{flags};
        return column;
    };
    TColumnPlan plan =
        planOf({column("QTY", 'N', 4), visualFoxPro(column("NOTE", 'M', 4), 0),
                visualFoxPro(column("RAW", 'M', 4), kBinaryFieldFlag), visualFoxPro(column("PIC", 'G', 4), 0)});
    // The columns themselves say NONE, so WIN1251 in NOTE's declaration below can only come from
    // here.
    plan.textCharacterSet = "WIN1251";
    // Without a memo data path there is nothing to load memos from: the three are recorded as left
    // out instead of being declared.
    const TTypedScript leftOut = typedScriptOf(plan, {});
    EXPECT_TRUE(leftOut.memos.empty());
    EXPECT_EQ(leftOut.memosLeftOut.size(), 3U);
    EXPECT_FALSE(leftOut.memoDataPath.has_value());

    const TTypedScript script = typedScriptOf(plan, {}, std::string("/data/et.memo.dat"));
    ASSERT_EQ(script.memos.size(), 3U);
    EXPECT_EQ(script.memos[0].declaration, "blob sub_type text character set WIN1251");
    // RAW is binary because of its flag, while PIC, whose flags are 0, is binary because of its
    // type G.
    EXPECT_EQ(script.memos[1].declaration, "blob sub_type binary");
    EXPECT_EQ(script.memos[2].declaration, "blob sub_type binary");
    EXPECT_TRUE(script.memosLeftOut.empty());
    EXPECT_NE(script.text.find("external file '/data/et.memo.dat'"), std::string::npos) << script.text;
    EXPECT_TRUE(typedScriptWarnings(script).empty());
}

TEST(TypedScriptWriter, WarnsAboutAMemoDataPathLongerThanFirebirdTakes)
{
    const TColumnPlan plan = planOf({column("QTY", 'N', 4), column("NOTE", 'M', 10)});
    for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
        // The slash counts too, so the path has exactly length bytes: 255 is the longest without a
        // warning, 256 the first with one. The script is generated in both cases.
        const std::string path = "/" + std::string(length - 1, 'm');
        const TRunNotes notes = typedScriptWarnings(typedScriptOf(plan, {}, path));
        if (length == 255) {
            EXPECT_TRUE(notes.empty()) << length;
            continue;
        }
        ASSERT_EQ(notes.size(), 1U) << length;
        EXPECT_EQ(notes[0].kind, TRunNote::TKind::memoDataPathTooLong);
        EXPECT_EQ(notes[0].bytes, 256);
        EXPECT_EQ(notes[0].text,
                  "the memo data file's path takes 256 bytes, more than the 255 Firebird takes for an external file: "
                  "the typed script will not load");
    }
}

}  // namespace
}  // namespace dbf2ext
