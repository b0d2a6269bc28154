#include "copy/memo_copier.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbf_image.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// A row as the memo data file must hold it, written out by hand.
std::string row(const char* prefix, const std::string& chunk)
{
    std::string text = prefix + chunk;
    text.resize(20 + 1004, '\0');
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
    const std::string expected = row("         1   1    61", "\x8F\xE0\xA8\xA2\xA5\xE2")
        + row("         1   3    21", "\xC0\xC1") + row("         3   1    01", "")
        + row("         4   1 10040", std::string(1004, '\xA0'))
        + row("         4   1  4961", std::string(496, '\xA0'));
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
    EXPECT_EQ(copied.rows,
              row("         1   1    31", "one") + row("         3   1    31", "two")
                  + row("         4   1    01", ""));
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
    const std::string first = row("         1   1    11", "a");
    const std::string deleted = row("         2   1    11", "b");
    const std::string nulled = row("         3   1    11", "c");
    const std::string other = row("         3   2    11", "a");
    // The flags field starts at byte 21 of the record; bit 0 of it makes NOTE NULL.
    const std::vector<std::optional<TRecordBit>> noteBit = {TRecordBit{21, 0x01}, std::nullopt, std::nullopt};
    const struct {
        const char* what;
        TMemoSelection selection;
        std::string rows;
        std::int64_t memos;
        std::int64_t broken;
    } cases[] = {
        {"everything", {}, first + deleted + nulled + other, 4, 1},
        {"no deleted records", {false, {}}, first + nulled + other, 3, 0},
        {"null bits", {true, noteBit}, first + deleted + other, 3, 1},
        {"both", {false, noteBit}, first + other, 2, 0},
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
    EXPECT_EQ(copiedMemos(table.bytes(), memo, TMemoFormat::foxPro, TRecodeMode::ansiToOem),
              row("         1   1    21", "\x80\xA0") + row("         1   2    21", "\xC0\xE0"));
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
    EXPECT_EQ(copiedMemos(table.bytes(), memo, TMemoFormat::foxPro, TRecodeMode::none),
              row("         1   1    51", "Hello"));
}

}  // namespace
}  // namespace dbf2ext
