#include "source_summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dbf_image.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

TDbfImage twoFields()
{
    return TDbfImage({{"NAME", 'C', 5}, {"AGE", 'N', 3}}).record({"Ann", " 42"}).record({"Bob", "  7"}, true);
}

TEST(SourceSummary, GivesRecordsFieldsAndCodePageOrWhyThereIsNoTable)
{
    test::TTempDir dir;
    struct TCase {
        const char* name;
        std::string bytes;
        QString summary;
    };
    const TCase cases[] = {
        {"866.dbf", twoFields().languageDriver(0x26).bytes(), "Записей: 2\nПолей: 2\nКодовая страница: 866"},
        {"1251.dbf", twoFields().languageDriver(0xC9).bytes(), "Записей: 2\nПолей: 2\nКодовая страница: 1251"},
        {"none.dbf", twoFields().languageDriver(0x00).bytes(),
         "Записей: 2\nПолей: 2\nКодовая страница: неизвестна (байт 29 = 0x00)"},
        {"ansi.dbf", twoFields().languageDriver(0x57).bytes(),
         "Записей: 2\nПолей: 2\nКодовая страница: неизвестна (байт 29 = 0x57)"},
        // Records written without the header being updated: the data file gets what the data area holds.
        {"more.dbf", twoFields().languageDriver(0x26).rawData(" Cid    1 Dan   99").bytes(),
         "Записей: 4 (в заголовке: 2)\nПолей: 2\nКодовая страница: 866"},
        {"empty.dbf", TDbfImage({{"NAME", 'C', 5}}).languageDriver(0xC9).bytes(),
         "Записей: 0\nПолей: 1\nКодовая страница: 1251"},
        {"version4.dbf", twoFields().version(4).bytes(), "Этот dbf формат не поддерживается"},
        {"text.dbf", "hello", "Это не dbf файл"},
        {"no-terminator.dbf", twoFields().bytes().substr(0, 64), "Это не dbf файл"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), c.bytes);
        EXPECT_EQ(sourceSummary(dir.file(c.name)), c.summary);
    }
}

TEST(SourceSummary, FileThatCannotBeReadIsNamedAsSuchWithoutBlocking)
{
    test::TTempDir dir;
    EXPECT_EQ(sourceSummary(dir.file("missing.dbf")), "File not found");
    EXPECT_EQ(sourceSummary(dir.path().string()), "Это не файл");
    // Opening a pipe with no writer would wait for one for ever.
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbf").c_str(), 0600), 0);
    EXPECT_EQ(sourceSummary(dir.file("pipe.dbf")), "Это не файл");
}

}  // namespace
}  // namespace dbf2ext
