#include "copy/memo_copier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbf_image.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// A piece of a memo as the memo data file must hold it: its header (record, field, length, last) written out by
// hand, then its bytes.
std::string piece(const char* header, const std::string& bytes)
{
    return header + bytes;
}

// A row of 32,768 bytes: the count of its pieces in four digits, the pieces, NUL bytes after them.
std::string row(const char* count, const std::vector<std::string>& pieces)
{
    std::string text = count;
    for (const std::string& one : pieces) text += one;
    text.resize(32768, '\0');
    return text;
}

struct TCopied {
    std::string rows;
    TMemoCounts counts;
};

TCopied copyAll(const std::string& table, const std::string& memo, TMemoFormat format, const TMemoCopyRule& rule)
{
    test::TTempDir dir;
    test::writeFile(dir.file("t.dbf"), table);
    test::writeFile(dir.file("t.memo"), memo);
    TBinaryFile source = TBinaryFile::openRead(dir.file("t.dbf"));
    const TSourceLayout layout = readSourceLayout(source);
    TMemoFile memoFile(dir.file("t.memo"), format);
    TCopied copied;
    {
        TBinaryFile out = TBinaryFile::create(dir.file("m.dat"));
        copied.counts = copyMemos(source, layout, memoFile, rule, out);
    }
    copied.rows = test::readFile(dir.file("m.dat"));
    return copied;
}

std::string copiedMemos(const std::string& table, const std::string& memo, TMemoFormat format, TRecodeMode mode)
{
    return copyAll(table, memo, format, {mode}).rows;
}

// A dBASE III memo file whose block n (from 1) holds texts[n - 1].
std::string dBase3Memo(const std::vector<std::string>& texts)
{
    std::string memo(512, '\0');
    for (const std::string& text : texts) {
        std::string block = text + "\x1A\x1A";
        block.resize((block.size() + 511) / 512 * 512, '\0');
        memo += block;
    }
    return memo;
}

TEST(MemoCopier, EveryMemoBecomesRowsInRecordAndFieldOrder)
{
    // Records: a memo in each field; none; an empty memo and one past the end of the file; a long one.
    const auto table = TDbfImage({{"NOTE", 'M', 10}, {"NAME", 'C', 2}, {"PIC", 'G', 10}})
                           .version(0x83)
                           .record({"         1", "\xC0\xC1", "         2"})
                           .record({"", "", "          "}, true)
                           .record({"         3", "", "        99"})
                           .record({"         4", "", ""});
    std::string memo(512, '\0');
    memo += std::string("\xCF\xF0\xE8\xE2\xE5\xF2\x1A\x1A").append(504, '\0');  // text in 1251
    memo += std::string("\xC0\xC1\x1A").append(509, '\0');                      // a picture's bytes
    memo += std::string("\x1A").append(511, '\0');                              // an empty text
    const std::string long1500(1500, '\xE0');
    memo += long1500 + "\x1A";
    const std::string rows = copiedMemos(table.bytes(), memo, TMemoFormat::dBase3, TRecodeMode::ansiToOem);
    // 1251 -> 866 turns the text's letters into 8F E0 A8 A2 A5 E2, and every E0 into A0; the picture stays.
    const std::string expected =
        row("   4",
            {piece("         1   1    61", "\x8F\xE0\xA8\xA2\xA5\xE2"), piece("         1   3    21", "\xC0\xC1"),
             piece("         3   1    01", ""), piece("         4   1 15001", std::string(1500, '\xA0'))});
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected);
}

TEST(MemoCopier, CountsTheMemosReadAndTheFieldsThatPointNowhere)
{
    // Read: blocks 1, 2 and 3 (3 empty). Broken: a block past the end, a field of no number. None: blank, 0.
    const auto table = TDbfImage({{"NOTE", 'M', 10}, {"MORE", 'M', 10}})
                           .version(0x83)
                           .record({"         1", "        77"})
                           .record({"", "         0"})
                           .record({"         2", "    12abc "})
                           .record({"         3", ""});
    const TCopied copied = copyAll(table.bytes(), dBase3Memo({"one", "two", ""}), TMemoFormat::dBase3, {});
    EXPECT_EQ(copied.counts.memos, 3);
    EXPECT_EQ(copied.counts.broken, 2);
    EXPECT_TRUE(copied.rows
                == row("   3",
                       {piece("         1   1    31", "one"), piece("         3   1    31", "two"),
                        piece("         4   1    01", "")}));
}

TEST(MemoCopier, LeavesOutTheRecordsAndFieldsTheSelectionLeavesOut)
{
    // Record 2 is deleted and its second memo broken; record 3's first field is NULL by its bit.
    const auto table = TDbfImage({{"NOTE", 'M', 10}, {"MORE", 'M', 10}, {"FLAGS", 'C', 1}})
                           .version(0x83)
                           .record({"         1", "", "\x00"})
                           .record({"         2", "        99", "\x00"}, true)
                           .record({"         3", "         1", "\x01"});
    const std::string memo = dBase3Memo({"a", "b", "c"});
    const std::string first = piece("         1   1    11", "a");
    const std::string deleted = piece("         2   1    11", "b");
    const std::string nulled = piece("         3   1    11", "c");
    const std::string other = piece("         3   2    11", "a");
    // The flags field starts at byte 21 of the record; bit 0 of it makes NOTE NULL.
    const std::vector<std::optional<TRecordBit>> noteBit = {TRecordBit{21, 0x01}, std::nullopt, std::nullopt};
    const struct {
        const char* what;
        TMemoSelection selection;
        std::string rows;
        std::int64_t memos;
        std::int64_t broken;
    } cases[] = {
        {"everything", {}, row("   4", {first, deleted, nulled, other}), 4, 1},
        {"no deleted records", {false, {}}, row("   3", {first, nulled, other}), 3, 0},
        {"null bits", {true, noteBit}, row("   3", {first, deleted, other}), 3, 1},
        {"both", {false, noteBit}, row("   2", {first, other}), 2, 0},
    };
    for (const auto& c : cases) {
        const TCopied copied = copyAll(table.bytes(), memo, TMemoFormat::dBase3, {TRecodeMode::none, c.selection});
        EXPECT_TRUE(copied.rows == c.rows) << c.what;
        EXPECT_EQ(copied.counts.memos, c.memos) << c.what;
        EXPECT_EQ(copied.counts.broken, c.broken) << c.what;
    }
}

TEST(MemoCopier, AMemoFieldFlaggedBinaryKeepsItsBytes)
{
    // Visual FoxPro: TEXT is an M field, BYTES an M field flagged binary (0x04); both point at the same memo.
    const auto table = TDbfImage({{"TEXT", 'M', 4}, {"BYTES", 'M', 4, 0, kBinaryFieldFlag}})
                           .version(0x30)
                           .padding(std::string(263, '\0'))
                           .rawData(std::string(" \x08\0\0\0\x08\0\0\0", 9));
    std::string memo = std::string("\0\0\0\x09\0\0\0\x40", 8);
    memo.resize(512, '\0');
    memo += std::string("\0\0\0\x01\0\0\0\x02", 8) + "\xC0\xE0";
    // 1251 -> 866: C0 and E0 become 80 and A0 in the text memo only.
    EXPECT_TRUE(copiedMemos(table.bytes(), memo, TMemoFormat::foxPro, TRecodeMode::ansiToOem)
                == row("   2", {piece("         1   1    21", "\x80\xA0"), piece("         1   2    21", "\xC0\xE0")}));
}

TEST(MemoCopier, VisualFoxProBlockNumbersAreIntegers)
{
    const auto table = TDbfImage({{"NOTE", 'M', 4}})
                           .version(0x30)
                           .padding(std::string(263, '\0'))
                           .rawData(std::string(" \x08\0\0\0", 5) + std::string(" \0\0\0\0", 5));
    std::string memo = std::string("\0\0\0\x09\0\0\0\x40", 8);
    memo.resize(512, '\0');
    memo += std::string("\0\0\0\x01\0\0\0\x05", 8) + "Hello";
    EXPECT_TRUE(copiedMemos(table.bytes(), memo, TMemoFormat::foxPro, TRecodeMode::none)
                == row("   1", {piece("         1   1    51", "Hello")}));
}

// A FoxPro memo file holding `texts` one after another in blocks of 64 bytes, and a table of one memo field whose
// records point to them in order.
std::pair<std::string, std::string> foxProMemos(const std::vector<std::string>& texts)
{
    std::string memo = std::string("\0\0\0\0\0\0\0\x40", 8);
    memo.resize(512, '\0');
    auto table = TDbfImage({{"NOTE", 'M', 10}}).version(0xF5);
    for (const std::string& text : texts) {
        const std::string block = std::to_string(memo.size() / 64);
        table.record({std::string(10 - block.size(), ' ') + block});
        const auto length = static_cast<std::uint32_t>(text.size());
        memo += std::string("\0\0\0\x01", 4) + static_cast<char>(length >> 24) + static_cast<char>(length >> 16 & 0xFF)
            + static_cast<char>(length >> 8 & 0xFF) + static_cast<char>(length & 0xFF) + text;
        memo.resize((memo.size() + 63) / 64 * 64, '\0');
    }
    return {table.bytes(), memo};
}

TEST(MemoCopier, LongMemosGoOnInTheNextPieceAndTheNextRow)
{
    // 40,000 bytes: four pieces of 8,000 fill the first row but for 684 bytes, where a fifth piece takes 664 of
    // them after its header; the last 7,336 go to the second row. A memo of 1,500 bytes follows it there.
    std::string text;
    for (int i = 0; i < 40000; ++i) text += static_cast<char>('a' + i % 26);
    const auto [table, memo] = foxProMemos({text, std::string(1500, 'z')});
    const std::string eight = "         1   1 80000";
    const std::string rows = copiedMemos(table, memo, TMemoFormat::foxPro, TRecodeMode::none);
    const std::string expected =
        row("   5",
            {piece(eight.c_str(), text.substr(0, 8000)), piece(eight.c_str(), text.substr(8000, 8000)),
             piece(eight.c_str(), text.substr(16000, 8000)), piece(eight.c_str(), text.substr(24000, 8000)),
             piece("         1   1  6640", text.substr(32000, 664))})
        + row(
            "   2",
            {piece("         1   1 73361", text.substr(32664)), piece("         2   1 15001", std::string(1500, 'z'))});
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected);
}

// The memo data file stays near the memos' own bytes whatever their sizes: many short memos share a row, and a
// long one takes a header for every 8,000 bytes.
TEST(MemoCopier, TheMemoDataFileStaysNearTheMemoText)
{
    struct TCase {
        const char* name;
        std::vector<std::string> texts;
    };
    std::vector<std::string> shortTexts;
    std::int64_t seed = 1;
    for (int i = 0; i < 20000; ++i) {
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF;
        shortTexts.push_back(std::string(static_cast<std::size_t>(20 + seed % 181), 'x'));
    }
    const std::vector<TCase> cases = {
        {"20,000 memos of 20 to 200 bytes", shortTexts},
        {"one memo of 3 MiB", {std::string(3 << 20, 'y')}},
        {"40 memos of 100 KiB", std::vector<std::string>(40, std::string(100 << 10, 'w'))}};
    for (const TCase& one : cases) {
        SCOPED_TRACE(one.name);
        const auto [table, memo] = foxProMemos(one.texts);
        std::size_t bytes = 0;
        for (const std::string& text : one.texts) bytes += text.size();
        const std::string rows = copiedMemos(table, memo, TMemoFormat::foxPro, TRecodeMode::none);
        EXPECT_LE(static_cast<double>(rows.size()), 1.5 * static_cast<double>(bytes));
    }
}

// A memo data file's rows are the longest power of two up to a sixteenth of the memo file, 512 to 32,768 bytes:
// a small memo file gets short rows, and a large one rows that few long memos need.
TEST(MemoRows, TheRowLengthGrowsWithTheMemoFile)
{
    const struct {
        std::int64_t memoFileBytes;
        std::size_t rowBytes;
    } cases[] = {{0, 512},
                 {8192, 512},
                 {16383, 512},
                 {16384, 1024},
                 {524287, 16384},
                 {524288, 32768},
                 {std::int64_t{1} << 40, 32768}};
    for (const auto& c : cases) EXPECT_EQ(memoRowBytesFor(c.memoFileBytes), c.rowBytes) << c.memoFileBytes;
}

}  // namespace
}  // namespace dbf2ext
