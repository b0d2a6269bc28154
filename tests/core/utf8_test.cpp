/*
 * Checks UTF-8 validation, encoding and decoding against byte sequences written out by hand. The
 * validator meets sequences on both sides of the limits of well-formed UTF-8, while the encoder
 * and the decoder are held to one shared table of code points and bytes. The tests share no state,
 * and a row added to a table is picked up by its loop.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace dbf2ext {
namespace {

// Validity as Python's strict UTF-8 decoder judges it.
TEST(Utf8, SequencesAreValidExactlyWhereAStrictDecoderTakesThem)
{
    struct TCase {
        std::string bytes;
        bool valid;
    };
    const TCase cases[] = {
        {"", true},
        {"plain", true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xC0\x80", false},  // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\xA0\x80", true},
        {"\xE0\x80\x80", false},  // overlong
        {"\xED\x9F\xBF", true},
        {"\xED\xA0\x80", false},  // a surrogate
        {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x80\x80\x80", false},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},  // cut short
        {"\x80", false},
        {"a\xD0\xAF\xE2\x82\xAC", true},
        {"\xD0\xAF\xFF", false},
    };
    // PrintToString escapes the unprintable bytes, so a failure shows which row it came from.
    for (const TCase& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, CodePointsAtEachLengthBoundaryAreWrittenAndReadBack)
{
    struct TCase {
        char32_t codePoint;
        std::string bytes;
    };
    // The pairs straddle the steps in length: 0x7F takes one byte and 0x80 two, 0x7FF two and
    // 0x800 three, 0xFFFF three and 0x10000 four.
    const TCase cases[] = {
        {0x7F, "\x7F"},       {0x80, "\xC2\x80"},       {0x7FF, "\xDF\xBF"},           {0x800, "\xE0\xA0\x80"},
        {0x042F, "\xD0\xAF"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const TCase& c : cases) {
        std::string written;
        appendUtf8(written, c.codePoint);
        EXPECT_EQ(written, c.bytes);
        // Decoding starts from the expected bytes, not from what was just written, so an encoder
        // error can't hide a decoder error or cause one.
        const auto read = utf8At(c.bytes, 0);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->first, c.codePoint);
        EXPECT_EQ(read->second, c.bytes.size());
    }
}

}  // namespace
}  // namespace dbf2ext
