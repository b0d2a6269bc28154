/*
 * Turns the raw bytes of DBF field names into column names for Firebird scripts. A coding is
 * chosen first, since the same bytes decode to different characters under each one, and the name
 * is then decoded to code points. From there it becomes either a plain ASCII identifier, with
 * Cyrillic spelled in Latin letters, or its own spelling in UTF-8 for use between quotes. Both
 * ways work on one name at a time and can give two fields the same result, so collisions are
 * settled afterwards over the whole list.
 */
#include "plan/column_names.h"

#include <algorithm>
#include <array>
#include <optional>

#include "plan/reserved_words.h"
#include "source/code_page.h"
#include "source/code_page_characters.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace dbf2ext {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICAO Doc 9303 (7th edition) for the capitals U+0400 to U+042F; the small letters U+0430 to U+045F
// are the same letters 0x20 and 0x50 further on.
constexpr std::array<std::string_view, 48> kIcao = {
    "E", "E", "D", "G", "IE", "DZ", "I",  "I",  "J",  "LJ",   "NJ", "C", "K", "I", "U",  "DZ",
    "A", "B", "V", "G", "D",  "E",  "ZH", "Z",  "I",  "I",    "K",  "L", "M", "N", "O",  "P",
    "R", "S", "T", "U", "F",  "KH", "TS", "CH", "SH", "SHCH", "IE", "Y", "",  "E", "IU", "IA"};

bool isIdentifierCharacter(char32_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

std::u32string decoded(std::string_view name, TNameCoding coding)
{
    std::u32string text;
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (coding == TNameCoding::utf8) {
            // A byte that starts no valid sequence becomes one U+FFFD and is stepped over alone,
            // so the loop always advances and decoding resumes at the next byte.
            const auto next = utf8At(name, at);
            text += next ? next->first : kReplacement;
            at += next ? next->second : 1;
            continue;
        }
        text += byte < 0x80 ? char32_t{byte}
                            : characterOf(coding == TNameCoding::dos866 ? TCodePage::dos866 : TCodePage::win1251, byte);
        ++at;
    }
    return text;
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
    // These two letters lie outside both ranges above, so they must be answered before the range
    // test turns them away.
    if (c == 0x0490 || c == 0x0491) return std::string(c == 0x0490 ? "G" : "g");
    if (!capital && !small) return std::nullopt;
    // The table starts at U+0400, with U+0410 at index 16, but the small letters run the other way
    // round: U+0430 to U+044F come first and match index 16 on. U+0436 gives 0x0436 - 0x0430 + 16
    // = 22, "ZH".
    const char32_t index =
        capital ? (c >= 0x0410 ? c - 0x0410 + 16 : c - 0x0400) : (c >= 0x0450 ? c - 0x0450 : c - 0x0430 + 16);
    std::string latin(kIcao[index]);
    // A capital's later letters follow the case of the next character: U+0416 gives "Zh" before a
    // small letter, but "ZH" before a capital or at the end of the name.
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
    // `text[end]` is the first byte dropped; while it is a continuation byte the cut would split a
    // character, so it moves back. Sixteen two-byte letters under a limit of 31 keep 15 letters,
    // 30 bytes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

TNameCoding nameCodingOf(TRecodeMode mode, std::uint8_t languageDriver, std::string_view name)
{
    return nameCodingOf(mode, codePageOfLanguageDriver(languageDriver), name);
}

TNameCoding nameCodingOf(TRecodeMode mode, std::optional<TCodePage> codePage, std::string_view name)
{
    // An explicit recoding mode outranks the code page, which counts only in mode none.
    if (mode == TRecodeMode::ansiToOem) return TNameCoding::win1251;
    if (mode == TRecodeMode::oemToAnsi) return TNameCoding::dos866;
    if (codePage) return *codePage == TCodePage::dos866 ? TNameCoding::dos866 : TNameCoding::win1251;
    return isValidUtf8(name) ? TNameCoding::utf8 : TNameCoding::dos866;
}

std::string storedFieldName(const TDbfField& field)
{
    std::string name = field.name();
    // For a name of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole name
    // is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::string readableName(std::string_view name, TNameCoding coding)
{
    std::string text;
    for (const char32_t c : decoded(name, coding)) appendUtf8(text, c);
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
    if (isLegalIdentifier(name)) return std::string(name);
    const std::u32string text = decoded(name, coding);
    std::string legal;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isIdentifierCharacter(c)) {
            legal += static_cast<char>(c);
        } else if (const auto latin = transliterated(c, i + 1 < text.size() ? text[i + 1] : U' ')) {
            legal += *latin;
        } else {
            legal += '_';
        }
    }
    // Also reached by a name made only of soft signs, which transliterate to nothing.
    if (legal.empty()) return positionalName(position);
    if (!isAsciiLetter(static_cast<unsigned char>(legal[0]))) legal = "F" + legal;
    // Cutting comes after the "F" so that the prefix counts towards the limit, and before the
    // reserved-word test because a cut can itself leave a reserved word.
    legal = truncated(legal, kMaxIdentifierBytes);
    if (isReservedWord(legal)) legal = truncated(legal, kMaxIdentifierBytes - 1) + "_";
    return legal;
}

std::string originalSpelling(std::string_view name, TNameCoding coding, std::size_t position)
{
    std::string text;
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
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string firebirdNameKey(std::string_view written)
{
    if (written.size() < 2 || written.front() != '"' || written.back() != '"') return asciiUpperCase(written);
    std::string text;
    for (std::size_t i = 1; i + 1 < written.size(); ++i) {
        text += written[i];
        // Steps over the second quote of a doubled pair, so `"a""b"` gives the key a"b.
        if (written[i] == '"') ++i;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void settleCollisions(std::vector<std::string>& names, const std::vector<std::string>& taken, bool delimited)
{
    // Names in `taken` are keyed as they stand, already in written form, while `names` hold bare
    // text that must be quoted first when delimited.
    const auto key = [delimited](const std::string& name) {
        return firebirdNameKey(delimited ? delimitedIdentifier(name) : name);
    };
    std::vector<std::string> used;
    for (const std::string& name : taken) used.push_back(firebirdNameKey(name));
    const auto isUsed = [&used](const std::string& k) { return std::find(used.begin(), used.end(), k) != used.end(); };
    for (std::string& name : names) {
        const std::string base = name;
        for (int suffix = 2; isUsed(key(name)); ++suffix) {
            const std::string tail = std::string(1, '_').append(std::to_string(suffix));
            // Each try starts from the base, giving A_2 then A_3 rather than A_2_3. A 31-byte base
            // keeps 29 bytes before "_2". The new name is tested again, as it may be in use too:
            // A, A, A_2 becomes A, A_2, A_2_2.
            name = truncated(base, kMaxIdentifierBytes - tail.size()) + tail;
        }
        used.push_back(key(name));
    }
}

}  // namespace dbf2ext
