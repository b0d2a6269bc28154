#pragma once

// Stage 4, the scripts: the SQL that declares the external table over the data file, and the typed
// script that copies its rows into real types.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files/binary_file.h"
#include "plan/table_columns.h"

namespace dbf2ext {

// The table script: one CREATE TABLE statement declaring the planned table over the data file, a
// char(1) column isDelete and then one char column per planned column, each with its character set
// when the plan names one, with CR LF line ends.
std::string tableScriptText(const std::string& dataPath, const TColumnPlan& plan);

// The longest external file name Firebird takes, in bytes.
inline constexpr std::size_t kMaxExternalFileName = 255;

// The note of `kind` for an external file's path longer than Firebird takes, naming the file ("data file") and the
// script that will not load; nothing for a path that fits.
std::optional<TRunNote> pathTooLongNote(TRunNote::TKind kind, const std::string& path, const std::string& file,
                                        const std::string& script);

// What the user should know about the data file's path as the table script names it: longer than
// Firebird takes, relative (a server resolves it against its own folder), or with bytes outside ASCII, which
// Firebird reads in the connection's character set and opens by their UTF-8 form.
TRunNotes dataPathWarnings(const std::string& dataPath);

// Writes the table script to `file`. Throws EInOutError.
void writeTableScript(TBinaryFile& file, const std::string& dataPath, const TColumnPlan& plan);

}  // namespace dbf2ext
