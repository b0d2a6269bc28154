#include "typed/typed_file_sql.h"

#include "scripts/sql_text.h"

namespace dbf2ext {

std::string typedExternalTableText(const std::string& tableName, const std::string& dataPath,
                                   const TExternalLayout& layout)
{
    std::vector<std::string> declarations;
    for (const TExternalColumn& column : layout.columns())
        declarations.push_back(column.name + " " + column.declaration);
    return "Create table " + tableName + " external file " + sqlStringLiteral(dataPath) + " (" + kLineEnd
        + listLines(declarations) + ");" + kLineEnd;
}

std::string typedFileInsertText(const std::string& typedTable, const std::vector<TTypedColumn>& columns,
                                const std::string& externalTable, const TExternalLayout& layout)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names.push_back(columns[i].name);
        const TExternalColumn& external = layout.columns()[static_cast<std::size_t>(layout.valueColumns()[i])];
        // A BLOB's text comes padded with spaces; the text ends in neither a space nor a NUL.
        const std::string value = external.storage == TStorage::blobText
            ? "trim(trailing ascii_char(32) from " + external.name + ")"
            : external.name;
        const std::ptrdiff_t flag = layout.flagColumns()[i];
        values.push_back(flag < 0 ? value
                                  : "case when " + layout.columns()[static_cast<std::size_t>(flag)].name
                                 + " then null else " + value + " end");
    }
    return "Insert into " + typedTable + " (" + kLineEnd + listLines(names) + ")" + kLineEnd + "select" + kLineEnd
        + listLines(values) + kLineEnd + "from " + externalTable + ";" + kLineEnd;
}

}  // namespace dbf2ext
