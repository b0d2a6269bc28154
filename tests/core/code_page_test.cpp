#include "code_page.h"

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
    for (const auto& c : cases) EXPECT_EQ(codePageOfLanguageDriver(c.languageDriver), c.expected) << +c.languageDriver;
}

TEST(CodePage, NamesForPeopleAndForFirebird)
{
    EXPECT_EQ(codePageNumber(TCodePage::dos866), "866");
    EXPECT_EQ(codePageNumber(TCodePage::win1251), "1251");
    EXPECT_EQ(firebirdCharacterSet(TCodePage::dos866), "DOS866");
    EXPECT_EQ(firebirdCharacterSet(TCodePage::win1251), "WIN1251");
}

}  // namespace
}  // namespace dbf2ext
