/*
 * Turns a source's header and field list into a column plan: names, character sets, offsets and
 * lengths, plus notes for the user or a refusal. The main planner checks the record length first,
 * then collects one candidate name per field that has bytes, settles collisions over the whole
 * list, and only then writes names into the columns. Fillers for bytes past the last field come
 * after that, because they must avoid the final names, and the row size is measured last, over
 * fields and fillers together. Callers must look at the refusal first, since a refused plan can
 * hold columns that have no names yet.
 */
#include "plan/table_columns.h"

#include <algorithm>

#include "messages.h"
#include "plan/column_names.h"
#include "source/code_page.h"

namespace dbf2ext {

namespace {

constexpr const char* kNone = "NONE";
constexpr const char* kDeletionFlagName = "isDelete";

// The character set of the bytes a character field holds after the recoding, when it is known.
std::string characterFieldSet(const TDbfHeader& header, TRecodeMode mode, const TScriptOptions& options)
{
    // A recoding decides the set whatever the header or the options say about the source: the
    // bytes written are then in the target code page, not the source's.
    if (mode == TRecodeMode::ansiToOem) return std::string(firebirdCharacterSet(TCodePage::dos866));
    if (mode == TRecodeMode::oemToAnsi) return std::string(firebirdCharacterSet(TCodePage::win1251));
    if (const auto codePage = sourceCodePage(header, options)) return std::string(firebirdCharacterSet(*codePage));
    return kNone;
}

// Bytes that are no text are kept as they are: OCTETS, or NONE where every column says NONE.
std::string bytesCharacterSet(const TScriptOptions& options)
{
    if (options.charset == TCharsetRule::omit) return "";
    return options.charset == TCharsetRule::none ? kNone : "OCTETS";
}

std::string textCharacterSet(const TDbfHeader& header, TRecodeMode mode, const TScriptOptions& options)
{
    switch (options.charset) {
    case TCharsetRule::automatic: return characterFieldSet(header, mode, options);
    case TCharsetRule::none: return kNone;
    case TCharsetRule::omit: return "";
    case TCharsetRule::named: return options.charsetName;
    }
    // Reached only by a value outside the four enumerators, since each case above returns.
    return kNone;
}

std::string characterSetOf(const TDbfField& field, const TDbfHeader& header, TRecodeMode mode,
                           const TScriptOptions& options)
{
    // The binary test comes first, so a field that passed both tests would be declared as bytes
    // and not as text.
    if (field.holdsBinary()) return bytesCharacterSet(options);
    if (field.holdsText()) return textCharacterSet(header, mode, options);
    // Fields that are neither binary nor text say NONE even under the named rule, whose set is
    // meant for text alone.
    return options.charset == TCharsetRule::omit ? "" : kNone;
}

// For messages only: a quote inside the text is not doubled, so the result is no SQL identifier.
// Column names go through delimitedIdentifier instead.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Declares the bytes after the last field, in pieces Firebird's char can hold.
void addFillers(TColumnPlan& plan, std::int64_t from, std::int64_t recordLength, const TScriptOptions& options)
{
    // Past this test at least one byte is left over, so the loop below adds at least one name and
    // names.front() is valid.
    if (from >= recordLength) return;
    std::vector<std::string> taken{kDeletionFlagName};
    for (const TTableColumn& column : plan.columns) taken.push_back(column.name);
    std::vector<std::string> names;
    // Each piece starts with the same name, and settleCollisions tells them apart. With fields
    // ending at byte 11 and a record of 40000 bytes, pieces start at 11 and 32778, so there are
    // two names.
    for (std::int64_t at = from; at < recordLength; at += kMaxFirebirdCharLength) names.push_back(kFillerName);
    settleCollisions(names, taken, false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::int64_t at = from + static_cast<std::int64_t>(i) * kMaxFirebirdCharLength;
        // Field number 0 and a positive filler length are what mark the column as a filler. The
        // last piece takes what remains: in a record of 40000 bytes, a piece starting at 32778
        // gets 7222 bytes, not 32767.
        plan.columns.push_back(
            {names[i], bytesCharacterSet(options), {}, at, 0, std::min(kMaxFirebirdCharLength, recordLength - at)});
    }
    const std::int64_t bytes = recordLength - from;
    TRunNote note =
        runNote(TRunNote::TKind::filler,
                "a record holds " + std::to_string(bytes) + " bytes after its fields: column " + names.front()
                    + (names.size() > 1 ? " and the next ones declare" : " declares") + " them as they are");
    note.name = names.front();
    note.bytes = bytes;
    plan.warnings.push_back(std::move(note));
}

}  // namespace

TColumnPlan planTableColumns(const TDbfHeader& header, const TDbfFieldList& fields, TRecodeMode mode,
                             const TScriptOptions& options)
{
    TColumnPlan plan;
    plan.tableName = options.tableName;
    plan.deletionFlagCharacterSet = options.charset == TCharsetRule::omit ? "" : kNone;
    plan.textCharacterSet = textCharacterSet(header, mode, options);

    // The 1 is the deletion flag in byte 0. Fields of 10 and 5 bytes end at 16, so a record length
    // of 15 is refused, 16 fits exactly and 20 leaves 4 bytes to fillers.
    const std::int64_t fieldsEnd = 1 + fieldsWidth(fields);
    // A record length of 0 is left to the copy, which cannot count its blocks.
    const std::int64_t recordLength = header.recordLength();
    if (recordLength != 0 && recordLength < fieldsEnd) {
        plan.refusal = messages::kRecordShorterThanFields;
        return plan;
    }

    std::vector<std::string> names;
    std::vector<std::string> readable;
    const std::vector<std::int64_t> offsets = fieldOffsets(fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TDbfField& field = fields[i];
        const std::size_t number = i + 1;
        const std::string stored = storedFieldName(field);
        const TNameCoding coding = nameCodingOf(mode, sourceCodePage(header, options), stored);
        // A field without bytes skips names, readable and plan.columns alike, so these three stay
        // parallel by index. They no longer match the indexes of fields, which is why each column
        // carries its own field number. The skip also comes before the check of kept names, so a
        // bad name on such a field does not refuse the source.
        if (field.length() == 0) {
            const std::string name = readableName(stored, coding);
            TRunNote note = runNote(TRunNote::TKind::leftOut,
                                    "field " + std::to_string(number) + " " + quoted(name)
                                        + " has length 0 and is left out of the script");
            note.fieldNumber = number;
            note.fieldName = name;
            plan.warnings.push_back(std::move(note));
            continue;
        }
        if (options.names == TNameRule::keep && !isLegalIdentifier(stored)) {
            plan.refusal = messages::kBadFieldName;
            return plan;
        }
        switch (options.names) {
        case TNameRule::legal: names.push_back(legalColumnName(stored, coding, number)); break;
        case TNameRule::quote: names.push_back(originalSpelling(stored, coding, number)); break;
        case TNameRule::keep: names.push_back(stored); break;
        }
        readable.push_back(readableName(stored, coding));
        // Only a warning: the column is still planned at its full length and the refusal stays
        // null.
        if (field.length() > kMaxFirebirdCharLength) {
            TRunNote note = runNote(TRunNote::TKind::columnTooLong,
                                    "field " + std::to_string(number) + " " + quoted(readable.back()) + " takes "
                                        + std::to_string(field.length()) + " bytes, more than the "
                                        + std::to_string(kMaxFirebirdCharLength)
                                        + " of Firebird's longest char: the script will not load");
            note.fieldNumber = number;
            note.fieldName = readable.back();
            note.bytes = field.length();
            plan.warnings.push_back(std::move(note));
        }
        // The name stays empty until collisions are settled over all fields, as a later field can
        // still affect which names are free.
        plan.columns.push_back(
            {"", characterSetOf(field, header, mode, options), field, offsets[i], number, 0, readable.back()});
    }
    // Kept names cannot be renamed: two that Firebird takes for one, or one it takes for isDelete, refuse
    // the source.
    const std::vector<std::string> kept = names;
    settleCollisions(names, {kDeletionFlagName}, options.names == TNameRule::quote);
    if (options.names == TNameRule::keep && names != kept) {
        plan.refusal = messages::kBadFieldName;
        return plan;
    }

    for (std::size_t i = 0; i < plan.columns.size(); ++i) {
        TTableColumn& column = plan.columns[i];
        column.name = options.names == TNameRule::quote ? delimitedIdentifier(names[i]) : names[i];
        // The comparison uses the name before it is delimited, since the added quotes would make
        // every column look renamed. Quoted names are compared with the readable form, the others
        // with the name as stored.
        const bool renamed =
            options.names == TNameRule::quote ? names[i] != readable[i] : names[i] != storedFieldName(column.field);
        if (!renamed) continue;
        TRunNote note = runNote(TRunNote::TKind::renamed,
                                "field " + std::to_string(column.fieldNumber) + " " + quoted(readable[i])
                                    + " becomes column " + column.name);
        note.fieldNumber = column.fieldNumber;
        note.fieldName = readable[i];
        note.name = column.name;
        plan.renames.push_back(std::move(note));
    }

    // Must follow the loop above, which reads names[i] for every column in the plan: a filler has
    // no entry there.
    if (recordLength != 0) addFillers(plan, fieldsEnd, recordLength, options);

    const std::int64_t recordSize = firebirdRecordSize(plan);
    if (recordSize > kMaxFirebirdRecordSize) {
        TRunNote note = runNote(
            TRunNote::TKind::rowTooLarge,
            "a row takes " + std::to_string(recordSize) + " bytes in Firebird with its null flags, more than the "
                + std::to_string(kMaxFirebirdRecordSize) + " it can hold: the script will not load");
        note.bytes = recordSize;
        plan.warnings.push_back(std::move(note));
    }
    return plan;
}

std::optional<TCodePage> sourceCodePage(const TDbfHeader& header, const TScriptOptions& options)
{
    // The result can be empty, and characterFieldSet then falls back to NONE.
    return options.codePage ? options.codePage : codePageOfLanguageDriver(header.languageDriver());
}

std::optional<TRunNote> recordLengthNote(const TSourceLayout& layout)
{
    // A declared length is present only when the fields were trusted over it. With fields of 20
    // bytes and a declared 15, the note explains that records are read as 21 bytes, while its
    // bytes member keeps the header's 15.
    if (!layout.declaredRecordLength) return std::nullopt;
    const std::int64_t fieldBytes = fieldsWidth(layout.fields);
    TRunNote note = runNote(TRunNote::TKind::recordLengthFromFields,
                            "the header's record length " + std::to_string(*layout.declaredRecordLength)
                                + " is shorter than the fields' 1 + " + std::to_string(fieldBytes) + " = "
                                + std::to_string(1 + fieldBytes) + ", but the data area holds whole records of "
                                + std::to_string(1 + fieldBytes) + " bytes: they are read as the fields say");
    note.bytes = *layout.declaredRecordLength;
    return note;
}

// The note goes to the front, ahead of the warnings about single fields, and is added even when
// the plan is refused.
TColumnPlan planTableColumns(const TSourceLayout& layout, TRecodeMode mode, const TScriptOptions& options)
{
    TColumnPlan plan = planTableColumns(layout.header, layout.fields, mode, options);
    if (std::optional<TRunNote> note = recordLengthNote(layout)) plan.warnings.insert(plan.warnings.begin(), *note);
    return plan;
}

std::int64_t firebirdRecordSize(const TColumnPlan& plan)
{
    // Firebird keeps one null flag per column, in whole 32-bit words, with one bit to spare.
    const auto count = static_cast<std::int64_t>(plan.columns.size()) + 1;
    // The added column is isDelete, which plan.columns does not hold, and the final 1 is its
    // single byte. With 30 planned columns the count is 31 and the flags take 4 bytes; with 31 it
    // is 32 and they take 8, because of the spare bit.
    std::int64_t size = ((count + 32) / 32) * 4 + 1;
    for (const TTableColumn& column : plan.columns) size += column.length();
    return size;
}

}  // namespace dbf2ext
