#include "copy/memo_copier.h"

#include <gtest/gtest.h>

#include <string>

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
    const std::string expected = row("         1   1    61", "\x8F\xE0\xA8\xA2\xA5\xE2")
        + row("         1   3    21", "\xC0\xC1") + row("         3   1    01", "")
        + row("         4   1 10040", std::string(1004, '\xA0'))
        + row("         4   1  4961", std::string(496, '\xA0'));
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
    EXPECT_EQ(copiedMemos(table.bytes(), memo, TMemoFormat::foxPro, TRecodeMode::none),
              row("         1   1    51", "Hello"));
}

}  // namespace
}  // namespace dbf2ext
