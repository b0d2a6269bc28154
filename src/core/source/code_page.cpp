/*
 * Turns a dBASE language-driver byte into one of two code pages, gives each page's number and
 * Firebird name, and checks character set names against a fixed table of single-byte sets.
 */
#include "source/code_page.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"

namespace dbf2ext {

namespace {

// The character sets of one byte per character that Firebird 3 has.
constexpr std::array<std::string_view, 42> kSingleByteSets = {
    "ASCII",     "CYRL",      "DOS437",    "DOS737",    "DOS775",     "DOS850",    "DOS852",
    "DOS857",    "DOS858",    "DOS860",    "DOS861",    "DOS862",     "DOS863",    "DOS864",
    "DOS865",    "DOS866",    "DOS869",    "ISO8859_1", "ISO8859_13", "ISO8859_2", "ISO8859_3",
    "ISO8859_4", "ISO8859_5", "ISO8859_6", "ISO8859_7", "ISO8859_8",  "ISO8859_9", "KOI8R",
    "KOI8U",     "NEXT",      "NONE",      "OCTETS",    "TIS620",     "WIN1250",   "WIN1251",
    "WIN1252",   "WIN1253",   "WIN1254",   "WIN1255",   "WIN1256",    "WIN1257",   "WIN1258"};

}  // namespace

std::optional<TCodePage> codePageOfLanguageDriver(std::uint8_t languageDriver)
{
    switch (languageDriver) {
    case 0x26:
    case 0x65: return TCodePage::dos866;
    case 0xC9: return TCodePage::win1251;
    // For a byte without a page, sourceCodePageOf goes on to guess from the table's text.
    default: return std::nullopt;
    }
}

std::string_view codePageNumber(TCodePage codePage)
{
    // Every value but dos866 gives 1251, so a third code page would need its own case here and in
    // firebirdCharacterSet.
    return codePage == TCodePage::dos866 ? "866" : "1251";
}

std::string_view firebirdCharacterSet(TCodePage codePage)
{
    return codePage == TCodePage::dos866 ? "DOS866" : "WIN1251";
}

std::optional<std::string> singleByteCharacterSet(std::string_view name)
{
    std::string upper = asciiUpperCase(name);
    // The match is exact against upper-case entries, hence the conversion first: "utf8" becomes
    // "UTF8", is not in the table and gives nothing.
    if (std::find(kSingleByteSets.begin(), kSingleByteSets.end(), upper) == kSingleByteSets.end()) return std::nullopt;
    return upper;
}

}  // namespace dbf2ext
