#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/code_page.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

// The longest identifier Firebird 3 takes, in bytes.
inline constexpr std::size_t kMaxIdentifierBytes = 31;

// The text a field name's bytes are in.
enum class TNameCoding { dos866, win1251, utf8 };

// The coding of a field name's bytes: the code page the source's text is in (1251 in mode ansi-oem,
// 866 in oem-ansi); in mode none the one the language-driver byte names, else UTF-8 when the bytes are
// valid UTF-8, else 866.
TNameCoding nameCodingOf(TRecodeMode mode, std::uint8_t languageDriver, std::string_view name);

// The same for a source whose text is known to be in `codePage`, or in none known.
TNameCoding nameCodingOf(TRecodeMode mode, std::optional<TCodePage> codePage, std::string_view name);

// A field's name as stored: its bytes up to the first zero, trailing spaces dropped.
std::string storedFieldName(const TDbfField& field);

// The name's characters in UTF-8, for people to read; bytes that are no character in the coding
// become U+FFFD. Control characters stay: whatever shows the name escapes what its medium would obey.
std::string readableName(std::string_view name, TNameCoding coding);

// Whether `name` can stand unquoted as a column or table name in both dialects: an ASCII letter, then
// letters, digits, "_" and "$", at most 31 bytes, and no reserved word.
bool isLegalIdentifier(std::string_view name);

// The legal name for the field name `name` at `position` (counted from 1), before collisions are
// settled: the name itself when already legal; else Cyrillic transliterated (ICAO Doc 9303), every
// other character but letters, digits, "_" and "$" made "_", "F" put before a first character that is
// no letter, "FIELD<position>" for an empty name, at most 31 bytes, and "_" after a reserved word.
std::string legalColumnName(std::string_view name, TNameCoding coding, std::size_t position);

// The name in its own spelling, for a dialect-3 delimited identifier: its characters in UTF-8 with
// control characters made "_", at most 31 bytes; "FIELD<position>" for an empty name.
std::string originalSpelling(std::string_view name, TNameCoding coding, std::size_t position);

// `text` as a delimited identifier: in double quotes, each double quote inside doubled.
std::string delimitedIdentifier(std::string_view text);

// How Firebird tells a column or table name from another, for the name as a script writes it: a delimited
// identifier (in double quotes) by its text between the quotes, doubled quotes made single and trailing
// spaces dropped; any other name in upper case.
std::string firebirdNameKey(std::string_view written);

// Makes `names` distinct from one another and from the names `taken` (as the script writes them) as
// Firebird compares names, in order: a name met before gets "_2", "_3", ... (shortened to stay within 31
// bytes). `delimited` says that the script writes `names` as delimited identifiers.
void settleCollisions(std::vector<std::string>& names, const std::vector<std::string>& taken, bool delimited);

}  // namespace dbf2ext
