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

}  // namespace

std::string tableScriptText(const std::string& dataPath, const TDbfFieldList& fields)
{
    std::string script = "Create table et external file " + sqlStringLiteral(dataPath) + " (" + kLineEnd;
    script += kIndent;
    script += "isDelete    char(1)";
    for (const TDbfField& field : fields) {
        script += ",";
        script += kLineEnd;
        script += kIndent + field.name() + " char(" + std::to_string(field.length()) + ")";
    }
    script += ");";
    script += kLineEnd;
    return script;
}

void writeTableScript(const std::string& scriptPath, const std::string& dataPath, const TDbfFieldList& fields)
{
    const std::string script = tableScriptText(dataPath, fields);
    TBinaryFile file = TBinaryFile::create(scriptPath);
    file.write(std::as_bytes(std::span(script)));
    file.close();
}

}  // namespace dbf2ext
