/*
 * Decodes, checks and encodes UTF-8 one code point at a time. utf8At holds all the validity rules,
 * and isValidUtf8 merely steps through the text by the lengths it returns.
 */
#include "text/utf8.h"

namespace dbf2ext {

std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes, std::size_t at)
{
    // The byte is read unchecked, so `at` must be below bytes.size(); isValidUtf8's loop condition
    // ensures that.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    // Continuation bytes get length 0 here, as do C0 and C1, which could only start overlong
    // forms, and F5 and above, which would pass U+10FFFF.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
        : lead >= 0xE0 && lead < 0xF0                       ? 3
        : lead >= 0xC2 && lead < 0xE0                       ? 2
                                                            : 0;
    if (length == 0 || at + length > bytes.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    // E0 80 80 has the right shape but decodes to 0, below the 0x800 a three-byte form must reach,
    // so it is refused.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    return std::pair{c, length};
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const auto next = utf8At(bytes, at);
        if (!next) return false;
        at += next->second;
    }
    return true;
}

// The ranges only choose the length; c is not checked, so the caller must pass a valid code point.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace dbf2ext
