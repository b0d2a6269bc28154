#include "path_text.h"

#include <gtest/gtest.h>

namespace dbf2ext {
namespace {

TEST(PathText, EveryPathComesBackByteForByte)
{
    const std::string cases[] = {
        "",
        "/d/a.dbf",
        "/home/user/Папка с пробелами/Таблица 1.dbf",
        "/d/\xD2\xE0\xE1\xEB\xE8\xF6\xE0.dbf",  // "Таблица" in code page 1251
        "/d/\x92\xA0\xA1\xAB\xA8\xE6\xA0.dbf",  // the same in 866
        "/d/\xC0\xAF.dbf",                      // an overlong "/"
        "/d/\xED\xA0\x80\xED\xB2\x80.dbf",      // surrogates written as UTF-8
        "/d/\xE2\x82",                          // a sequence cut short at the end
        "/d/\xF4\x90\x80\x80",                  // beyond U+10FFFF
        "/d/\xF0\x9F\x93\x81 \xFF\xFE\x80",     // a character outside the BMP, then stray bytes
        "/d/\xD0\x9F\xD0",                      // valid, then a lead byte alone
    };
    for (const std::string& path : cases) EXPECT_EQ(textToPath(pathToText(path)), path) << path;
}

TEST(PathText, ValidUtf8IsDecodedAndOnlyStrayBytesShowAsReplacements)
{
    EXPECT_EQ(pathToText("/д/Таблица.dbf"), QStringLiteral("/д/Таблица.dbf"));
    EXPECT_EQ(shownPath(pathToText("/д/Таблица.dbf")), QStringLiteral("/д/Таблица.dbf"));
    const QString cp1251 = pathToText("/d/\xD2\xE0\xE1.dbf");
    EXPECT_EQ(cp1251.size(), 10);
    EXPECT_EQ(shownPath(cp1251), QStringLiteral("/d/\uFFFD\uFFFD\uFFFD.dbf"));
    const QString outsideBmp = pathToText("/\xF0\x9F\x93\x81");
    EXPECT_EQ(shownPath(outsideBmp), outsideBmp) << "a surrogate pair is a character, not two stray bytes";
}

}  // namespace
}  // namespace dbf2ext
