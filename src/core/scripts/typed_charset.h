#pragma once

// The typed table's text in another character set than the external table's: Firebird transliterates each value
// on insert, and a value it could not transliterate would abort the insert, so such a value is NULL instead.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/run_notes.h"
#include "plan/table_columns.h"
#include "scripts/memo_insert.h"
#include "scripts/typed_columns.h"
#include "source/code_page.h"

namespace dbf2ext {

// The character sets the typed table's text can be declared in: UTF8, DOS866 and WIN1251.
// Firebird's name of the one called `name` in any letter case; nothing for another.
std::optional<std::string> typedTextCharacterSet(const std::string& name);

// The bytes 0x80 to 0xFF of `from` (bit 0 is 0x80) whose characters `to` lacks, 1251's 0x98 (no character)
// among them.
std::bitset<128> lackingCharacters(TCodePage from, TCodePage to);

// The most bytes one character takes in the set: 4 in UTF8, 1 in the single-byte sets.
int bytesPerCharacter(const std::string& characterSet);

// The SQL condition that holds when the bytes of `column` (an external table's column of `width` bytes, text in
// `source`) all become characters of `target`: for UTF8 from NONE, when they are well-formed UTF-8; between DOS866
// and WIN1251, when the other has each character; from another single-byte set to DOS866 or WIN1251, when they
// are ASCII. Empty when every value transliterates: into UTF8 from a single-byte set, into the set itself.
std::string transliterableCondition(const std::string& column, int width, const std::string& source,
                                    const std::string& target);

// The typed column of a text field (`source`'s column) declared in `target`: the same value, NULL where it cannot
// be transliterated (unless not `guarded`, when no value needs it), and as many bytes a row as the set's characters
// can take.
TTypedColumn inCharacterSet(TTypedColumn typed, const TTableColumn& source, const std::string& target,
                            bool guarded = true);

// A text memo's BLOB declared in `target` when every memo transliterates (into UTF8 from a single-byte set, into
// DOS866 or WIN1251 from NONE); read, as before, in the external table's set. Otherwise it keeps the external
// table's set: a memo reaches Firebird in rows, and a character cut between two rows cannot be checked alone.
TMemoColumn memoInCharacterSet(TMemoColumn memo, const std::string& target);

// The statement that counts, per text column declared in `target`, the values of the external table's rows
// (`plan`) that are NULL because they cannot be transliterated; empty when no column can have one. `where` is
// the condition on the rows copied ("" for all).
std::string untransliteratedCountText(const TColumnPlan& plan, const std::string& target, const std::string& where);

// One note per text field of `plan` whose varchar in `target` can take more bytes than Firebird's longest
// varchar: the typed script will not load.
TRunNotes typedCharsetWarnings(const TColumnPlan& plan, const std::string& target);

}  // namespace dbf2ext
