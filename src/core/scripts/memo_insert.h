#pragma once

// The typed script's copy for a source with memos: the memo data file declared as an external table, and a
// block that reads it beside the external table's rows, assembling each memo into its BLOB column.

#include <cstddef>
#include <string>
#include <vector>

#include "scripts/typed_columns.h"

namespace dbf2ext {

// A memo column of the typed table: its name, its BLOB type ("blob sub_type text character set WIN1251",
// "blob sub_type binary") and its field's position among the descriptors (from 1), as the memo data file
// gives it.
struct TMemoColumn {
    std::string name;
    std::string declaration;
    std::size_t fieldNumber = 0;
    // Text memos are read in the column's character set; binary ones as bytes.
    bool text = true;
    std::string characterSet;
};

// What the copy joins.
struct TMemoInsert {
    std::string externalTable;
    std::string memoTable;
    std::string memoDataPath;
    // The length of the memo data file's rows.
    std::size_t rowBytes = 0;
    // A global temporary table that holds the parts of a memo longer than a varchar, until the memo is whole.
    std::string partsTable;
    std::string typedTable;
    // The typed columns computed from the external table's rows, the memo columns after them.
    std::vector<TTypedColumn> columns;
    std::vector<TMemoColumn> memos;
    bool keepDeleted = false;
};

// The statements: CREATE TABLE of the memo data file and of the parts table, then an EXECUTE BLOCK (between SET
// TERM lines) that walks the external table's rows and the memo pieces side by side, both in file order, so that
// the whole copy reads each file once; a memo whose last piece is missing stays NULL.
std::string memoInsertText(const TMemoInsert& insert);

// The rows of a typed file, which the block walks in place of the external table's: the typed file's external
// table, one expression per typed column over it (a flagged NULL already NULL) and its column of each row's record
// number in the data file, which pairs the row with its memos. It holds only the rows to insert.
struct TMemoRowSource {
    std::string table;
    std::vector<std::string> values;
    std::string recordNumber;
};

// The same statements, the block walking `rows` beside the memo pieces; `insert.externalTable` is not read.
std::string memoInsertText(const TMemoInsert& insert, const TMemoRowSource& rows);

// The statement that drops the parts table, once the copy is committed.
std::string memoPartsDropText(const TMemoInsert& insert);

}  // namespace dbf2ext
