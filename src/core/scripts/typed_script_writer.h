#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/binary_file.h"
#include "plan/memo_rows.h"
#include "plan/run_notes.h"
#include "plan/table_columns.h"
#include "scripts/memo_insert.h"
#include "scripts/typed_columns.h"

namespace dbf2ext {

inline constexpr const char* kTypedTableSuffix = "_data";
inline constexpr const char* kDeletedColumnName = "is_deleted";

// What the typed script says besides the planned columns.
struct TTypedScriptOptions {
    // The typed table's name; empty gives the external table's name followed by "_data".
    std::string tableName;
    TSqlDialect dialect = TSqlDialect::three;
    // Whether records marked deleted are copied too, with a column is_deleted that says which they are.
    bool keepDeleted = false;
    // The character set of the typed table's text columns and text BLOBs (see typedTextCharacterSet); empty keeps
    // the external table's.
    std::string textCharacterSet = {};
};

// The script that copies the external table's rows into a table of typed columns.
struct TTypedScript {
    std::string tableName;
    std::vector<TTypedColumn> columns;
    // The BLOB columns of the memo fields, after the others.
    std::vector<TMemoColumn> memos;
    // One note per memo field left out of the typed table.
    TRunNotes memosLeftOut;
    // One note per numeric field whose column holds fewer integer digits than its width.
    TRunNotes numbersCapped;
    // Whether the copy takes records marked deleted too: when asked, or when there is no other column.
    bool keepsDeleted = false;
    // The memo data file the copy reads, when it has memo columns.
    std::optional<std::string> memoDataPath;
    // The statements, with CR LF line ends.
    std::string text;
};

// The typed table's default name: the external table's name, shortened to leave room within 31 bytes,
// followed by "_data"; shortened by one byte more when that would be the external table's own name.
std::string defaultTypedTableName(const std::string& externalTable);

// The external table over the memo data file: the external table's name followed by "_memo", within 31 bytes,
// and another than the typed table's.
std::string memoTableName(const std::string& externalTable, const std::string& typedTable);

// The table that holds a long memo's parts while the typed script assembles it: the external table's name followed
// by "_memo_parts", within 31 bytes, and another than the typed table's and the memo table's.
std::string memoPartsTableName(const std::string& externalTable, const std::string& typedTable);

// The typed script for the planned external table: CREATE TABLE with one typed column per planned field's
// column, in the same order and with the same names, then the memo fields' BLOB columns; the copy of every
// record not marked deleted (every record, and the column is_deleted, when `options.keepDeleted`, or when
// there is no other column to create); COMMIT. Without memo columns the copy is one INSERT ... SELECT; with
// them, a COMMIT, the memo data file at `memoDataPath` declared as an external table of rows of `memoRowBytes`
// (see memoRowBytesFor), the parts table and the
// block that joins them (see memoInsertText), and after the COMMIT the parts table dropped. Without `memoDataPath` the
// memo fields (see TDbfField::isMemo) are left out, each with a note. Fillers and Visual FoxPro's null flags are left
// out; the null flags make the fields they mark NULL. After the copy, a SELECT counts per column the values left
// NULL that the typed table could not take: text that cannot be transliterated, numbers beyond a numeric capped
// below its field's width. `found`, when given, says per typed column (in the order of `columns`) what a scan of the
// data file found in its values, and the columns' expressions keep only the guards those call for.
TTypedScript typedScriptOf(const TColumnPlan& plan, const TTypedScriptOptions& options,
                           const std::optional<std::string>& memoDataPath = std::nullopt,
                           std::size_t memoRowBytes = kMemoLongestRow, std::span<const TValueFindings> found = {});

// The size Firebird gives a row of the typed table, in bytes: its null flags (4 bytes per 32 columns,
// with one bit to spare) and every column's storage at its alignment.
std::int64_t typedRecordSize(const TTypedScript& script);

// What the user should know about the typed script: the memo fields left out, the numbers capped, a row larger
// than Firebird holds, a memo data path longer than Firebird takes.
TRunNotes typedScriptWarnings(const TTypedScript& script);

// How many of the typed table's columns got which type, for people to read: "typed table et_data,
// 3 columns: 2 varchar, 1 date".
std::string typeCounts(const TTypedScript& script);

// Writes the typed script's text to `file`. Throws EInOutError.
void writeTypedScript(TBinaryFile& file, const TTypedScript& script);

}  // namespace dbf2ext
