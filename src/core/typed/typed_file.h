#pragma once

// The typed file of a converted source in one call: the source planned as the run plans it, its data file read
// again in whole records, each decoded and written in Firebird's external record layout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/memo_rows.h"
#include "plan/table_columns.h"
#include "scripts/typed_script_writer.h"
#include "source/recode_mode.h"
#include "typed/external_layout.h"
#include "typed/value_decoder.h"

namespace dbf2ext {

// What the typed file is made from: the source and the data file a run wrote for it with the same mode and
// options, and where the typed file goes.
struct TTypedFileJob {
    std::string sourcePath;
    std::string dataPath;
    std::string typedPath;
    TRecodeMode mode = TRecodeMode::none;
    TScriptOptions script = {};
    // The typed script's options.
    TTypedScriptOptions typed = {};
    TValueOrder order = TValueOrder::packed;
    // The memo data file the run wrote and the length of its rows (see TMemoData), when the typed table is to have
    // the memo columns: the typed file then pairs each row with its memos by the record's number, and the insert
    // assembles their BLOBs from the memo data file as the typed script does. Without it the memo fields are left
    // out.
    std::optional<std::string> memoDataPath = std::nullopt;
    std::size_t memoRowBytes = kMemoShortestRow;
};

// The typed file written, and what loads it.
struct TTypedFile {
    // The refusal of the source, as the run refuses it; null when the file was written.
    const char* refusal = nullptr;
    // The typed script's columns, in the typed table's order; memo columns are not among them. None for a table
    // of memo fields only, whose typed file then holds nothing but the records' numbers, or nothing to load
    // without a memo data file (and the SQL texts are empty).
    std::vector<TTypedColumn> columns;
    // The source's memo fields left out of the typed table, for want of a memo data file.
    std::size_t memoFields = 0;
    // The memo columns, whose BLOBs the insert assembles from the memo data file.
    std::size_t memoColumns = 0;
    // The NULLs each column got, per reason.
    std::vector<TNullCounts> nullCounts;
    std::int64_t rowsWritten = 0;
    std::int64_t deletedLeftOut = 0;
    // The bytes Firebird gives a record of the external table; past kMaxFirebirdRecordSize it refuses the table,
    // and the typed script's own insert is the way left.
    std::int64_t firebirdRecordBytes = 0;
    // The external table `externalTable` over the typed file, and the INSERT that fills `typedTable` from it; with
    // memo columns, the memo data file's external table, the parts table and the block that fills `typedTable`
    // (see memoInsertText) in place of the INSERT.
    std::string externalTableText;
    std::string insertText;
};

// Writes the typed file of `job`: the external table is named `externalTable`, the INSERT fills `typedTable`.
// Throws EInOutError when a file cannot be read or written.
TTypedFile writeTypedFile(const TTypedFileJob& job, const std::string& externalTable, const std::string& typedTable);

}  // namespace dbf2ext
