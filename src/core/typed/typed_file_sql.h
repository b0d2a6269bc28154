#pragma once

// The SQL that loads a typed table from a typed external file: the external table over the file, and the
// INSERT ... SELECT that turns its flag columns back into NULLs.

#include <string>
#include <vector>

#include "scripts/memo_insert.h"
#include "scripts/typed_columns.h"
#include "typed/external_layout.h"

namespace dbf2ext {

// CREATE TABLE `tableName` EXTERNAL FILE over the typed file at `dataPath`, its columns as `layout` has them.
std::string typedExternalTableText(const std::string& tableName, const std::string& dataPath,
                                   const TExternalLayout& layout);

// INSERT INTO `typedTable` (its columns, in order) SELECT each value from `externalTable`, or NULL where the
// column's flag is set.
std::string typedFileInsertText(const std::string& typedTable, const std::vector<TTypedColumn>& columns,
                                const std::string& externalTable, const TExternalLayout& layout);

// The statements that fill the typed table of `insert` (its memo columns included) from the typed file's external
// table `insert.externalTable`, laid out as `layout`, whose column `recordNumber` holds each row's record number:
// the memo data file's tables and the typed script's memo block, walking the typed file's rows.
std::string typedFileMemoInsertText(const TMemoInsert& insert, const TExternalLayout& layout,
                                    const std::string& recordNumber);

}  // namespace dbf2ext
