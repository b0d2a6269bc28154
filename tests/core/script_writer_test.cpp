/*
 * Compares the generated external-table statement byte for byte with literal text, and checks the
 * warnings given for a data file's path. Plans are put together by planOf and column, then go
 * either to writeTableScript, which writes to a file, or to tableScriptText, which returns the
 * string. The warnings depend on the path alone and need no plan.
 */
#include "scripts/script_writer.h"

#include <gtest/gtest.h>

#include "dbf_field.h"
#include "note_texts.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

// A plan written out by hand, so that the writer is tested apart from the planning.
TColumnPlan planOf(std::vector<TTableColumn> columns, std::string deletionFlagSet = "", std::string table = "et")
{
    TColumnPlan plan;
    plan.tableName = std::move(table);
    plan.deletionFlagCharacterSet = std::move(deletionFlagSet);
    plan.columns = std::move(columns);
    return plan;
}

TTableColumn column(std::string name, std::uint8_t length, std::string characterSet = "")
{
    // With the last number 0 the printed width comes from the field, so a length of 5 gives
    // char(5). The filler case further down does the reverse: an empty field and a width of 32767
    // in that place.
    return {std::move(name), std::move(characterSet), test::makeField("X", 'C', length), 0, 0};
}

TEST(ScriptWriter, WritesTheExactStatement)
{
    test::TTempDir dir;
    const std::string dataPath = "/data/my.dat";
    TBinaryFile file = TBinaryFile::create(dir.file("s.sql"));
    // The plan lists two columns but the statement has three: isDelete comes from the writer
    // itself, with the character set passed to planOf as its second argument.
    writeTableScript(file, dataPath, planOf({column("NAME", 5, "WIN1251"), column("AGE_", 3, "NONE")}, "NONE"));
    file.close();
    EXPECT_EQ(test::readFile(dir.file("s.sql")),
              "Create table et external file '/data/my.dat' (\r\n"
              "       isDelete    char(1) character set NONE,\r\n"
              "       NAME char(5) character set WIN1251,\r\n"
              "       AGE_ char(3) character set NONE);\r\n");
}

TEST(ScriptWriter, EdgeCasesOfNamesLengthsAndPaths)
{
    struct TCase {
        const char* what;
        std::string dataPath;
        TColumnPlan plan;
        std::string expected;
    };
    // An empty character set leaves the whole clause out, for isDelete as for the columns. Column
    // names are printed as given, so a delimited name must arrive with its quotes already doubled,
    // whereas the writer doubles apostrophes in the path to keep the SQL literal from ending
    // early. In the last case the letter e is written as \x65 because a plain e after \xFB would
    // be read as another hex digit.
    const TCase cases[] = {
        {"no fields", "a.dat", planOf({}),
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1));\r\n"},
        {"no fields, character set declared", "a.dat", planOf({}, "NONE"),
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1) character set NONE);\r\n"},
        {"eleven-character name, width 255, no character sets", "a.dat",
         planOf({column("ABCDEFGHIJK", 255), column("Z", 1)}),
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1),\r\n"
         "       ABCDEFGHIJK char(255),\r\n       Z char(1));\r\n"},
        {"a filler after the fields", "a.dat",
         planOf({column("A", 2, "WIN1251"), {"filler", "OCTETS", {}, 3, 0, 32767}}, "NONE"),
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1) character set NONE,\r\n"
         "       A char(2) character set WIN1251,\r\n       filler char(32767) character set OCTETS);\r\n"},
        {"another table, a delimited name", "a.dat",
         planOf({column("\"Date \"\"x\"\"\"", 8, "DOS866")}, "NONE", "people"),
         "Create table people external file 'a.dat' (\r\n       isDelete    char(1) character set NONE,\r\n"
         "       \"Date \"\"x\"\"\" char(8) character set DOS866);\r\n"},
        {"quotes in the path are doubled", "/d/O'Brien's.dat", planOf({column("X", 1)}),
         "Create table et external file '/d/O''Brien''s.dat' (\r\n       isDelete    char(1),\r\n"
         "       X char(1));\r\n"},
        {"double quotes and bytes above 0x7F stay as they are", "/d/\"\xE4\xE0\xED\xED\xFB\x65\".dat", planOf({}),
         "Create table et external file '/d/\"\xE4\xE0\xED\xED\xFB\x65\".dat' (\r\n       isDelete    char(1));\r\n"}};
    for (const auto& c : cases) EXPECT_EQ(tableScriptText(c.dataPath, c.plan), c.expected) << c.what;
}

TEST(ScriptWriter, ReportsAFailedWrite)
{
    // Every write to /dev/full fails for lack of space. Nothing closes the file inside the
    // expectation, so the error must come out of writeTableScript itself.
    TBinaryFile full = TBinaryFile::create("/dev/full");
    EXPECT_THROW(writeTableScript(full, "a.dat", planOf({})), EInOutError);
}

TEST(ScriptWriter, DataPathsFirebirdCannotOpenAreWarnedAbout)
{
    const std::string longWarning = "the data file's path takes 256 bytes, more than the 255 Firebird takes for an "
                                    "external file: the script will not load";
    const std::string encodingWarning =
        "the data file's path holds bytes outside ASCII: Firebird opens it only through a connection whose "
        "character set is the name's encoding (UTF8 for a UTF-8 name), elsewhere it reads another file, and a name in "
        "code page 1251 or 866 it cannot open at all";
    // The limit falls between the second and third paths: 3 + 248 + 4 is 255 bytes and passes,
    // while 249 letters make 256 and are warned about. The last path reaches 256 through one byte
    // outside ASCII, so it earns both warnings, length first. UTF-8 and single-byte names get the
    // same encoding text.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"/srv/firebird/ext/prices.dat", {}},
        {"/d/" + std::string(248, 'a') + ".dat", {}},
        {"/d/" + std::string(249, 'a') + ".dat", {longWarning}},
        {"/d/\xD0\xB4\xD0\xB0\xD0\xBD.dat", {encodingWarning}},
        {"/d/\xE4\xE0\xED.dat", {encodingWarning}},
        {"/d/" + std::string(248, 'a') + "\xE4.dat", {longWarning, encodingWarning}},
    };
    for (const auto& [path, warnings] : cases)
        EXPECT_EQ(test::textsOf(dataPathWarnings(path)), warnings) << path.size();
    const TRunNotes both = dataPathWarnings("/d/" + std::string(248, 'a') + "\xE4.dat");
    // Stops the test before the indexing below if a note is missing.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].kind, TRunNote::TKind::pathTooLong);
    // The note carries the length as a number too, counted over the whole path with folder and
    // extension.
    EXPECT_EQ(both[0].bytes, 256);
    EXPECT_EQ(both[1].kind, TRunNote::TKind::pathNotAscii);
}

}  // namespace
}  // namespace dbf2ext
