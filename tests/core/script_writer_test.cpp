#include "script_writer.h"

#include <gtest/gtest.h>

#include "dbf_field.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

TEST(ScriptWriter, WritesTheExactStatement)
{
    test::TTempDir dir;
    const std::string dataPath = "/data/my.dat";
    writeTableScript(dir.file("s.sql"), dataPath, {test::makeField("NAME", 'C', 5), test::makeField("AGE", 'N', 3)});
    EXPECT_EQ(test::readFile(dir.file("s.sql")),
              "Create table et external file '/data/my.dat' (\r\n"
              "       isDelete    char(1),\r\n"
              "       NAME char(5),\r\n"
              "       AGE char(3));\r\n");
}

TEST(ScriptWriter, EdgeCasesOfNamesLengthsAndPaths)
{
    struct TCase {
        const char* what;
        std::string dataPath;
        TDbfFieldList fields;
        std::string expected;
    };
    const TCase cases[] = {
        {"no fields", "a.dat", {},
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1));\r\n"},
        {"eleven-character name, widths 255 and 0", "a.dat", {test::makeField("ABCDEFGHIJK", 'C', 255), test::makeField("Z", 'C', 0)},
         "Create table et external file 'a.dat' (\r\n       isDelete    char(1),\r\n"
         "       ABCDEFGHIJK char(255),\r\n       Z char(0));\r\n"},
        {"quotes in the path are doubled", "/d/O'Brien's.dat", {test::makeField("X", 'C', 1)},
         "Create table et external file '/d/O''Brien''s.dat' (\r\n       isDelete    char(1),\r\n"
         "       X char(1));\r\n"},
        {"double quotes and bytes above 0x7F stay as they are", "/d/\"\xE4\xE0\xED\xED\xFB\x65\".dat", {},
         "Create table et external file '/d/\"\xE4\xE0\xED\xED\xFB\x65\".dat' (\r\n       isDelete    char(1));\r\n"}};
    for (const auto& c : cases) EXPECT_EQ(tableScriptText(c.dataPath, c.fields), c.expected) << c.what;
}

TEST(ScriptWriter, ReplacesAnExistingFileAndReportsFailures)
{
    test::TTempDir dir;
    test::writeFile(dir.file("s.sql"), std::string(1000, 'x'));
    writeTableScript(dir.file("s.sql"), "a.dat", {});
    EXPECT_EQ(test::readFile(dir.file("s.sql")), tableScriptText("a.dat", {}));
    EXPECT_THROW(writeTableScript(dir.file("missing/s.sql"), "a.dat", {}), EInOutError);
    EXPECT_THROW(writeTableScript("/dev/full", "a.dat", {}), EInOutError);
}

}  // namespace
}  // namespace dbf2ext
