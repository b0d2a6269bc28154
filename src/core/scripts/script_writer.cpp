#include "scripts/script_writer.h"

#include <span>

#include "scripts/sql_text.h"

namespace dbf2ext {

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

void writeTableScript(TBinaryFile& file, const std::string& dataPath, const TColumnPlan& plan)
{
    const std::string script = tableScriptText(dataPath, plan);
    file.write(std::as_bytes(std::span(script)));
}

}  // namespace dbf2ext
