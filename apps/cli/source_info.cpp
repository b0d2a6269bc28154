/*
 * Prints what is known of one table as labelled lines of text, and in a second, separate call what
 * is known of its memo file. The table part goes from the header's own values through the code
 * page in use to the column plan, and a plan that is refused ends the output there with false.
 * Otherwise fields and planned columns are joined into rows of ready text, which are measured
 * together before the first is written. The small helpers turn single values into words and share
 * no state.
 */
#include "source_info.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "plan/column_names.h"
#include "source/code_page.h"
#include "source/memo_census.h"
#include "source/memo_file.h"
#include "source/table_kind.h"
#include "text/terminal_text.h"

namespace dbf2ext {

namespace {

// The characters of UTF-8 text, for lining up columns.
std::size_t characterCount(const std::string& text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
    // characters: a Cyrillic letter stored as D0 96 adds one, not two.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& text, std::size_t width)
{
    // The width is in characters. Counting bytes would pad a Cyrillic name too little and shift
    // the cells after it. Text wider than the column is kept whole, and the comparison keeps the
    // unsigned subtraction from wrapping.
    const std::size_t count = characterCount(text);
    return text + std::string(count < width ? width - count : 0, ' ');
}

std::string rightAligned(const std::string& text, std::size_t width)
{
    // Bytes serve as the width here because the cells passed in are digits or ASCII headings.
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

std::string hexByte(std::uint8_t value)
{
    // Room for four characters and the closing null, as in "0x30".
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

// Visual FoxPro's flags of a field in words; "" when it has none.
std::string flagsText(const TDbfField& field)
{
    std::string text;
    // The separator goes before each word but the first, giving for instance "system, binary".
    const auto add = [&text](const char* word) { text += text.empty() ? word : std::string(", ") + word; };
    if ((field.flags() & kSystemFieldFlag) != 0) add("system");
    if ((field.flags() & kNullableFieldFlag) != 0) add("nullable");
    if ((field.flags() & kBinaryFieldFlag) != 0) add("binary");
    return text;
}

std::string typeText(char type)
{
    const auto byte = static_cast<unsigned char>(type);
    // Only visible ASCII is shown as itself. A space, a control byte or a byte from 0x7F up comes
    // out in hex, so it neither vanishes in the table nor reaches the terminal raw. The hex form
    // is four characters, which is the width of the type column.
    return byte >= 0x21 && byte < 0x7F ? std::string(1, type) : hexByte(byte);
}

std::string_view memoFormatName(TMemoFormat format)
{
    switch (format) {
    case TMemoFormat::dBase3: return "dBASE III";
    case TMemoFormat::dBase4: return "dBASE IV";
    case TMemoFormat::foxPro: return "FoxPro";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new format is not handled.
    return "";
}

// One line of --info's column table, its cells as shown.
struct TRow {
    std::string number, name, type, length, offset, column, characterSet, flags;
};

// The record length and how it stands to the fields.
std::string recordLengthText(const TSourceLayout& layout)
{
    const std::int64_t fieldBytes = fieldsWidth(layout.fields);
    // A declared length, when the layout has one, takes the place of the header's, and the
    // comparisons below use that value.
    const std::int64_t recordLength = layout.declaredRecordLength.value_or(layout.header.recordLength());
    // The 1 is the deletion flag byte that starts each record: fields of 246 bytes make a record
    // of 247.
    const std::string fields = std::to_string(recordLength) + " (the fields take 1 + " + std::to_string(fieldBytes)
        + " = " + std::to_string(1 + fieldBytes);
    if (1 + fieldBytes == recordLength) return fields + ")";
    // A record longer than its fields: with 40 bytes of fields and a length of 50, the filler
    // takes 50 - 1 - 40 = 9 bytes.
    if (1 + fieldBytes < recordLength && recordLength != 0)
        return fields + "; a filler declares the other " + std::to_string(recordLength - 1 - fieldBytes) + ")";
    // From here on the fields add up to more than the record length; the words depend on whether
    // that length was declared by the layout or is the header's.
    if (layout.declaredRecordLength) return fields + "; the data area holds whole records of them, which are read so)";
    return fields + ", which differs)";
}

// The rows, each column as wide as its widest cell; the type, the length and the offset have room for their
// heading.
void writeColumnTable(std::ostream& out, const std::vector<TRow>& rows, bool anyFlags)
{
    struct TWidths {
        std::size_t number = 0, name = 0, column = 0, offset = 6, characterSet = 0;
    } widths;
    // Field and column names are measured in characters since they may hold letters of several
    // bytes. The heading is one of the rows, so it widens its columns like any other cell.
    for (const TRow& row : rows) {
        widths.number = std::max(widths.number, row.number.size());
        widths.name = std::max(widths.name, characterCount(row.name));
        widths.column = std::max(widths.column, characterCount(row.column));
        widths.offset = std::max(widths.offset, row.offset.size());
        widths.characterSet = std::max(widths.characterSet, row.characterSet.size());
    }
    for (const TRow& row : rows) {
        // The character set is padded only when the flags follow it; otherwise it is the last cell
        // of the line.
        const std::vector<std::string> cells{rightAligned(row.number, widths.number),
                                             padded(row.name, widths.name),
                                             padded(row.type, 4),
                                             rightAligned(row.length, 6),
                                             rightAligned(row.offset, widths.offset),
                                             padded(row.column, widths.column),
                                             anyFlags ? padded(row.characterSet, widths.characterSet)
                                                      : row.characterSet};
        std::string line = " ";
        for (const std::string& cell : cells) line += " " + cell + " ";
        if (anyFlags) line += " " + row.flags;
        // Padding and empty last cells leave spaces at the end, which are cut off here. A line of
        // nothing but spaces would become empty, as npos + 1 is 0.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

// Where the code page of the text comes from: "1251, from the header", "guessed 866 from 1234 letters", ...
std::string codePageOriginText(const TSourceCodePage& codePage, std::uint8_t languageDriver)
{
    switch (codePage.origin) {
    // Here and in the stated case the code page is read without a check, so these two origins must
    // come with one.
    case TCodePageOrigin::header: return std::string(codePageNumber(*codePage.codePage)) + ", from the header";
    case TCodePageOrigin::stated: {
        std::string text = std::string(codePageNumber(*codePage.codePage)) + ", stated with --code-page";
        const std::optional<TCodePage> named = codePageOfLanguageDriver(languageDriver);
        // The header's page is mentioned only when it is known and differs: 1251 stated over a
        // header for 866 adds "(the header names 866)".
        if (named && *named != *codePage.codePage)
            text += " (the header names " + std::string(codePageNumber(*named)) + ")";
        return text;
    }
    case TCodePageOrigin::guessed:
    // An unknown origin may still carry a guess, whose own words then tell what came of it.
    case TCodePageOrigin::unknown: return codePage.guess ? guessText(*codePage.guess) : "not guessed";
    }
    return "";
}

}  // namespace

bool describeSource(std::ostream& out, const std::string& path, const TSourceLayout& layout,
                    const TSourceCodePage& sourceCodePage, const TOptions& cliOptions)
{
    const TRecodeMode mode = cliOptions.mode;
    // A copy, so that the source's code page can be set for the plan while the caller's options
    // stay as they are.
    TScriptOptions options = cliOptions.script;
    options.codePage = sourceCodePage.codePage;
    const TDbfHeader& header = layout.header;
    // The page the header byte names, which may differ from the one in use for the text, printed
    // further down.
    const std::optional<TCodePage> codePage = codePageOfLanguageDriver(header.languageDriver());

    out << terminalText(path) << '\n';
    const std::string_view kind = tableKindName(header.version());
    out << "  version              " << hexByte(header.version())
        << (kind.empty() ? std::string() : " (" + std::string(kind) + ")") << '\n';
    out << "  header length        " << header.headerLength() << " (records start at " << layout.dataOffset << ")\n";
    out << "  record length        " << recordLengthText(layout) << '\n';
    out << "  records              " << header.recordCount() << " in the header, " << layout.recordsHeld()
        << " in the data area\n";
    out << "  language driver      " << hexByte(header.languageDriver()) << " ("
        << (codePage ? "code page " + std::string(codePageNumber(*codePage)) : std::string("no code page known here"))
        << ")\n";
    out << "  code page            " << codePageOriginText(sourceCodePage, header.languageDriver()) << '\n';

    const TColumnPlan plan = planTableColumns(layout, mode, options);
    out << "  table                " << options.tableName << '\n';
    // The header lines are already written at this point, so a refused table still shows them,
    // followed by the reason.
    if (plan.refusal) {
        out << "  columns              " << plan.refusal << '\n';
        return false;
    }

    // The heading goes through the same measuring and alignment as the fields.
    std::vector<TRow> rows{{"#", "field", "type", "length", "offset", "column", "character set", "flags"}};
    // Index of the first planned column not yet shown. It moves on only when a field matches, so
    // the plan must list its columns in field order, with fillers last.
    std::size_t next = 0;
    const std::vector<std::int64_t> offsets = fieldOffsets(layout.fields);
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const TDbfField& field = layout.fields[i];
        const std::string stored = storedFieldName(field);
        TRow row{std::to_string(i + 1),
                 terminalText(readableName(stored, nameCodingOf(mode, sourceCodePage.codePage, stored))),
                 typeText(field.fieldType()),
                 std::to_string(field.length()),
                 std::to_string(offsets[i]),
                 "(left out)",
                 "",
                 flagsText(field)};
        // Field numbers count from 1. With columns for fields 1 and 3 only, field 2 meets the
        // column of field 3, stays "(left out)", and the index waits for the next field.
        if (next < plan.columns.size() && plan.columns[next].fieldNumber == i + 1) {
            row.column = terminalText(plan.columns[next].name);
            row.characterSet =
                plan.columns[next].characterSet.empty() ? "(not declared)" : plan.columns[next].characterSet;
            ++next;
        }
        rows.push_back(row);
    }
    // Columns no field has claimed stand for bytes of the record outside the fields, so their rows
    // have no number, type or flags.
    for (; next < plan.columns.size(); ++next) {
        const TTableColumn& filler = plan.columns[next];
        rows.push_back({"", "(filler)", "", std::to_string(filler.length()), std::to_string(filler.offset), filler.name,
                        filler.characterSet.empty() ? "(not declared)" : filler.characterSet, ""});
    }
    // Only Visual FoxPro tables have flags to show.
    const bool anyFlags = std::any_of(layout.fields.begin(), layout.fields.end(),
                                      [](const TDbfField& field) { return field.flags() != 0; });
    writeColumnTable(out, rows, anyFlags);
    out << "  row in Firebird      " << firebirdRecordSize(plan) << " bytes with its null flags (at most "
        << kMaxFirebirdRecordSize << ")\n";
    return true;
}

void describeMemoFile(std::ostream& out, const std::string& path, const TSourceLayout& layout,
                      const std::optional<std::string>& memoPath)
{
    // A table with no memo field gets no line at all, not even the label.
    if (std::none_of(layout.fields.begin(), layout.fields.end(), [](const TDbfField& f) { return f.isMemo(); })) return;
    // The label is written before the search, and each outcome below completes the same line.
    out << "  memo file            ";
    const std::optional<TMemoFileChoice> found = chooseMemoFile(path, memoPath, layout.header.version());
    if (!found) {
        const std::string stem = std::filesystem::path(path).stem().string();
        out << "not found (" << terminalText(stem) << ".dbt or .fpt beside the table, in any letter case)\n";
        return;
    }
    const std::string name = terminalText(std::filesystem::path(found->path).filename().string());
    // Tested before the file is opened, so a folder or a pipe under that name is reported instead
    // of read.
    if (!found->regular) {
        out << name << " is not a regular file\n";
        return;
    }
    TMemoFile memo(found->path, found->format);
    // The layout tells only where the fields lie; the census needs the records too, so the table
    // is opened again for it.
    TBinaryFile source = TBinaryFile::openRead(path);
    const TMemoCensus census = takeMemoCensus(source, layout, memo);
    out << name << " (" << memoFormatName(found->format) << ", blocks of " << memo.blockSize()
        << " bytes): " << census.memos << " memos of " << census.bytes << " bytes in all, " << census.broken
        << " that cannot be read\n";
    // Other candidates are named so that the user can see which file was chosen when several lie
    // beside the table.
    for (const std::string& other : found->passedOver)
        out << "  also beside it       " << terminalText(std::filesystem::path(other).filename().string())
            << " (not read)\n";
}

}  // namespace dbf2ext
