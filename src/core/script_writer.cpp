#include "script_writer.h"

#include <span>

#include "binary_file.h"

namespace dbf2ext {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kIndent = "       ";

// A string literal in SQL: single quotes, each quote inside doubled, so that any path stays a path.
std::string sqlStringLiteral(const std::string& text)
{
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

// Declaring the character set fixes the bytes a column takes whatever the database's default is.
std::string characterSetClause(const std::string& characterSet)
{
    return characterSet.empty() ? "" : " character set " + characterSet;
}

}  // namespace

std::string tableScriptText(const std::string& dataPath, const TColumnPlan& plan)
{
    std::string script =
        "Create table " + plan.tableName + " external file " + sqlStringLiteral(dataPath) + " (" + kLineEnd;
    script += kIndent;
    script += "isDelete    char(1)" + characterSetClause(plan.deletionFlagCharacterSet);
    for (const TTableColumn& column : plan.columns) {
        script += ",";
        script += kLineEnd;
        script += kIndent + column.name + " char(" + std::to_string(column.length()) + ")"
            + characterSetClause(column.characterSet);
    }
    script += ");";
    script += kLineEnd;
    return script;
}

void writeTableScript(const std::string& scriptPath, const std::string& dataPath, const TColumnPlan& plan)
{
    const std::string script = tableScriptText(dataPath, plan);
    TBinaryFile file = TBinaryFile::create(scriptPath);
    file.write(std::as_bytes(std::span(script)));
    file.close();
}

}  // namespace dbf2ext
