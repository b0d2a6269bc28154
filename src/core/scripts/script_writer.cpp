/*
 * Builds the external table's declaration as one string, writes it to a file, and gathers notes on
 * a data path that Firebird may not open as meant. The text is made without looking at the path's
 * fitness: dataPathWarnings is a separate call, and its notes stop nothing.
 */
#include "scripts/script_writer.h"

#include <algorithm>
#include <span>

#include "scripts/sql_text.h"

namespace dbf2ext {

std::string tableScriptText(const std::string& dataPath, const TColumnPlan& plan)
{
    std::string script =
        "Create table " + plan.tableName + " external file " + sqlStringLiteral(dataPath) + " (" + kLineEnd;
    script += kIndent;
    script += "isDelete    char(1)" + characterSetClause(plan.deletionFlagCharacterSet);
    // The comma is written before each planned column, so the last one has none after it and a
    // plan without columns still closes properly after isDelete.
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

std::optional<TRunNote> pathTooLongNote(TRunNote::TKind kind, const std::string& path, const std::string& file,
                                        const std::string& script)
{
    // The limit counts bytes, not characters: 255 bytes pass and 256 give a note.
    if (path.size() <= kMaxExternalFileName) return std::nullopt;
    const auto bytes = static_cast<std::int64_t>(path.size());
    TRunNote note = runNote(kind,
                            "the " + file + "'s path takes " + std::to_string(bytes) + " bytes, more than the "
                                + std::to_string(kMaxExternalFileName) + " Firebird takes for an external file: the "
                                + script + " will not load");
    note.bytes = bytes;
    return note;
}

TRunNotes dataPathWarnings(const std::string& dataPath)
{
    // The three checks are independent, so one path can give several notes, in this order.
    TRunNotes warnings;
    if (auto note = pathTooLongNote(TRunNote::TKind::pathTooLong, dataPath, "data file", "script"))
        warnings.push_back(std::move(*note));
    // The empty test must come first, as front() on an empty string is undefined; an empty path
    // gets no note.
    if (!dataPath.empty() && dataPath.front() != '/') {
        TRunNote note = runNote(TRunNote::TKind::pathRelative,
                                "the data file's path " + dataPath
                                    + " is relative: a Firebird server resolves it against its own folder, not the "
                                      "script's");
        note.path = dataPath;
        warnings.push_back(std::move(note));
    }
    // Where char is signed, a byte such as 0xE0 is negative and would never compare as 0x80 or
    // more without the cast.
    if (std::any_of(dataPath.begin(), dataPath.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        warnings.push_back(runNote(TRunNote::TKind::pathNotAscii,
                                   "the data file's path holds bytes outside ASCII: Firebird opens it only through a "
                                   "connection whose character set is the name's encoding (UTF8 for a UTF-8 name), "
                                   "elsewhere it reads another file, and a name in code page 1251 or 866 it cannot "
                                   "open at all"));
    return warnings;
}

void writeTableScript(TBinaryFile& file, const std::string& dataPath, const TColumnPlan& plan)
{
    // The span only views the string's bytes, so the text is kept in a variable until the write
    // returns.
    const std::string script = tableScriptText(dataPath, plan);
    file.write(std::as_bytes(std::span(script)));
}

}  // namespace dbf2ext
