#include "copy/memo_copier.h"

#include <gtest/gtest.h>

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

std::string copiedMemos(const std::string& table, const std::string& memo, TMemoFormat format, TRecodeMode mode)
{
    test::TTempDir dir;
    test::writeFile(dir.file("t.dbf"), table);
    test::writeFile(dir.file("t.memo"), memo);
    TBinaryFile source = TBinaryFile::openRead(dir.file("t.dbf"));
    const TSourceLayout layout = readSourceLayout(source);
    TMemoFile memoFile(dir.file("t.memo"), format);
    {
        TBinaryFile out = TBinaryFile::create(dir.file("m.dat"));
        copyMemos(source, layout, memoFile, {mode}, out);
    }
    return test::readFile(dir.file("m.dat"));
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

}  // namespace
}  // namespace dbf2ext
