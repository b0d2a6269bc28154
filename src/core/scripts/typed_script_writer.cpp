#include "scripts/typed_script_writer.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "plan/column_names.h"
#include "scripts/script_writer.h"
#include "scripts/sql_text.h"
#include "scripts/typed_charset.h"

namespace dbf2ext {

std::string defaultTypedTableName(const std::string& externalTable)
{
    const std::string suffix = kTypedTableSuffix;
    const std::string name = externalTable.substr(0, kMaxIdentifierBytes - suffix.size()) + suffix;
    // A name of 31 bytes that ends in the suffix already would come back unchanged: one byte less tells them apart.
    if (firebirdNameKey(name) != firebirdNameKey(externalTable)) return name;
    return externalTable.substr(0, kMaxIdentifierBytes - suffix.size() - 1) + suffix;
}

std::string memoTableName(const std::string& externalTable, const std::string& typedTable)
{
    for (const char* suffix : {"_memo", "_memos"}) {
        const std::string ending = suffix;
        const std::string name = externalTable.substr(0, kMaxIdentifierBytes - ending.size()) + ending;
        if (firebirdNameKey(name) != firebirdNameKey(typedTable)
            && firebirdNameKey(name) != firebirdNameKey(externalTable))
            return name;
    }
    return externalTable.substr(0, kMaxIdentifierBytes - 7) + "_memo_2";
}

namespace {

// A memo field's BLOB column: text in the character set text fields declare, bytes for pictures, OLE objects,
// dBASE's binary memos and memos flagged binary.
TMemoColumn memoColumnOf(const TTableColumn& column, const std::string& textCharacterSet)
{
    if (!column.field.holdsMemoText()) return {column.name, "blob sub_type binary", column.fieldNumber, false, ""};
    return {column.name, "blob sub_type text" + characterSetClause(textCharacterSet), column.fieldNumber, true,
            textCharacterSet};
}

TRunNote memoLeftOut(const TTableColumn& column)
{
    TRunNote note = runNote(TRunNote::TKind::memoLeftOut,
                            "field " + std::to_string(column.fieldNumber) + " \"" + column.fieldName
                                + "\" holds a memo block and is left out of the typed table");
    note.fieldNumber = column.fieldNumber;
    note.fieldName = column.fieldName;
    return note;
}

// The column in the typed table's own character set, when the options name one.
TTypedColumn retargeted(TTypedColumn typed, const TTableColumn& column, const TTypedScriptOptions& options)
{
    if (options.textCharacterSet.empty() || !column.field.holdsText()) return typed;
    return inCharacterSet(std::move(typed), column, options.textCharacterSet);
}

TMemoColumn retargeted(TMemoColumn memo, const TTypedScriptOptions& options)
{
    return options.textCharacterSet.empty() ? memo : memoInCharacterSet(std::move(memo), options.textCharacterSet);
}

// Counts the values left NULL for want of transliteration, for the user to see once the rows are in.
std::string untransliteratedCount(const TColumnPlan& plan, const TTypedScriptOptions& options, bool keepDeleted)
{
    if (options.textCharacterSet.empty()) return "";
    const std::string count =
        untransliteratedCountText(plan, options.textCharacterSet, keepDeleted ? "" : "isDelete <> '*'");
    return count.empty() ? "" : kLineEnd + count;
}

// A note when the field's typed column holds fewer integer digits than its width: numeric(18,d) at the most.
std::optional<TRunNote> numberCapped(const TTableColumn& column, TSqlDialect dialect)
{
    const TDbfField& field = column.field;
    if ((field.fieldType() != 'N' && field.fieldType() != 'F') || field.decimalCount() == 0) return std::nullopt;
    const std::optional<TNumericType> type = numericTypeOf(field.length(), field.decimalCount(), dialect);
    const int integerDigits = type ? type->precision - type->scale : 0;
    if (!type || integerDigits >= field.length()) return std::nullopt;
    TRunNote note =
        runNote(TRunNote::TKind::numberCapped,
                "field " + std::to_string(column.fieldNumber) + " \"" + column.fieldName + "\" gets numeric("
                    + std::to_string(type->precision) + "," + std::to_string(type->scale) + "), which holds "
                    + std::to_string(integerDigits) + " of the " + std::to_string(field.length())
                    + " integer digits its width allows: a larger value is NULL in the typed table");
    note.fieldNumber = column.fieldNumber;
    note.fieldName = column.fieldName;
    note.bytes = integerDigits;
    return note;
}

}  // namespace

TTypedScript typedScriptOf(const TColumnPlan& plan, const TTypedScriptOptions& options,
                           const std::optional<std::string>& memoDataPath)
{
    TTypedScript script;
    script.tableName = options.tableName.empty() ? defaultTypedTableName(plan.tableName) : options.tableName;
    const std::vector<TFlagBits> bits = flagBitsOf(plan.columns);
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        const TTableColumn& column = plan.columns[i];
        // The memo text lies in another file: it comes from the memo data file when the run wrote one; a block
        // number alone is no value worth a column.
        if (column.field.isMemo() && memoDataPath)
            script.memos.push_back(retargeted(memoColumnOf(column, plan.textCharacterSet), options));
        else if (column.field.isMemo())
            script.memosLeftOut.push_back(memoLeftOut(column));
        // The null flags are applied to the columns they mark; their bits mean nothing on their own.
        else if (!column.isFiller() && !holdsNullFlags(column.field)) {
            script.columns.push_back(retargeted(typedColumnOf(column, options.dialect, bits[i]), column, options));
            if (std::optional<TRunNote> note = numberCapped(column, options.dialect))
                script.numbersCapped.push_back(std::move(*note));
        }
    }
    // A table needs a column: a source without fields, memos included, still gets the deletion flag.
    const bool keepDeleted = options.keepDeleted || (script.columns.empty() && script.memos.empty());
    script.keepsDeleted = keepDeleted;
    if (!script.memos.empty()) script.memoDataPath = memoDataPath;
    if (keepDeleted) {
        std::vector<std::string> taken;
        for (const TTableColumn& column : plan.columns) taken.push_back(column.name);
        std::vector<std::string> name{kDeletedColumnName};
        settleCollisions(name, taken, false);
        script.columns.push_back(deletionFlagColumn(name.front(), options.dialect));
    }

    std::vector<std::string> declarations;
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const TTypedColumn& column : script.columns) {
        declarations.push_back(column.name + " " + column.declaration);
        names.push_back(column.name);
        values.push_back(column.value);
    }
    for (const TMemoColumn& memo : script.memos) declarations.push_back(memo.name + " " + memo.declaration);
    std::string& text = script.text;
    text = "Create table " + script.tableName + " (" + kLineEnd + listLines(declarations) + ");" + kLineEnd;
    text += kLineEnd;
    if (!script.memos.empty()) {
        text += "Commit;" + std::string(kLineEnd) + kLineEnd;
        text += memoInsertText({plan.tableName, memoTableName(plan.tableName, script.tableName), *memoDataPath,
                                script.tableName, script.columns, script.memos, keepDeleted});
        text += untransliteratedCount(plan, options, keepDeleted);
        text += std::string(kLineEnd) + "Commit;" + kLineEnd;
        return script;
    }
    text += "Insert into " + script.tableName + " (" + kLineEnd + listLines(names) + ")" + kLineEnd;
    text += std::string("select") + kLineEnd + listLines(values) + kLineEnd;
    text += "from " + plan.tableName;
    if (!keepDeleted) text += std::string(kLineEnd) + "where isDelete <> '*'";
    text += std::string(";") + kLineEnd;
    text += untransliteratedCount(plan, options, keepDeleted);
    text += std::string(kLineEnd) + "Commit;" + kLineEnd;
    return script;
}

std::int64_t typedRecordSize(const TTypedScript& script)
{
    const auto count = static_cast<std::int64_t>(script.columns.size() + script.memos.size());
    std::int64_t size = ((count + 32) / 32) * 4;
    for (const TTypedColumn& column : script.columns)
        size = (size + column.alignment - 1) / column.alignment * column.alignment + column.storageBytes;
    // A BLOB keeps its 8-byte id in the row.
    for (std::size_t i = 0; i < script.memos.size(); ++i) size = (size + 3) / 4 * 4 + 8;
    return size;
}

TRunNotes typedScriptWarnings(const TTypedScript& script)
{
    TRunNotes notes = script.memosLeftOut;
    notes.insert(notes.end(), script.numbersCapped.begin(), script.numbersCapped.end());
    if (script.memoDataPath)
        if (auto note = pathTooLongNote(TRunNote::TKind::memoDataPathTooLong, *script.memoDataPath, "memo data file",
                                        "typed script"))
            notes.push_back(std::move(*note));
    const std::int64_t size = typedRecordSize(script);
    if (size <= kMaxFirebirdRecordSize) return notes;
    TRunNote note = runNote(TRunNote::TKind::typedRowTooLarge,
                            "a row of the typed table " + script.tableName + " takes " + std::to_string(size)
                                + " bytes in Firebird, more than the " + std::to_string(kMaxFirebirdRecordSize)
                                + " it can hold: the typed script will not load");
    note.name = script.tableName;
    note.bytes = size;
    notes.push_back(std::move(note));
    return notes;
}

std::string typeCounts(const TTypedScript& script)
{
    constexpr std::array kinds{TTypedKind::varchar,   TTypedKind::smallint,  TTypedKind::integer,
                               TTypedKind::bigint,    TTypedKind::numeric,   TTypedKind::doublePrecision,
                               TTypedKind::date,      TTypedKind::timestamp, TTypedKind::boolean,
                               TTypedKind::character, TTypedKind::blob};
    std::string counts;
    for (const TTypedKind kind : kinds) {
        std::size_t count = 0;
        for (const TTypedColumn& column : script.columns) count += column.kind == kind ? 1 : 0;
        // The memos are BLOBs too.
        if (kind == TTypedKind::blob) count += script.memos.size();
        if (count == 0) continue;
        counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(typedKindName(kind));
    }
    const std::size_t total = script.columns.size() + script.memos.size();
    return "typed table " + script.tableName + ", " + std::to_string(total) + (total == 1 ? " column: " : " columns: ")
        + counts;
}

void writeTypedScript(TBinaryFile& file, const TTypedScript& script)
{
    file.write(std::as_bytes(std::span(script.text)));
}

}  // namespace dbf2ext
