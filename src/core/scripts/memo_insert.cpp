#include "scripts/memo_insert.h"

#include "plan/memo_rows.h"
#include "scripts/sql_text.h"

namespace dbf2ext {

namespace {

// Past the last piece, a record number no record reaches.
constexpr const char* kNoMoreRecords = "2147483647";
// A memo's buffer and the parts of a long memo: a varchar of bytes a little short of Firebird's longest.
constexpr std::size_t kMemoBufferBytes = 32000;

std::string number(std::size_t value)
{
    return std::to_string(value);
}

std::string memoTableText(const TMemoInsert& insert)
{
    const std::vector<std::string> columns = {"pieces char(" + number(kMemoRowPieces.width) + ") character set NONE",
                                              "chunk char(" + number(insert.rowBytes - kMemoRowPiecesAt)
                                                  + ") character set OCTETS"};
    return "Create table " + insert.memoTable + " external file " + sqlStringLiteral(insert.memoDataPath) + " ("
        + kLineEnd + listLines(columns) + ");" + kLineEnd;
}

// The bytes a memo's varchar buffer holds: Firebird's longest varchar, but in a set of up to four bytes a
// character (a database's default, when the script declares none) as many characters as fit.
std::size_t memoBufferBytes(const TMemoColumn& memo)
{
    return memo.text && memo.characterSet.empty() ? kMemoPieceBytes : kMemoBufferBytes;
}

std::string partsTableText(const TMemoInsert& insert)
{
    return "Create global temporary table " + insert.partsTable + " (" + kLineEnd
        + listLines({"id integer not null primary key",
                     "part varchar(" + number(kMemoBufferBytes) + ") character set OCTETS"})
        + ") on commit delete rows;" + kLineEnd;
}

// The memo's bytes as its column takes them: text in the column's character set, other memos as bytes.
std::string asMemo(const TMemoColumn& memo, const std::string& bytes)
{
    if (!memo.text) return bytes;
    return "cast(" + bytes + " as varchar(" + number(memoBufferBytes(memo)) + ")"
        + characterSetClause(memo.characterSet) + ")";
}

// One number of the current piece's header, from its ASCII digits.
std::string headerNumber(TMemoDigits digits)
{
    return "cast(cast(substring(row_chunk from piece_at + " + number(digits.offset) + " for " + number(digits.width)
        + ") as varchar(" + number(digits.width) + ") character set NONE) as integer)";
}

// Moves to the next memo piece, fetching the next row when the current one has none left; past the last row the
// record number is one no record reaches.
std::string nextPieceText(const std::string& indent)
{
    std::string text;
    const auto line = [&text, &indent](const std::string& statement) { text += indent + statement + kLineEnd; };
    line("while (row_pieces = 0 and memo_record < " + std::string(kNoMoreRecords) + ") do");
    line("begin");
    line("  fetch memos into :row_pieces_text, :row_chunk;");
    line("  if (row_count = 0) then memo_record = " + std::string(kNoMoreRecords) + ";");
    line("  else");
    line("  begin");
    line("    row_pieces = cast(row_pieces_text as integer);");
    line("    piece_at = 1;");
    line("  end");
    line("end");
    line("if (row_pieces > 0) then");
    line("begin");
    line("  memo_record = " + headerNumber(kMemoPieceRecord) + ";");
    line("  memo_field = " + headerNumber(kMemoPieceField) + ";");
    line("  memo_length = " + headerNumber(kMemoPieceLength) + ";");
    line("  memo_last = " + headerNumber(kMemoPieceLast) + ";");
    line("  memo_piece = substring(row_chunk from piece_at + " + number(kMemoPieceHeaderBytes) + " for memo_length);");
    line("  piece_at = piece_at + " + number(kMemoPieceHeaderBytes) + " + memo_length;");
    line("  row_pieces = row_pieces - 1;");
    line("end");
    return text;
}

std::string declarations(const TMemoInsert& insert)
{
    std::string text;
    const auto line = [&text](const std::string& declaration) { text += "  declare " + declaration + ";" + kLineEnd; };
    line("record_number integer = 0");
    line("deleted char(1) character set NONE");
    // Each variable takes its column's type as the typed table declares it, in either dialect.
    const auto typeOf = [&insert](const std::string& column) {
        return " type of column " + insert.typedTable + "." + column;
    };
    for (std::size_t i = 0; i < insert.columns.size(); ++i) {
        const std::string n = number(i + 1);
        line("v" + n + typeOf(insert.columns[i].name));
    }
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        const std::string n = number(i + 1);
        line("m" + n + typeOf(insert.memos[i].name));
        line("b" + n + " varchar(" + number(memoBufferBytes(insert.memos[i])) + ") character set OCTETS");
        line("ok" + n + " smallint");
        // The memo's first part in the parts table, 0 while it has none there.
        line("first" + n + " integer");
    }
    line("part_number integer = 0");
    line("row_pieces_text char(" + number(kMemoRowPieces.width) + ") character set NONE");
    line("row_chunk char(" + number(insert.rowBytes - kMemoRowPiecesAt) + ") character set OCTETS");
    line("row_pieces integer = 0");
    line("piece_at integer = 1");
    line("memo_record integer = 0");
    line("memo_field integer");
    line("memo_length integer");
    line("memo_last integer");
    line("memo_piece varchar(" + number(kMemoPieceBytes) + ") character set OCTETS");
    line("memos cursor for (select pieces, chunk from " + insert.memoTable + ")");
    return text;
}

// Appends the current piece to its column's memo; its last piece makes the memo the record's value.
// Pieces gather in a varchar buffer. A memo longer than the buffer leaves it in the parts table each time it is
// full, and is made of its parts by one LIST at its end: Firebird 3 copies a whole BLOB whenever something is
// appended to it, which would make long memos cost the square of their length; LIST writes its BLOB once.
std::string assembleText(const TMemoInsert& insert)
{
    std::string text;
    const auto line = [&text](int depth, const std::string& statement) {
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + statement + kLineEnd;
    };
    const std::string keep = "insert into " + insert.partsTable + " (id, part) values (:part_number, :b";
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        const TMemoColumn& memo = insert.memos[i];
        const std::string n = number(i + 1);
        line(3, "if (memo_field = " + number(memo.fieldNumber) + ") then");
        line(3, "begin");
        // ASCII cannot hold a byte above 0x7F: a memo with one is NULL, as such text is in a varchar.
        if (memo.text && memo.characterSet == kAsciiCharacterSet)
            line(4, "if (not " + holdsOnlyAscii("memo_piece", kMemoPieceBytes) + ") then ok" + n + " = 0;");
        line(4, "if (ok" + n + " = 1) then");
        line(4, "begin");
        line(5, "if (octet_length(b" + n + ") + memo_length > " + number(memoBufferBytes(memo)) + ") then");
        line(5, "begin");
        line(6, "part_number = part_number + 1;");
        line(6, "if (first" + n + " = 0) then first" + n + " = part_number;");
        line(6, keep + n + ");");
        line(6, "b" + n + " = '';");
        line(5, "end");
        line(5, "b" + n + " = b" + n + " || memo_piece;");
        line(5, "if (memo_last = 1 and first" + n + " = 0) then m" + n + " = " + asMemo(memo, "b" + n) + ";");
        line(5, "else if (memo_last = 1) then");
        line(5, "begin");
        line(6, "part_number = part_number + 1;");
        line(6, keep + n + ");");
        line(6,
             "m" + n + " = (select list(" + asMemo(memo, "part") + ", '') from (select part from " + insert.partsTable
                 + " where id between :first" + n + " and :part_number order by id));");
        line(5, "end");
        line(4, "end");
        line(3, "end");
    }
    return text;
}

// The rows the block walks: the first value goes to `deleted` or, from a typed file, to `record_number`.
struct TBlockRows {
    std::string table;
    std::vector<std::string> values;
    bool numbered = false;
};

std::string blockText(const TMemoInsert& insert, const TBlockRows& rows)
{
    std::vector<std::string> targets{rows.numbered ? ":record_number" : ":deleted"};
    std::vector<std::string> names;
    std::vector<std::string> inserted;
    for (std::size_t i = 0; i < insert.columns.size(); ++i) {
        targets.push_back(":v" + number(i + 1));
        names.push_back(insert.columns[i].name);
        inserted.push_back(":v" + number(i + 1));
    }
    std::string clearMemos;
    for (std::size_t i = 0; i < insert.memos.size(); ++i) {
        const std::string n = number(i + 1);
        names.push_back(insert.memos[i].name);
        inserted.push_back(":m" + n);
        // A memo cut short before its last piece leaves nothing behind for the next record.
        for (const std::string& reset :
             {"m" + n + " = null;", "b" + n + " = '';", "ok" + n + " = 1;", "first" + n + " = 0;"})
            clearMemos += "    " + reset + kLineEnd;
    }
    std::string text = memoTableText(insert) + kLineEnd + partsTableText(insert) + kLineEnd + "Set term ^;" + kLineEnd
        + "Execute block as" + kLineEnd + declarations(insert) + "begin" + kLineEnd + "  open memos;" + kLineEnd
        + nextPieceText("  ");
    text += "  for select" + std::string(kLineEnd) + listLines(rows.values) + kLineEnd + "  from " + rows.table
        + kLineEnd + "  into" + kLineEnd + listLines(targets) + kLineEnd + "  do" + kLineEnd + "  begin" + kLineEnd
        + (rows.numbered ? "" : "    record_number = record_number + 1;" + std::string(kLineEnd)) + clearMemos;
    // Pieces of records before this one are left behind: only a hand-made memo data file has them.
    text += "    while (memo_record <= record_number) do" + std::string(kLineEnd) + "    begin" + kLineEnd
        + "      if (memo_record = record_number) then" + kLineEnd + "      begin" + kLineEnd + assembleText(insert)
        + "      end" + kLineEnd + nextPieceText("      ") + "    end" + kLineEnd;
    const std::string insertion = "insert into " + insert.typedTable + " (" + kLineEnd + listLines(names) + ")"
        + kLineEnd + "    values (" + kLineEnd + listLines(inserted) + ");" + kLineEnd;
    text += insert.keepDeleted || rows.numbered
        ? "    " + insertion
        : "    if (deleted <> '*') then" + std::string(kLineEnd) + "    " + insertion;
    text +=
        "  end" + std::string(kLineEnd) + "  close memos;" + kLineEnd + "end^" + kLineEnd + "Set term ;^" + kLineEnd;
    return text;
}

}  // namespace

std::string memoInsertText(const TMemoInsert& insert)
{
    TBlockRows rows{insert.externalTable, {"isDelete"}, false};
    for (const TTypedColumn& column : insert.columns) rows.values.push_back(column.value);
    return blockText(insert, rows);
}

std::string memoInsertText(const TMemoInsert& insert, const TMemoRowSource& rows)
{
    TBlockRows block{rows.table, {rows.recordNumber}, true};
    block.values.insert(block.values.end(), rows.values.begin(), rows.values.end());
    return blockText(insert, block);
}

std::string memoPartsDropText(const TMemoInsert& insert)
{
    return "Drop table " + insert.partsTable + ";" + kLineEnd;
}

}  // namespace dbf2ext
