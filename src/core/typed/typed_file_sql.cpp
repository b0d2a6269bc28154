/*
 * Builds the statements that load a typed file from the layout it was written with. The external
 * table declares the layout's columns, flags included, and one list of select expressions, which
 * puts the NULLs back, serves both the plain INSERT and the memo block. Columns pair with values
 * by position, so the typed columns must come in the order the layout was built from.
 */
#include "typed/typed_file_sql.h"

#include "scripts/sql_text.h"

namespace dbf2ext {

std::string typedExternalTableText(const std::string& tableName, const std::string& dataPath,
                                   const TExternalLayout& layout)
{
    std::vector<std::string> declarations;
    // Follows the layout's order, as an external file is read by position, not by name.
    for (const TExternalColumn& column : layout.columns())
        declarations.push_back(column.name + " " + column.declaration);
    return "Create table " + tableName + " external file " + sqlStringLiteral(dataPath) + " (" + kLineEnd
        + listLines(declarations) + ");" + kLineEnd;
}

namespace {

// The typed columns' values as the external table over the typed file gives them, NULL where a flag says so.
std::vector<std::string> typedFileValues(std::size_t columns, const TExternalLayout& layout)
{
    std::vector<std::string> values;
    for (std::size_t i = 0; i < columns; ++i) {
        const TExternalColumn& external = layout.columns()[static_cast<std::size_t>(layout.valueColumns()[i])];
        // A BLOB's text comes padded with spaces; the text ends in neither a space nor a NUL.
        const std::string value = external.storage == TStorage::blobText
            ? "trim(trailing ascii_char(32) from " + external.name + ")"
            : external.name;
        // An index into layout.columns(), negative for a value without a flag column, which is
        // then selected as it stands. With a flag f and a value v the expression is "case when f
        // then null else v end".
        const std::ptrdiff_t flag = layout.flagColumns()[i];
        values.push_back(flag < 0 ? value
                                  : "case when " + layout.columns()[static_cast<std::size_t>(flag)].name
                                 + " then null else " + value + " end");
    }
    return values;
}

}  // namespace

std::string typedFileInsertText(const std::string& typedTable, const std::vector<TTypedColumn>& columns,
                                const std::string& externalTable, const TExternalLayout& layout)
{
    std::vector<std::string> names;
    for (const TTypedColumn& column : columns) names.push_back(column.name);
    // Counted by the typed columns, so that a record number after them stays out of the insert.
    const std::vector<std::string> values = typedFileValues(columns.size(), layout);
    return "Insert into " + typedTable + " (" + kLineEnd + listLines(names) + ")" + kLineEnd + "select" + kLineEnd
        + listLines(values) + kLineEnd + "from " + externalTable + ";" + kLineEnd;
}

std::string typedFileMemoInsertText(const TMemoInsert& insert, const TExternalLayout& layout,
                                    const std::string& recordNumber)
{
    return memoInsertText(insert, {insert.externalTable, typedFileValues(insert.columns.size(), layout), recordNumber});
}

}  // namespace dbf2ext
