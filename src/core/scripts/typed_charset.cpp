/*
 * Decides which values survive a change of character set and writes that decision as SQL.
 * transliterablePattern is the centre: it returns a SIMILAR TO pattern over raw bytes, or an empty
 * string when no test is needed. The column declaration and the count of lost values both take
 * their condition from it through transliterableCondition, so the two agree on which values fail;
 * memos only ask whether the pattern is empty. Callers must therefore treat an empty result as
 * "every value passes", not as a failure.
 */
#include "scripts/typed_charset.h"

#include <array>
#include <bitset>

#include "scripts/sql_text.h"
#include "source/code_page_characters.h"
#include "text/ascii.h"

namespace dbf2ext {

namespace {

constexpr const char* kUtf8 = "UTF8";
constexpr const char* kNone = "NONE";

// Bytes are spelled as ascii_char calls, so the patterns put no byte above 0x7F into the script
// itself.
std::string byteCode(unsigned byte)
{
    return "ascii_char(" + std::to_string(byte) + ")";
}

// A SIMILAR TO class of the bytes from `first` to `last`, as the SQL that builds it.
std::string byteRange(unsigned first, unsigned last)
{
    return first == last ? byteCode(first) : byteCode(first) + " || '-' || " + byteCode(last);
}

std::string byteClass(const std::vector<std::pair<unsigned, unsigned>>& ranges)
{
    // The quotes belong to the SQL: 0x80 to 0xBF gives '[' || ascii_char(128) || '-' ||
    // ascii_char(191) || ']'.
    std::string text = "'['";
    for (const auto& [first, last] : ranges) text += " || " + byteRange(first, last);
    return text + " || ']'";
}

// The SIMILAR TO pattern of well-formed UTF-8, as Unicode's table of well-formed byte sequences gives it.
std::string utf8Pattern()
{
    const std::string tail = byteClass({{0x80, 0xBF}});
    // One alternative per shape of character, ASCII first. The narrowed second bytes after 0xE0
    // and 0xF0 shut out overlong forms, after 0xED surrogates, and after 0xF4 values above
    // U+10FFFF. Bytes 0xC0, 0xC1 and 0xF5 to 0xFF appear in no alternative, so a value holding one
    // fails.
    const std::vector<std::string> sequences = {
        "'[^' || " + byteRange(0x80, 0xFF) + " || ']'",
        byteClass({{0xC2, 0xDF}}) + " || " + tail,
        byteCode(0xE0) + " || " + byteClass({{0xA0, 0xBF}}) + " || " + tail,
        byteClass({{0xE1, 0xEC}, {0xEE, 0xEF}}) + " || " + tail + " || " + tail,
        byteCode(0xED) + " || " + byteClass({{0x80, 0x9F}}) + " || " + tail,
        byteCode(0xF0) + " || " + byteClass({{0x90, 0xBF}}) + " || " + tail + " || " + tail,
        byteClass({{0xF1, 0xF3}}) + " || " + tail + " || " + tail + " || " + tail,
        byteCode(0xF4) + " || " + byteClass({{0x80, 0x8F}}) + " || " + tail + " || " + tail};
    // The group repeats from zero times, so an empty value matches too.
    std::string pattern = "'('";
    for (std::size_t i = 0; i < sequences.size(); ++i) pattern += (i == 0 ? " || " : " || '|' || ") + sequences[i];
    return pattern + " || ')*'";
}

// The pattern of text without the bytes marked in `lacking` (bytes 0x80 to 0xFF); empty when none is.
std::string withoutBytes(const std::bitset<128>& lacking)
{
    std::vector<std::pair<unsigned, unsigned>> ranges;
    for (unsigned byte = 0; byte < 128; ++byte) {
        if (!lacking[byte]) continue;
        // Neighbouring bytes join into one range to keep the pattern short: bits 0, 1 and 5 give
        // 0x80 to 0x81 and 0x85 alone.
        if (!ranges.empty() && ranges.back().second == 0x80 + byte - 1)
            ranges.back().second = 0x80 + byte;
        else
            ranges.push_back({0x80 + byte, 0x80 + byte});
    }
    if (ranges.empty()) return "";
    std::string pattern = "'[^'";
    for (const auto& [first, last] : ranges) pattern += " || " + byteRange(first, last);
    return pattern + " || ']*'";
}

std::optional<TCodePage> cyrillicCodePage(const std::string& characterSet)
{
    if (characterSet == firebirdCharacterSet(TCodePage::dos866)) return TCodePage::dos866;
    if (characterSet == firebirdCharacterSet(TCodePage::win1251)) return TCodePage::win1251;
    return std::nullopt;
}

// The order of the tests matters: NONE into UTF8 must be caught before the general rule for NONE,
// which asks for no check.
std::string transliterablePattern(const std::string& source, const std::string& target)
{
    if (source == target || source.empty() || source == "OCTETS") return "";
    if (target == kUtf8) return source == kNone ? utf8Pattern() : "";
    // NONE's bytes are taken as the target's own.
    if (source == kNone) return "";
    const std::optional<TCodePage> from = cyrillicCodePage(source);
    const std::optional<TCodePage> to = cyrillicCodePage(target);
    if (from && to) return withoutBytes(lackingCharacters(*from, *to));
    // With no character table for one of the two sets, all 128 high bytes count as lacking, which
    // leaves only ASCII values.
    return withoutBytes(std::bitset<128>().set());
}

}  // namespace

std::bitset<128> lackingCharacters(TCodePage from, TCodePage to)
{
    std::bitset<128> lacking;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const char32_t c = characterOf(from, static_cast<std::uint8_t>(byte));
        bool found = false;
        for (unsigned other = 0x80; other <= 0xFF && !found; ++other)
            found = characterOf(to, static_cast<std::uint8_t>(other)) == c;
        // U+FFFD stands for no character, so a byte that maps to it is lacking even if the other
        // page has such a byte as well.
        lacking[byte - 0x80] = !found || c == 0xFFFD;
    }
    return lacking;
}

std::optional<std::string> typedTextCharacterSet(const std::string& name)
{
    const std::string upper = asciiUpperCase(name);
    for (const char* known : {kUtf8, "DOS866", "WIN1251"})
        if (upper == known) return upper;
    return std::nullopt;
}

int bytesPerCharacter(const std::string& characterSet)
{
    return characterSet == kUtf8 ? 4 : 1;
}

std::string transliterableCondition(const std::string& column, int width, const std::string& source,
                                    const std::string& target)
{
    const std::string pattern = transliterablePattern(source, target);
    if (pattern.empty()) return "";
    // The cast to NONE lets the pattern see the stored bytes without transliterating them, so the
    // test cannot fail on the values it is meant to find.
    return "cast(" + column + " as varchar(" + std::to_string(width) + ") character set NONE) similar to " + pattern;
}

TTypedColumn inCharacterSet(TTypedColumn typed, const TTableColumn& source, const std::string& target, bool guarded)
{
    const int width = source.field.length();
    typed.declaration = "varchar(" + std::to_string(width) + ")" + characterSetClause(target);
    const std::string condition = transliterableCondition(source.name, width, source.characterSet, target);
    // The case has no else branch, so a value that fails the condition becomes NULL.
    if (guarded && !condition.empty()) typed.value = "case when " + condition + " then " + typed.value + " end";
    // The width counts characters in the declaration but bytes here, plus two for the varchar's
    // length word: width 10 takes 42 bytes in UTF8 and 12 in WIN1251.
    typed.storageBytes = std::int64_t{width} * bytesPerCharacter(target) + 2;
    return typed;
}

TMemoColumn memoInCharacterSet(TMemoColumn memo, const std::string& target)
{
    // A memo reaches Firebird in rows of the memo data file, and a character (a UTF-8 sequence) may lie across
    // two of them: no row can be checked alone, so only a memo that always transliterates changes its set.
    if (!memo.text || memo.characterSet.empty() || !transliterablePattern(memo.characterSet, target).empty())
        return memo;
    // Only the declaration changes; characterSet still names the set in which the memo's bytes are
    // read.
    memo.declaration = "blob sub_type text" + characterSetClause(target);
    return memo;
}

std::string untransliteratedCountText(const TColumnPlan& plan, const std::string& target, const std::string& where)
{
    std::vector<std::string> counts;
    for (const TTableColumn& column : plan.columns) {
        if (!column.field.holdsText() || column.isFiller()) continue;
        const std::string condition =
            transliterableCondition(column.name, column.field.length(), column.characterSet, target);
        if (condition.empty()) continue;
        // `where` is joined without brackets, so it must not hold a bare OR, which would bind more
        // loosely than the added "and".
        counts.push_back("select " + sqlStringLiteral(column.name)
                         + " as column_name, count(*) as not_transliterated from " + plan.tableName + " where "
                         + (where.empty() ? "" : where + " and ") + "not (" + condition + ")");
    }
    // Without this return the result would be a lone semicolon instead of the empty text that
    // callers are promised.
    if (counts.empty()) return "";
    std::string text;
    // Each select yields one row, so the joined statement reports one row per column that can lose
    // values, zero counts included.
    for (std::size_t i = 0; i < counts.size(); ++i)
        text += (i == 0 ? "" : std::string(kLineEnd) + "union all" + kLineEnd) + counts[i];
    return text + ";" + kLineEnd;
}

TRunNotes typedCharsetWarnings(const TColumnPlan& plan, const std::string& target)
{
    TRunNotes notes;
    for (const TTableColumn& column : plan.columns) {
        if (!column.field.holdsText() || column.isFiller() || column.field.isMemo()) continue;
        const std::int64_t bytes = std::int64_t{column.field.length()} * bytesPerCharacter(target);
        // In UTF8 a length of 8191 gives 32764 bytes and fits, while 8192 gives 32768 and is
        // noted.
        if (bytes <= kMaxFirebirdVarcharBytes) continue;
        TRunNote note =
            runNote(TRunNote::TKind::typedColumnTooLong,
                    "field " + std::to_string(column.fieldNumber) + " \"" + column.fieldName + "\" becomes varchar("
                        + std::to_string(column.field.length()) + ") in " + target + ", up to " + std::to_string(bytes)
                        + " bytes, more than the " + std::to_string(kMaxFirebirdVarcharBytes)
                        + " of Firebird's longest varchar: the typed script will not load");
        note.fieldNumber = column.fieldNumber;
        note.fieldName = column.fieldName;
        note.bytes = bytes;
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace dbf2ext
