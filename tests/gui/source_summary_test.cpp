/*
 * Checks the text that sourceSummary gives for a dbf file, comparing the whole string. The tests
 * build file images in memory with TDbfImage, write them into a temporary folder and pass the path
 * on. The first test covers code pages named by the header, unknown ones and files that are
 * refused. The second covers the guess made from the text when the header names no code page, and
 * the third covers paths with no regular file behind them.
 */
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
    // In more.dbf the raw tail is 18 bytes, which is two records of 9 (1 for the deletion mark, 5
    // for NAME, 3 for AGE), so 2 + 2 = 4 are found against the header's 2. In no-terminator.dbf
    // the 64 bytes hold the 32-byte file header and one 32-byte field descriptor; the second
    // descriptor and the 0x0D that ends the list are cut off.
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

// Register-like text in upper case, written by hand in each code page: 34 Cyrillic letters.
TDbfImage registerText(const std::string& name, const std::string& address)
{
    // Language driver 0 leaves the code page open, so the text has to decide; the case named.dbf
    // sets another driver afterwards, which replaces this one.
    return TDbfImage({{"NAME", 'C', 24}, {"ADDR", 'C', 32}}).languageDriver(0x00).record({name, address});
}

TEST(SourceSummary, SaysWhichCodePageTheTextShowsWhenTheHeaderNamesNone)
{
    test::TTempDir dir;
    struct TCase {
        const char* name;
        std::string bytes;
        QString codePageLine;
    };
    const TCase cases[] = {
        {"866.dbf",
         registerText("\x88\x82\x80\x8D\x8E\x82 \x88\x82\x80\x8D \x88\x82\x80\x8D\x8E\x82\x88\x97",
                      "\x83. \x8C\x8E\x91\x8A\x82\x80, \x93\x8B. \x8B\x85\x8D\x88\x8D\x80, \x84. 5")
             .bytes(),
         "Кодовая страница: 866, угадана по тексту (букв: 34)"},
        {"1251.dbf",
         registerText("\xC8\xC2\xC0\xCD\xCE\xC2 \xC8\xC2\xC0\xCD \xC8\xC2\xC0\xCD\xCE\xC2\xC8\xD7",
                      "\xC3. \xCC\xCE\xD1\xCA\xC2\xC0, \xD3\xCB. \xCB\xC5\xCD\xC8\xCD\xC0, \xC4. 5")
             .bytes(),
         "Кодовая страница: 1251, угадана по тексту (букв: 34)"},
        {"koi8.dbf",
         registerText("\xE9\xF7\xE1\xEE\xEF\xF7 \xE9\xF7\xE1\xEE \xE9\xF7\xE1\xEE\xEF\xF7\xE9\xFE",
                      "\xE7. \xED\xEF\xF3\xEB\xF7\xE1, \xF5\xEC. \xEC\xE5\xEE\xE9\xEE\xE1, \xE4. 5")
             .bytes(),
         "Кодовая страница: неизвестна (байт 29 = 0x00), по тексту не угадать: текст похож на KOI8-R"},
        {"thin.dbf", registerText("\x88\x82\x80\x8D", "").bytes(),
         "Кодовая страница: неизвестна (байт 29 = 0x00), по тексту не угадать: мало букв вне ASCII (4)"},
        // The header's code page wins over what the text shows.
        {"named.dbf", registerText("\x88\x82\x80\x8D\x8E\x82", "").languageDriver(0xC9).bytes(),
         "Кодовая страница: 1251"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), c.bytes);
        // Every case holds one record of two fields, so only the code page line differs.
        EXPECT_EQ(sourceSummary(dir.file(c.name)), "Записей: 1\nПолей: 2\n" + c.codePageLine);
    }
}

TEST(SourceSummary, FileThatCannotBeReadIsNamedAsSuchWithoutBlocking)
{
    test::TTempDir dir;
    EXPECT_EQ(sourceSummary(dir.file("missing.dbf")), "File not found");
    // The folder exists, so the answer is not the one for a missing path.
    EXPECT_EQ(sourceSummary(dir.path().string()), "Это не файл");
    // Opening a pipe with no writer would wait for one for ever.
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbf").c_str(), 0600), 0);
    EXPECT_EQ(sourceSummary(dir.file("pipe.dbf")), "Это не файл");
}

}  // namespace
}  // namespace dbf2ext
