/*
 * Walks the text from the front, decoding one UTF-8 sequence per pass with utf8At and appending it
 * either unchanged or escaped. Both paths drop what they handled from the local view, at least one
 * byte each time, so the loop always ends.
 */
#include "text/terminal_text.h"

#include "text/utf8.h"

namespace dbf2ext {

namespace {

bool isControl(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// The characters that reorder the text around them on a terminal that follows the bidirectional rules.
bool isBidiControl(char32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
        || (code >= 0x2066 && code <= 0x2069);
}

void appendEscaped(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default:
        out += '\\';
        // Three octal digits cover a byte, the top one being at most 3: 0x1B (27) gives 0, 3, 3.
        out += static_cast<char>('0' + (byte >> 6));
        out += static_cast<char>('0' + (byte >> 3 & 7));
        out += static_cast<char>('0' + (byte & 7));
    }
}

}  // namespace

std::string terminalText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto sequence = utf8At(text, 0);
        if (!sequence) {
            // Only one byte is given up on failure, so a valid character right after a broken lead
            // byte still gets decoded.
            appendEscaped(out, static_cast<unsigned char>(text[0]));
            text.remove_prefix(1);
            continue;
        }
        const auto [code, length] = *sequence;
        // Doubling the backslash keeps a literal one in the text apart from the escapes written
        // here.
        if (code == '\\') {
            out += "\\\\";
        } else if (isControl(code) || isBidiControl(code)) {
            // Every byte of the sequence is escaped on its own: U+0085 becomes \302\205.
            for (std::size_t i = 0; i < length; ++i) appendEscaped(out, static_cast<unsigned char>(text[i]));
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace dbf2ext
