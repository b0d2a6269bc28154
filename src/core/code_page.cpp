/*
 * Maps a language driver byte to code page 866 or 1251, or to nothing for other bytes, and names
 * each page by number and Firebird character set.
 */
#include "code_page.h"

namespace dbf2ext {

std::optional<TCodePage> codePageOfLanguageDriver(std::uint8_t languageDriver)
{
    switch (languageDriver) {
    case 0x26:
    case 0x65: return TCodePage::dos866;
    case 0xC9: return TCodePage::win1251;
    default: return std::nullopt;
    }
}

std::string_view codePageNumber(TCodePage codePage)
{
    return codePage == TCodePage::dos866 ? "866" : "1251";
}

std::string_view firebirdCharacterSet(TCodePage codePage)
{
    return codePage == TCodePage::dos866 ? "DOS866" : "WIN1251";
}

}  // namespace dbf2ext
