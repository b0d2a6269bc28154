#pragma once

// Which text Firebird transliterates into the typed table's character set when it differs from the external
// table's: the rule the typed script checks before it inserts a text value, so that the program makes the same
// values NULL.

#include <bitset>
#include <cstddef>
#include <span>
#include <string>

namespace dbf2ext {

// What a field's bytes must be to transliterate from one set to another.
struct TTransliteration {
    enum class TKind { any, wellFormedUtf8, withoutBytes };
    TKind kind = TKind::any;
    // For withoutBytes: the bytes 0x80 to 0xFF (bit 0 is 0x80) whose characters the target lacks.
    std::bitset<128> lacking;
};

// The rule from `source` to `target` (Firebird's names; empty `target` for none): any bytes into the set itself,
// from OCTETS or from no declared set, and into UTF8 from a single-byte set; from NONE into UTF8 only well-formed
// UTF-8, and into any other set anything; between DOS866 and WIN1251 the bytes whose characters both have; from
// another single-byte set into DOS866 or WIN1251 ASCII only.
TTransliteration transliterationOf(const std::string& source, const std::string& target);

// Whether `bytes` transliterate by the rule.
bool transliterates(const TTransliteration& rule, std::span<const std::byte> bytes);

}  // namespace dbf2ext
