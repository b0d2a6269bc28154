#include "scripts/memo_insert.h"

#include "copy/memo_copier.h"
#include "scripts/sql_text.h"

namespace dbf2ext {

namespace {

std::string number(std::size_t value)
{
    return std::to_string(value);
}

std::string memoTableText(const TMemoInsert& insert)
{
    const std::vector<std::string> columns = {"recno char(" + number(kMemoRecordDigits) + ") character set NONE",
                                              "fieldno char(" + number(kMemoFieldDigits) + ") character set NONE",
                                              "len char(" + number(kMemoLengthDigits) + ") character set NONE",
                                              "last char(" + number(kMemoLastDigits) + ") character set NONE",
                                              "chunk char(" + number(kMemoChunkBytes) + ") character set OCTETS"};
    return "Create table " + insert.memoTable + " external file " + sqlStringLiteral(insert.memoDataPath) + " ("
        + kLineEnd + listLines(columns) + ");" + kLineEnd;
}

// The bytes a memo's varchar buffer holds: Firebird's longest varchar, but in a set of up to four bytes a
// character (a database's default, when the script declares none) as many characters as fit.
std::size_t memoBufferBytes(const TMemoColumn& memo)
{
    return memo.text && memo.characterSet.empty() ? 8000 : 32000;
}

std::string memoBufferDeclaration(const TMemoColumn& memo)
{
    return "varchar(" + number(memoBufferBytes(memo)) + ")"
        + characterSetClause(memo.text ? memo.characterSet : std::string("OCTETS"));
}

// The next memo row, or past the last one a record number no record reaches.
std::string fetchText(const std::string& indent)
{
    return indent + "fetch memos into :memo_record, :memo_field, :memo_length, :memo_last, :memo_chunk;" + kLineEnd
        + indent + "if (row_count = 0) then memo_record = 2147483647;" + kLineEnd;
}

std::string declarations(const TMemoInsert& insert)
{
    std::string text = "  declare record_number integer = 0;" + std::string(kLineEnd)
        + "  declare deleted char(1) character set NONE;" + kLineEnd;
    // Each variable takes its column's type as the typed table declares it, in either dialect.
    const auto typeOf = [&insert](const std::string& column) {
        return " type of column " + insert.typedTable + "." + column + ";" + kLineEnd;
    };
    for (std::size_t i = 0; i < insert.columns.size(); ++i)
        text += "  declare v" + number(i + 1) + typeOf(insert.columns[i].name);
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        text += "  declare m" + number(i + 1) + typeOf(insert.memos[i].name);
        text += "  declare a" + number(i + 1) + typeOf(insert.memos[i].name);
        text += "  declare b" + number(i + 1) + " " + memoBufferDeclaration(insert.memos[i]) + ";" + kLineEnd;
        text += "  declare ok" + number(i + 1) + " smallint;" + kLineEnd;
    }
    text += "  declare memo_record integer;" + std::string(kLineEnd) + "  declare memo_field integer;" + kLineEnd
        + "  declare memo_length integer;" + kLineEnd + "  declare memo_last char(1) character set NONE;" + kLineEnd
        + "  declare memo_chunk char(" + number(kMemoChunkBytes) + ") character set OCTETS;" + kLineEnd
        + "  declare memos cursor for (select recno, fieldno, len, last, chunk from " + insert.memoTable + ");"
        + kLineEnd;
    return text;
}

// Appends the current memo row to its column's memo; its last row makes the memo the record's value.
// Rows gather in a varchar buffer, which goes to the BLOB whenever it is full: a BLOB is copied whole each time
// something is appended to it, so that appending each row would make long memos cost the square of their length.
std::string assembleText(const TMemoInsert& insert)
{
    std::string text;
    const auto line = [&text](int depth, const std::string& statement) {
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + statement + kLineEnd;
    };
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        const TMemoColumn& memo = insert.memos[i];
        const std::string piece = "substring(memo_chunk from 1 for memo_length)";
        const std::string value = memo.text ? "cast(" + piece + " as varchar(" + number(kMemoChunkBytes) + ")"
                + characterSetClause(memo.characterSet) + ")"
                                            : piece;
        const std::string n = number(i + 1);
        line(3, "if (memo_field = " + number(memo.fieldNumber) + ") then");
        line(3, "begin");
        // ASCII cannot hold a byte above 0x7F: a memo with one is NULL, as such text is in a varchar.
        if (memo.text && memo.characterSet == kAsciiCharacterSet)
            line(4, "if (not " + holdsOnlyAscii(piece, kMemoChunkBytes) + ") then ok" + n + " = 0;");
        line(4, "if (ok" + n + " = 1) then");
        line(4, "begin");
        line(5, "if (octet_length(b" + n + ") + memo_length > " + number(memoBufferBytes(memo)) + ") then");
        line(5, "begin");
        line(6, "a" + n + " = coalesce(a" + n + ", '') || b" + n + ";");
        line(6, "b" + n + " = '';");
        line(5, "end");
        line(5, "b" + n + " = b" + n + " || " + value + ";");
        line(5, "if (memo_last = '1') then m" + n + " = coalesce(a" + n + ", '') || b" + n + ";");
        line(4, "end");
        line(3, "end");
    }
    return text;
}

}  // namespace

std::string memoInsertText(const TMemoInsert& insert)
{
    std::vector<std::string> values{"isDelete"};
    std::vector<std::string> targets{":deleted"};
    std::vector<std::string> names;
    std::vector<std::string> inserted;
    for (std::size_t i = 0; i < insert.columns.size(); ++i) {
        values.push_back(insert.columns[i].value);
        targets.push_back(":v" + number(i + 1));
        names.push_back(insert.columns[i].name);
        inserted.push_back(":v" + number(i + 1));
    }
    std::string clearMemos;
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        names.push_back(insert.memos[i].name);
        inserted.push_back(":m" + number(i + 1));
        // A memo cut short before its last row leaves nothing behind for the next record.
        clearMemos += "    m" + number(i + 1) + " = null;" + kLineEnd + "    a" + number(i + 1) + " = null;" + kLineEnd
            + "    b" + number(i + 1) + " = '';" + kLineEnd + "    ok" + number(i + 1) + " = 1;" + kLineEnd;
    }
    std::string text = memoTableText(insert) + kLineEnd + "Set term ^;" + kLineEnd + "Execute block as" + kLineEnd
        + declarations(insert) + "begin" + kLineEnd + "  open memos;" + kLineEnd + fetchText("  ");
    text += "  for select" + std::string(kLineEnd) + listLines(values) + kLineEnd + "  from " + insert.externalTable
        + kLineEnd + "  into" + kLineEnd + listLines(targets) + kLineEnd + "  do" + kLineEnd + "  begin" + kLineEnd
        + "    record_number = record_number + 1;" + kLineEnd + clearMemos;
    // Rows of records before this one are left behind: only a hand-made memo data file has them.
    text += "    while (memo_record <= record_number) do" + std::string(kLineEnd) + "    begin" + kLineEnd
        + "      if (memo_record = record_number) then" + kLineEnd + "      begin" + kLineEnd + assembleText(insert)
        + "      end" + kLineEnd + fetchText("      ") + "    end" + kLineEnd;
    const std::string insertion = "insert into " + insert.typedTable + " (" + kLineEnd + listLines(names) + ")"
        + kLineEnd + "    values (" + kLineEnd + listLines(inserted) + ");" + kLineEnd;
    text += insert.keepDeleted ? "    " + insertion
                               : "    if (deleted <> '*') then" + std::string(kLineEnd) + "    " + insertion;
    text +=
        "  end" + std::string(kLineEnd) + "  close memos;" + kLineEnd + "end^" + kLineEnd + "Set term ;^" + kLineEnd;
    return text;
}

}  // namespace dbf2ext
