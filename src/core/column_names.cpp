/*
 * Turns a table's raw field names into column names for Firebird and keeps them distinct.
 * nameCodingOf decides how the bytes are read and decoded() turns them into code points. From
 * there legalColumnName transliterates to a plain ASCII identifier, while originalSpelling keeps
 * the characters as UTF-8 for use between double quotes. Either route can map different fields to
 * one name, so settleCollisions works on the resulting list and compares names by firebirdNameKey,
 * the form in which Firebird tells them apart. The functions share constant tables but no changing
 * state.
 */
#include "column_names.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "code_page.h"
#include "reserved_words.h"

namespace dbf2ext {

namespace {

// Stands for a byte that cannot be decoded. legalColumnName turns it into an underscore, while
// originalSpelling and readableName keep it as a character.
constexpr char32_t kReplacement = 0xFFFD;

// The characters of bytes 0x80 to 0xFF; 0x98 is no character in 1251.
constexpr std::array<char32_t, 128> kDos866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};
constexpr std::array<char32_t, 128> kWin1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// ICAO Doc 9303 (7th edition) for the capitals U+0400 to U+042F; the small letters U+0430 to U+045F
// are the same letters 0x20 and 0x50 further on.
constexpr std::array<std::string_view, 48> kIcao = {
    "E", "E", "D", "G", "IE", "DZ", "I",  "I",  "J",  "LJ",   "NJ", "C", "K", "I", "U",  "DZ",
    "A", "B", "V", "G", "D",  "E",  "ZH", "Z",  "I",  "I",    "K",  "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F",  "KH", "TS", "CH", "SH", "SHCH", "IE", "Y", "",  "E", "IU", "IA"};

bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isIdentifierCharacter(char32_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Changes a to z only, independent of the locale, so the bytes of multibyte UTF-8 characters pass
// through upperCase intact.
char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view text)
{
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), asciiUpper);
    return upper;
}

// The code point of a valid UTF-8 sequence at `at` and its length; nothing when none starts there.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    // Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot start a sequence and get
    // length 0.
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
        : lead >= 0xE0 && lead < 0xF0                       ? 3
        : lead >= 0xC2 && lead < 0xE0                       ? 2
                                                            : 0;
    if (length == 0 || at + length > bytes.size()) return std::nullopt;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For D0 96 the lead gives 0x10, and the next byte makes it 0x10 << 6 | 0x16 = 0x0416.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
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

std::u32string decoded(std::string_view name, TNameCoding coding)
{
    std::u32string text;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (coding == TNameCoding::utf8) {
            const auto next = utf8At(name, at);
            text += next ? next->first : kReplacement;
            // After a bad byte decoding moves on by just one, so a valid character right behind it
            // is still found.
            at += next ? next->second : 1;
            continue;
        }
        // Both code pages agree with ASCII below 0x80; the tables cover only the upper half, hence
        // the offset.
        text += byte < 0x80 ? char32_t{byte} : (coding == TNameCoding::dos866 ? kDos866 : kWin1251)[byte - 0x80];
        ++at;
    }
    return text;
}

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

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The Latin letters of a Cyrillic letter, empty for the soft sign; nothing for any other character.
std::optional<std::string> transliterated(char32_t c, char32_t next)
{
    const bool capital = c >= 0x0400 && c <= 0x042F;
    const bool small = c >= 0x0430 && c <= 0x045F;
    if (c == 0x0490 || c == 0x0491) return std::string(c == 0x0490 ? "G" : "g");
    if (!capital && !small) return std::nullopt;
    // Capitals from U+0410 and small letters from U+0430 start at entry 16; U+0400 and U+0450
    // start at entry 0. U+0416 and U+0436 both give 22, "ZH", and U+0451 gives 1, "E".
    const char32_t index =
        capital ? (c >= 0x0410 ? c - 0x0410 + 16 : c - 0x0400) : (c >= 0x0450 ? c - 0x0450 : c - 0x0430 + 16);
    std::string latin(kIcao[index]);
    // A capital's further Latin letters follow the case of the next character: U+0416 becomes "Zh"
    // before a small letter, but "ZH" before a capital or at the end of the name.
    const bool nextIsSmall = (next >= 0x0430 && next <= 0x045F) || (next >= 'a' && next <= 'z');
    for (std::size_t i = 0; i < latin.size(); ++i)
        if (small || (i > 0 && nextIsSmall)) latin[i] = static_cast<char>(latin[i] - 'A' + 'a');
    return latin;
}

std::string positionalName(std::size_t position)
{
    return "FIELD" + std::to_string(position);
}

// The longest start of `text` of at most `limit` bytes that does not cut a UTF-8 sequence.
std::string truncated(std::string text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped; while it is a continuation byte, the cut lies inside a
    // character and moves back. Two 2-byte letters with a limit of 3 are cut at 2, leaving one
    // whole letter.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

TNameCoding nameCodingOf(TRecodeMode mode, std::uint8_t languageDriver, std::string_view name)
{
    // A requested recoding states what the source text is, so it outranks the header's language
    // driver byte.
    if (mode == TRecodeMode::ansiToOem) return TNameCoding::win1251;
    if (mode == TRecodeMode::oemToAnsi) return TNameCoding::dos866;
    if (const auto codePage = codePageOfLanguageDriver(languageDriver))
        return *codePage == TCodePage::dos866 ? TNameCoding::dos866 : TNameCoding::win1251;
    // A pure ASCII name counts as UTF-8, which is harmless because it decodes the same in all
    // three codings.
    return isValidUtf8(name) ? TNameCoding::utf8 : TNameCoding::dos866;
}

std::string storedFieldName(const TDbfField& field)
{
    std::string name = field.name();
    // For a name of nothing but spaces the search returns npos, and npos + 1 wraps to 0, so the
    // whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string readableName(std::string_view name, TNameCoding coding)
{
    std::string text;
    for (const char32_t c : decoded(name, coding)) {
        if (isControl(c) && c < 0x100) {
            // Room for the backslash, the x, two hex digits and the terminating null; control
            // characters stay below 0xA0, so two digits suffice.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            text += escaped;
        } else {
            appendUtf8(text, c);
        }
    }
    return text;
}

bool isLegalIdentifier(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxIdentifierBytes && isAsciiLetter(static_cast<unsigned char>(name[0]))
        && std::all_of(name.begin(), name.end(),
                       [](char c) { return isIdentifierCharacter(static_cast<unsigned char>(c)); })
        && !isReservedWord(name);
}

std::string legalColumnName(std::string_view name, TNameCoding coding, std::size_t position)
{
    // A legal name has only ASCII bytes, so it can be kept as it is without regard to the coding.
    if (isLegalIdentifier(name)) return std::string(name);
    const std::u32string text = decoded(name, coding);
    std::string legal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isIdentifierCharacter(c)) {
            legal += static_cast<char>(c);
        } else if (const auto latin = transliterated(c, i + 1 < text.size() ? text[i + 1] : U' ')) {
            // May append nothing, as for the soft sign, or several letters, so the result's length
            // differs from the source's.
            legal += *latin;
        } else {
            legal += '_';
        }
    }
    // Reached for an empty name or one made up of soft signs; at position 3 the result is
    // "FIELD3".
    if (legal.empty()) return positionalName(position);
    // Digits, underscores and dollar signs may not come first, so "1ST" becomes "F1ST". The prefix
    // adds a byte, so the length is cut only afterwards.
    if (!isAsciiLetter(static_cast<unsigned char>(legal[0]))) legal = "F" + legal;
    legal = truncated(legal, kMaxIdentifierBytes);
    // Tested after the cut, because shortening can itself produce a reserved word. One byte is
    // given up so that the underscore still fits the limit.
    if (isReservedWord(legal)) legal = truncated(legal, kMaxIdentifierBytes - 1) + "_";
    return legal;
}

std::string originalSpelling(std::string_view name, TNameCoding coding, std::size_t position)
{
    std::string text;
    // Spaces, quotes and Cyrillic letters survive here, so the result is an identifier only once
    // delimitedIdentifier has quoted it.
    for (const char32_t c : decoded(name, coding)) appendUtf8(text, isControl(c) ? U'_' : c);
    text = truncated(text, kMaxIdentifierBytes);
    // Firebird ignores trailing spaces in a delimited identifier, so a name of spaces is empty too.
    return text.find_first_not_of(' ') == std::string::npos ? positionalName(position) : text;
}

std::string delimitedIdentifier(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        // A quote inside the name is doubled so that it does not end the identifier: a"b is
        // written as "a""b".
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

// Gives two written names the same key when Firebird takes them for one. Unquoted names fold to
// capitals and quoted ones keep their case, so price and "PRICE" share a key while "price" has its
// own.
std::string firebirdNameKey(std::string_view written)
{
    if (written.size() < 2 || written.front() != '"' || written.back() != '"') return upperCase(written);
    std::string text;
    for (std::size_t i = 1; i + 1 < written.size(); ++i) {
        text += written[i];
        // Skips the second quote of a doubled pair, undoing delimitedIdentifier.
        if (written[i] == '"') ++i;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Changes names in place and in order: the first holder of a name keeps it and later ones get a
// number. A, A, A_2 becomes A, A_2, A_2_2, since the second column has taken A_2 by the time the
// third is looked at.
void settleCollisions(std::vector<std::string>& names, const std::vector<std::string>& taken, bool delimited)
{
    const auto key = [delimited](const std::string& name) {
        return firebirdNameKey(delimited ? delimitedIdentifier(name) : name);
    };
    std::vector<std::string> used;
    // The taken names are keyed as written, with any quotes they carry, whereas `names` holds bare
    // text that the key function quotes first when `delimited` is set.
    for (const std::string& name : taken) used.push_back(firebirdNameKey(name));
    const auto isUsed = [&used](const std::string& k) { return std::find(used.begin(), used.end(), k) != used.end(); };
    for (std::string& name : names) {
        const std::string base = name;
        for (int suffix = 2; isUsed(key(name)); ++suffix) {
            const std::string tail = std::string(1, '_').append(std::to_string(suffix));
            // Each try starts again from the base, giving A_3 rather than A_2_3, and shortens it
            // so that the suffix always fits within the limit.
            name = truncated(base, kMaxIdentifierBytes - tail.size()) + tail;
        }
        // Records the settled name, not the base, so that later columns avoid the numbered forms
        // too.
        used.push_back(key(name));
    }
}

}  // namespace dbf2ext
