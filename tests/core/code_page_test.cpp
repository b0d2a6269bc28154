/*
 * Checks the small lookups around code pages: from a header's language driver byte to a code page,
 * from there to the names shown to people and to Firebird, and from a typed name to a single-byte
 * character set.
 */
#include "source/code_page.h"

#include <gtest/gtest.h>

namespace dbf2ext {
namespace {

TEST(CodePage, LanguageDriverByteNamesTheCodePage)
{
    const struct {
        std::uint8_t languageDriver;
        std::optional<TCodePage> expected;
    } cases[] = {
        {0x26, TCodePage::dos866}, {0x65, TCodePage::dos866}, {0xC9, TCodePage::win1251},
        {0x00, std::nullopt},      {0x57, std::nullopt},      {0x03, std::nullopt},
    };
    // The unary plus turns the byte into an int, so that a failure prints a number and not a
    // character.
    for (const auto& c : cases) EXPECT_EQ(codePageOfLanguageDriver(c.languageDriver), c.expected) << +c.languageDriver;
}

TEST(CodePage, NamesForPeopleAndForFirebird)
{
    EXPECT_EQ(codePageNumber(TCodePage::dos866), "866");
    EXPECT_EQ(codePageNumber(TCodePage::win1251), "1251");
    EXPECT_EQ(firebirdCharacterSet(TCodePage::dos866), "DOS866");
    EXPECT_EQ(firebirdCharacterSet(TCodePage::win1251), "WIN1251");
}

TEST(CodePage, SingleByteCharacterSetsByNameInAnyCase)
{
    EXPECT_EQ(singleByteCharacterSet("win1251"), "WIN1251");
    EXPECT_EQ(singleByteCharacterSet("Dos866"), "DOS866");
    EXPECT_EQ(singleByteCharacterSet("ISO8859_13"), "ISO8859_13");
    EXPECT_EQ(singleByteCharacterSet("none"), "NONE");
    // Apart from case the name must match exactly: a trailing space or an added underscore already
    // gives no result.
    for (const char* other : {"UTF8", "UNICODE_FSS", "WIN_1251", "", "WIN1251 ", "SJIS_0208"})
        EXPECT_EQ(singleByteCharacterSet(other), std::nullopt) << other;
}

}  // namespace
}  // namespace dbf2ext
