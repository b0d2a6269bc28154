/*
 * Decides whether text bytes can pass from one Firebird character set to another.
 * transliterationOf works out a rule from the two names, and transliterates applies that rule to
 * the bytes of a value without looking at the names again. The rule is a full UTF-8 check, a set
 * of high bytes that may not occur, or no restriction.
 */
#include "typed/transliteration.h"

#include <optional>

#include "scripts/typed_charset.h"
#include "source/code_page.h"

namespace dbf2ext {

namespace {

constexpr const char* kUtf8 = "UTF8";
constexpr const char* kNone = "NONE";

// Gives nullopt for every set but these two, which transliterationOf then treats as having no
// known mapping.
std::optional<TCodePage> cyrillicCodePage(const std::string& characterSet)
{
    if (characterSet == firebirdCharacterSet(TCodePage::dos866)) return TCodePage::dos866;
    if (characterSet == firebirdCharacterSet(TCodePage::win1251)) return TCodePage::win1251;
    return std::nullopt;
}

unsigned byteAt(std::span<const std::byte> bytes, std::size_t at)
{
    return std::to_integer<unsigned>(bytes[at]);
}

// The length of the well-formed UTF-8 sequence at `at`, by Unicode's table of well-formed byte sequences; 0
// for none.
std::size_t sequenceAt(std::span<const std::byte> bytes, std::size_t at)
{
    const unsigned lead = byteAt(bytes, at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // These bounds apply to the second byte only. The lead bytes tested below narrow them: E0 and
    // F0 to shut out overlong forms, ED to shut out surrogates, F4 to stay within U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    // A sequence cut off by the end of the bytes counts as malformed, and this test keeps the loop
    // from reading past them.
    if (at + length > bytes.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byteAt(bytes, at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool wellFormedUtf8(std::span<const std::byte> bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace

TTransliteration transliterationOf(const std::string& source, const std::string& target)
{
    TTransliteration rule;
    // Equal sets are settled before the UTF8 branch, so NONE is the one source whose bytes get
    // checked there.
    if (target.empty() || source == target || source.empty() || source == "OCTETS") return rule;
    if (target == kUtf8) {
        if (source == kNone) rule.kind = TTransliteration::TKind::wellFormedUtf8;
        return rule;
    }
    // NONE's bytes are taken as the target's own.
    if (source == kNone) return rule;
    const std::optional<TCodePage> from = cyrillicCodePage(source);
    const std::optional<TCodePage> to = cyrillicCodePage(target);
    // Bit n stands for byte 0x80 + n. Unless both sets are known code pages all 128 bits are set,
    // so only bytes below 0x80 pass.
    rule.lacking = from && to ? lackingCharacters(*from, *to) : std::bitset<128>().set();
    // With no byte lacking, kind `any` spares transliterates the scan.
    rule.kind = rule.lacking.none() ? TTransliteration::TKind::any : TTransliteration::TKind::withoutBytes;
    return rule;
}

bool transliterates(const TTransliteration& rule, std::span<const std::byte> bytes)
{
    switch (rule.kind) {
    case TTransliteration::TKind::any: return true;
    case TTransliteration::TKind::wellFormedUtf8: return wellFormedUtf8(bytes);
    case TTransliteration::TKind::withoutBytes:
        for (const std::byte b : bytes) {
            const unsigned byte = std::to_integer<unsigned>(b);
            // The range test comes first because the subtraction would wrap for a lower byte. Byte
            // 0x98 looks up bit 24.
            if (byte >= 0x80 && rule.lacking[byte - 0x80]) return false;
        }
        return true;
    }
    return true;
}

}  // namespace dbf2ext
