#pragma once

// Stage 2, the plan: the external table's columns and their names, and the paths of
// the outputs, decided before a byte is copied.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/run_notes.h"
#include "source/code_page.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

inline constexpr const char* kDefaultTableName = "et";
// The largest record Firebird holds, in bytes, its null flags included.
inline constexpr std::int64_t kMaxFirebirdRecordSize = 65535;

// How the script names its columns: legal unquoted identifiers; every name in its own spelling as a
// dialect-3 delimited identifier; or the names as stored, refusing a source with a name Firebird would
// reject unquoted (see isLegalIdentifier) or two names Firebird takes for one. Under every rule the
// names are distinct as Firebird compares them, from each other and from isDelete and the fillers.
enum class TNameRule { legal, quote, keep };

// Which character set the columns declare: the code page of the bytes written for text fields (C and V
// not flagged binary), OCTETS for binary fields (see TDbfField::holdsBinary) and NONE for the rest; NONE
// for all; none at all (plain char(n)); or one named set for text fields, OCTETS for binary fields and NONE
// for the rest.
enum class TCharsetRule { automatic, none, omit, named };

// What the table script says besides the fields' widths. The defaults are the window's.
struct TScriptOptions {
    std::string tableName = kDefaultTableName;
    TNameRule names = TNameRule::legal;
    TCharsetRule charset = TCharsetRule::automatic;
    // Firebird's name of a single-byte character set, for TCharsetRule::named.
    std::string charsetName;
    // The code page of the source's text when known apart from its header (stated by the user, or guessed):
    // it wins over the one the language-driver byte names.
    std::optional<TCodePage> codePage = std::nullopt;
};

// The longest char column Firebird declares, in bytes.
inline constexpr std::int64_t kMaxFirebirdCharLength = 32767;
inline constexpr const char* kFillerName = "filler";

// One column of the table script: a field of the source that occupies at least one byte, or a filler
// that declares bytes of the record after the last field.
struct TTableColumn {
    // The column's name as the script writes it: a legal identifier, or under TNameRule::quote a
    // delimited one, quotes included.
    std::string name;
    // Firebird's name of the column's character set; "" when the script declares none.
    std::string characterSet;
    // The field's descriptor; all zero for a filler.
    TDbfField field;
    // Where the column starts in the record, in bytes; the deletion flag is byte 0.
    std::int64_t offset = 0;
    // The field's position among the descriptors, counted from 1; 0 for a filler.
    std::size_t fieldNumber = 0;
    // The bytes a filler declares; 0 for a field's column.
    std::int64_t fillerLength = 0;
    // The field's name in UTF-8, for people to read; empty for a filler.
    std::string fieldName{};

    bool isFiller() const { return fillerLength > 0; }
    // The bytes of the record the column declares.
    std::int64_t length() const { return isFiller() ? fillerLength : field.length(); }
};

// The table a script declares for one source, and what its user should be told about it.
struct TColumnPlan {
    std::string tableName;
    // The character set of the isDelete column; "" when the script declares none.
    std::string deletionFlagCharacterSet;
    // The character set text fields declare (memo text takes it too); "" when the script declares none.
    std::string textCharacterSet;
    std::vector<TTableColumn> columns;
    // One note per field whose column name differs from its stored name.
    TRunNotes renames;
    // One note per field left out (length 0), for the fillers and per limit of Firebird the row goes past.
    TRunNotes warnings;
    // The refusal of a record shorter than its fields or, under TNameRule::keep, of a name that cannot go
    // into SQL; null otherwise.
    const char* refusal = nullptr;
};

// Plans the columns of the table script for a source's header and descriptors, the recoding of its
// character fields and the script options. A record length beyond 1 + the fields' lengths gets filler
// columns (char of at most 32767 bytes, OCTETS unless the rule says NONE or none) after the fields, so
// that the script declares every byte of a record; a record length below it (but not 0) is refused.
TColumnPlan planTableColumns(const TDbfHeader& header, const TDbfFieldList& fields, TRecodeMode mode,
                             const TScriptOptions& options);

// Plans the columns for a readable source's layout; see above. A record length the fields were trusted over
// (see readSourceLayout) gets a warning.
TColumnPlan planTableColumns(const TSourceLayout& layout, TRecodeMode mode, const TScriptOptions& options);

// What the user is told when the fields were trusted over the header's record length; nothing otherwise.
std::optional<TRunNote> recordLengthNote(const TSourceLayout& layout);

// The code page of the source's text as the plan takes it: the options' when set, else the one the
// language-driver byte names.
std::optional<TCodePage> sourceCodePage(const TDbfHeader& header, const TScriptOptions& options);

// The size Firebird gives a record of the planned table, in bytes: its null flags and every column,
// one byte per character.
std::int64_t firebirdRecordSize(const TColumnPlan& plan);

}  // namespace dbf2ext
