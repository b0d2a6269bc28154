/*
 * Compares terminalText's output with expected strings. Printable ASCII and well-formed UTF-8 pass
 * through, while control characters, bidirectional controls, malformed bytes and the backslash
 * come out as visible escapes.
 */
#include "text/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dbf2ext {
namespace {

TEST(TerminalText, EscapesWhatATerminalWouldObeyAndNothingElse)
{
    struct TCase {
        const char* what;
        std::string text;
        std::string shown;
    };
    // Bytes without a short escape become three octal digits, so a digit after them cannot be
    // misread: C2 9B followed by 31m gives \302\23331m. The split literals keep 31 from joining
    // the hex escape before it. The explicit length 5 keeps the text after the NUL, where a plain
    // const char* would end.
    const TCase cases[] = {
        {"plain text", "prices.dbf: done", "prices.dbf: done"},
        {"Cyrillic", "Прцесс завершен.", "Прцесс завершен."},
        {"a title-setting sequence", "x\x1B]2;pwned\x07.dbf", "x\\033]2;pwned\\a.dbf"},
        {"the named controls", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {"NUL, DEL and the last C0", std::string("a\0b\x7F\x1F", 5), "a\\000b\\177\\037"},
        {"a C1 control written in UTF-8",
         "a\xC2\x9B"
         "31m",
         "a\\302\\23331m"},
        {"the backslash, which the escapes use", "a\\b", "a\\\\b"},
        {"a right-to-left override",
         "A\xE2\x80\xAE"
         "B",
         "A\\342\\200\\256B"},
        {"every other bidirectional control", "\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
         "\\330\\234\\342\\200\\216\\342\\200\\217\\342\\200\\252\\342\\201\\246\\342\\201\\251"},
        {"characters beside the bidirectional controls", "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA",
         "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA"},
        {"a byte of code page 1251", "\xC8\xE2\xE0\xED.dbf", "\\310\\342\\340\\355.dbf"},
        {"a sequence cut short", "a\xD0", "a\\320"},
        {"an overlong slash", "\xC0\xAF", "\\300\\257"},
        {"a surrogate", "\xED\xA0\x80", "\\355\\240\\200"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\364\\220\\200\\200"},
        {"four bytes that are one character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminalText(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace dbf2ext
