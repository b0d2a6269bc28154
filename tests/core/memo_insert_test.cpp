/*
 * Checks the SQL script text that memoInsertText() makes for loading memos, by looking for pieces
 * of it rather than comparing the whole. insertOf() supplies one description with a text memo and
 * a binary memo, and the tests vary just the row size and whether deleted records are kept.
 * Nothing is run against a database, so the expected strings, with their spacing and \r\n line
 * ends, are the contract.
 */
#include "scripts/memo_insert.h"

#include <gtest/gtest.h>

#include <string>

namespace dbf2ext {
namespace {

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TMemoInsert insertOf(std::size_t rowBytes, bool keepDeleted)
{
    TMemoInsert insert;
    insert.externalTable = "et";
    insert.memoTable = "et_memo";
    insert.memoDataPath = "/d/et.memo.dat";
    insert.rowBytes = rowBytes;
    insert.partsTable = "et_memo_parts";
    insert.typedTable = "et_data";
    // The numbers 2 and 3 are field numbers in the table, while the script's variables count the
    // memos from 1: NOTE is field 2 but uses b1 and m1.
    insert.memos = {{"NOTE", "blob sub_type text character set WIN1251", 2, true, "WIN1251"},
                    {"PIC", "blob sub_type binary", 3, false, ""}};
    insert.keepDeleted = keepDeleted;
    return insert;
}

// The rows as the copier writes them, by hand: 4 digits of pieces, then pieces of a 20-byte header (record 10
// digits, field 4, length 5, last 1) and their bytes.
TEST(MemoInsert, ReadsTheRowsAsTheCopierLaysThemOut)
{
    // The count of pieces takes 4 bytes of each row, so the chunk is 508 or 32764 bytes wide. The
    // offsets inside a piece do not depend on that.
    for (const std::size_t rowBytes : {std::size_t{512}, std::size_t{32768}}) {
        SCOPED_TRACE(rowBytes);
        const std::string text = memoInsertText(insertOf(rowBytes, false));
        EXPECT_TRUE(holds(text,
                          "Create table et_memo external file '/d/et.memo.dat' (\r\n"
                          "       pieces char(4) character set NONE,\r\n"
                          "       chunk char("
                              + std::to_string(rowBytes - 4) + ") character set OCTETS);"))
            << text;
        EXPECT_TRUE(holds(text, "substring(row_chunk from piece_at + 0 for 10)")) << "the record number";
        EXPECT_TRUE(holds(text, "substring(row_chunk from piece_at + 10 for 4)")) << "the field number";
        EXPECT_TRUE(holds(text, "substring(row_chunk from piece_at + 14 for 5)")) << "the piece's length";
        EXPECT_TRUE(holds(text, "substring(row_chunk from piece_at + 19 for 1)")) << "the last mark";
        EXPECT_TRUE(holds(text, "memo_piece = substring(row_chunk from piece_at + 20 for memo_length);"));
        // The step covers header and bytes: a piece of 100 bytes moves piece_at on by 120, to the
        // next header.
        EXPECT_TRUE(holds(text, "piece_at = piece_at + 20 + memo_length;"));
    }
}

TEST(MemoInsert, TextMemosTakeTheirCharacterSetAndBinaryMemosStayBytes)
{
    const std::string text = memoInsertText(insertOf(512, false));
    EXPECT_TRUE(holds(text, "if (memo_field = 2) then")) << "NOTE is the second field";
    EXPECT_TRUE(holds(text, "if (memo_field = 3) then")) << "PIC is the third field";
    EXPECT_TRUE(holds(text, "m1 = cast(b1 as varchar(32000) character set WIN1251);"));
    EXPECT_TRUE(holds(text, "list(cast(part as varchar(32000) character set WIN1251), '')"));
    EXPECT_TRUE(holds(text, "m2 = b2;")) << "a picture keeps its bytes";
    // A cast would give the picture's bytes a character set, so its variable must be assigned
    // directly.
    EXPECT_FALSE(holds(text, "cast(b2 as")) << text;
    EXPECT_TRUE(holds(text, "insert into et_data (\r\n       NOTE,\r\n       PIC)"));
}

// Deleted records are walked all the same, so that the memo rows stay in step with the records.
TEST(MemoInsert, DeletedRecordsAreLeftOutUnlessKept)
{
    const std::string left = memoInsertText(insertOf(512, false));
    EXPECT_TRUE(holds(left, "if (deleted <> '*') then\r\n    insert into et_data"));
    EXPECT_TRUE(holds(left, "record_number = record_number + 1;"));
    const std::string kept = memoInsertText(insertOf(512, true));
    // The search text stops before "then", so a deletion test in front of any statement would be
    // caught, not just the one before the insert.
    EXPECT_FALSE(holds(kept, "if (deleted <> '*')")) << kept;
    EXPECT_TRUE(holds(kept, "record_number = record_number + 1;"));
    EXPECT_EQ(memoPartsDropText(insertOf(512, false)), "Drop table et_memo_parts;\r\n");
}

}  // namespace
}  // namespace dbf2ext
