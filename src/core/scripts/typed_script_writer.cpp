#include "scripts/typed_script_writer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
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

namespace {

// A memo field's BLOB column: text in the character set text fields declare, bytes for pictures, OLE objects,
// dBASE's binary memos and memos flagged binary.
TMemoColumn memoColumnOf(const TTableColumn& column, const std::string& textCharacterSet)
{
    if (!column.field.holdsMemoText()) return {column.name, "blob sub_type binary", column.fieldNumber, false, ""};
    return {column.name, "blob sub_type text" + characterSetClause(textCharacterSet), column.fieldNumber, true,
            textCharacterSet};
}

// A table beside the external one: the external table's name followed by the first of `suffixes` that gives a
// name none of `taken` has (the first with "_2" when each does), within 31 bytes.
std::string besideTableName(const std::string& externalTable, std::initializer_list<const char*> suffixes,
                            std::initializer_list<const std::string*> taken)
{
    const auto free = [&taken](const std::string& name) {
        return std::none_of(taken.begin(), taken.end(), [&name](const std::string* other) {
            return firebirdNameKey(name) == firebirdNameKey(*other);
        });
    };
    for (const char* suffix : suffixes) {
        const std::string ending = suffix;
        const std::string name = externalTable.substr(0, kMaxIdentifierBytes - ending.size()) + ending;
        if (free(name)) return name;
    }
    const std::string ending = *suffixes.begin() + std::string("_2");
    return externalTable.substr(0, kMaxIdentifierBytes - ending.size()) + ending;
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
TTypedColumn retargeted(TTypedColumn typed, const TTableColumn& column, const TTypedScriptOptions& options,
                        const TValueFindings& found)
{
    if (options.textCharacterSet.empty() || !column.field.holdsText()) return typed;
    return inCharacterSet(std::move(typed), column, options.textCharacterSet, found.foreignText);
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
    note.name = column.name;
    note.bytes = integerDigits;
    return note;
}

// The statement that counts, per numeric column capped below its field's width, the numbers of the rows copied
// that it cannot hold and leaves NULL; empty when no column is capped.
std::string cappedNumberCount(const TTypedScript& script, const std::string& externalTable, bool keepDeleted)
{
    std::vector<std::string> counts;
    for (const TRunNote& note : script.numbersCapped) {
        const auto typed = std::find_if(script.columns.begin(), script.columns.end(),
                                        [&note](const TTypedColumn& column) { return column.name == note.name; });
        if (typed == script.columns.end()) continue;
        counts.push_back("select " + sqlStringLiteral(note.name)
                         + " as column_name, count(*) as beyond_the_column from " + externalTable + " where "
                         + (keepDeleted ? "" : "isDelete <> '*' and ") + holdsNumberText(note.name) + " and ("
                         + typed->value + ") is null");
    }
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i)
        text += (i == 0 ? "" : std::string(kLineEnd) + "union all" + kLineEnd) + counts[i];
    return text.empty() ? text : text + ";";
}

// The statements, each followed by an empty line but the last; every line ends in CR LF.
std::string lines(const std::vector<std::string>& statements)
{
    std::string text;
    for (const std::string& statement : statements) {
        if (!text.empty()) text += kLineEnd;
        text += statement;
        if (!statement.ends_with(kLineEnd)) text += kLineEnd;
    }
    return text;
}

std::string createTableText(const TTypedScript& script)
{
    std::vector<std::string> declarations;
    for (const TTypedColumn& column : script.columns) declarations.push_back(column.name + " " + column.declaration);
    for (const TMemoColumn& memo : script.memos) declarations.push_back(memo.name + " " + memo.declaration);
    return "Create table " + script.tableName + " (" + kLineEnd + listLines(declarations) + ");";
}

// The copy of a table without memos: one INSERT ... SELECT of its rows, the deleted ones left out unless kept.
std::string insertSelectText(const TTypedScript& script, const std::string& externalTable, bool keepDeleted)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const TTypedColumn& column : script.columns) {
        names.push_back(column.name);
        values.push_back(column.value);
    }
    const std::string filter = keepDeleted ? "" : std::string(kLineEnd) + "where isDelete <> '*'";
    return "Insert into " + script.tableName + " (" + kLineEnd + listLines(names) + ")" + kLineEnd + "select" + kLineEnd
        + listLines(values) + kLineEnd + "from " + externalTable + filter + ";";
}

// The typed columns of the planned fields, and the memos' columns when `withMemos`, else their notes.
void addPlannedColumns(TTypedScript& script, const TColumnPlan& plan, const TTypedScriptOptions& options,
                       bool withMemos, std::span<const TValueFindings> found)
{
    const std::vector<TFlagBits> bits = flagBitsOf(plan.columns);
    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        const TTableColumn& column = plan.columns[i];
        // The memo text lies in another file: it comes from the memo data file when the run wrote one; a block
        // number alone is no value worth a column.
        if (column.field.isMemo() && withMemos)
            script.memos.push_back(retargeted(memoColumnOf(column, plan.textCharacterSet), options));
        else if (column.field.isMemo())
            script.memosLeftOut.push_back(memoLeftOut(column));
        // The null flags are applied to the columns they mark; their bits mean nothing on their own.
        else if (!column.isFiller() && !holdsNullFlags(column.field)) {
            const std::size_t typedIndex = script.columns.size();
            const TValueFindings findings = typedIndex < found.size() ? found[typedIndex] : TValueFindings{};
            script.columns.push_back(
                retargeted(typedColumnOf(column, options.dialect, bits[i], findings), column, options, findings));
            if (std::optional<TRunNote> note = numberCapped(column, options.dialect))
                script.numbersCapped.push_back(std::move(*note));
        }
    }
}

}  // namespace

std::string memoTableName(const std::string& externalTable, const std::string& typedTable)
{
    return besideTableName(externalTable, {"_memo", "_memos"}, {&typedTable, &externalTable});
}

std::string memoPartsTableName(const std::string& externalTable, const std::string& typedTable)
{
    const std::string memoTable = memoTableName(externalTable, typedTable);
    return besideTableName(externalTable, {"_memo_parts", "_parts"}, {&typedTable, &externalTable, &memoTable});
}

TTypedScript typedScriptOf(const TColumnPlan& plan, const TTypedScriptOptions& options,
                           const std::optional<std::string>& memoDataPath, std::size_t memoRowBytes,
                           std::span<const TValueFindings> found)
{
    TTypedScript script;
    script.tableName = options.tableName.empty() ? defaultTypedTableName(plan.tableName) : options.tableName;
    addPlannedColumns(script, plan, options, memoDataPath.has_value(), found);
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

    std::vector<std::string> statements{createTableText(script)};
    const std::string count = untransliteratedCount(plan, options, keepDeleted);
    // The counts come as statements of their own after the copy: what it left NULL, for the user to see.
    const std::string capped = cappedNumberCount(script, plan.tableName, keepDeleted);
    const auto addCount = [&] {
        if (!count.empty()) statements.push_back(count.substr(std::string_view(kLineEnd).size()));
        if (!capped.empty()) statements.push_back(capped);
    };
    if (script.memos.empty()) {
        statements.push_back(insertSelectText(script, plan.tableName, keepDeleted));
        addCount();
        statements.push_back("Commit;");
    } else {
        const std::string memoTable = memoTableName(plan.tableName, script.tableName);
        const std::string partsTable = memoPartsTableName(plan.tableName, script.tableName);
        const TMemoInsert insert{plan.tableName,   memoTable,      *memoDataPath, memoRowBytes, partsTable,
                                 script.tableName, script.columns, script.memos,  keepDeleted};
        // The memo copy reads the typed table's column types, which it needs committed.
        statements.insert(statements.end(), {"Commit;", memoInsertText(insert)});
        addCount();
        statements.insert(statements.end(), {"Commit;", memoPartsDropText(insert), "Commit;"});
    }
    script.text = lines(statements);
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
