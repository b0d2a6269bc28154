/*
 * Checks how dBase III, dBase IV and FoxPro memo files are read, and how the memo file that goes
 * with a table is picked. The reading tests lay out a file's bytes by hand with padded() and the
 * two byte-order helpers, write them to a temporary directory, open a TMemoFile on them and ask
 * for blocks through readMemo(). The choosing tests create memo files and compare the path, format
 * and kind that chooseMemoFile() reports. They name tables by path without creating them, so the
 * choice has to rest on the name, the version byte and the directory.
 */
#include "source/memo_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TTempDir;

// The span points into the string and copies nothing, so the string has to outlive it.
std::span<const std::byte> bytesOf(const std::string& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

// What one read hands to its sink, joined, and how it ended.
struct TRead {
    TMemoOutcome outcome;
    std::string text;
    std::size_t pieces = 0;
    // No memo in these tests has type 99, so a read that sets no type can be told from one that
    // reports type 0.
    std::uint32_t type = 99;
};

TRead readMemo(TMemoFile& memo, std::uint32_t block)
{
    TRead result{TMemoOutcome::broken, ""};
    result.outcome = memo.read(
        block,
        [&](std::span<const std::byte> piece) {
            // A memo may come in several pieces, so each is appended; the text is whole only once
            // read() has returned.
            result.text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            ++result.pieces;
        },
        &result.type);
    return result;
}

// Each cast keeps the low 8 bits: 0x12345678 gives the bytes 12 34 56 78. The braces list four
// characters, so zero bytes are kept and the size is 4 for any value.
std::string bigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string littleEndian(std::uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// resize() cuts as well as fills, so the bytes passed in must not be longer than size. "Hello"
// with two markers is 7 bytes and gets 505 zeros to make a 512-byte block.
std::string padded(std::string bytes, std::size_t size)
{
    bytes.resize(size, '\0');
    return bytes;
}

TEST(MemoFile, DBase3TextsRunToTheFirstEndMarker)
{
    TTempDir dir;
    // Block 1: a text ended by two markers; block 2: 700 bytes over two blocks; block 4: no marker up to the end.
    const std::string long700(700, '\xE0');
    // The header fills block 0, so block 1 starts at byte 512, block 2 at 1024 and block 4 at
    // 2048. The long text needs 702 bytes with its markers, which is why it takes 1024.
    const std::string file = padded(littleEndian(5), 512) + padded("Hello\x1A\x1A", 512)
        + padded(long700 + "\x1A\x1A", 1024) + "tail without marker";
    test::writeFile(dir.file("t.dbt"), file);
    TMemoFile memo(dir.file("t.dbt"), TMemoFormat::dBase3);
    EXPECT_EQ(memo.blockSize(), 512U);
    // Block 4 ends with the file at byte 2067, and its text still counts as read. Block 5 would
    // start at 2560, past the end, and block 0 is the header, which holds no memo.
    const struct {
        std::uint32_t block;
        TMemoOutcome outcome;
        std::string text;
    } cases[] = {{1, TMemoOutcome::read, "Hello"},
                 {2, TMemoOutcome::read, long700},
                 {4, TMemoOutcome::read, "tail without marker"},
                 {5, TMemoOutcome::broken, ""},
                 {0, TMemoOutcome::broken, ""}};
    for (const auto& c : cases) {
        const TRead got = readMemo(memo, c.block);
        EXPECT_EQ(got.outcome, c.outcome) << c.block;
        EXPECT_EQ(got.text, c.text) << c.block;
    }
}

TEST(MemoFile, DBase4MemosHaveTheirLengthAfterALeadingMark)
{
    TTempDir dir;
    // A block size of 64; the length counts the 8 bytes in front of the text.
    const std::string header = padded(littleEndian(4) + std::string(16, '\0') + "\x40", 64);
    const std::string text = "Текст \x1F with a 0x1F inside";
    // The zero byte of the mark is a string of its own because a literal turned into a std::string
    // ends at its first zero. The 0x1F inside the text must not end it: the length decides.
    const std::string file = header
        + padded("\xFF\xFF\x08" + std::string(1, '\0') + littleEndian(8 + static_cast<std::uint32_t>(text.size()))
                     + text,
                 64)
        + padded("\xFF\xFF\x08" + std::string(1, '\0') + littleEndian(8 + 1000), 64) + padded("junk", 64);
    test::writeFile(dir.file("t.dbt"), file);
    TMemoFile memo(dir.file("t.dbt"), TMemoFormat::dBase4);
    EXPECT_EQ(memo.blockSize(), 64U);
    const TRead whole = readMemo(memo, 1);
    EXPECT_EQ(whole.outcome, TMemoOutcome::read);
    EXPECT_EQ(whole.text, text);
    // Block 2 starts at byte 128 and claims 1008 bytes, while the file ends at 256.
    EXPECT_EQ(readMemo(memo, 2).outcome, TMemoOutcome::broken) << "a length past the end of the file";
    EXPECT_EQ(readMemo(memo, 3).outcome, TMemoOutcome::broken) << "no leading mark";
    EXPECT_EQ(readMemo(memo, 9).outcome, TMemoOutcome::broken) << "a block past the end";
}

TEST(MemoFile, FoxProMemosCarryTheirTypeAndLengthBigEndian)
{
    TTempDir dir;
    // The size 64 stands big-endian with its low byte at offset 7. The header takes 512 bytes all
    // the same, so the first memo is block 512 / 64 = 8.
    const std::string header = padded(bigEndian(3) + std::string(3, '\0') + "\x40", 512);
    const std::string big(200 * 1024, 'x');
    // The first memo is padded to one block, which puts the second at byte 576, block 9. Type and
    // length take 8 bytes in front of the text, and the length does not count them.
    const std::string file = header + padded(bigEndian(1) + bigEndian(5) + "Hello", 64) + bigEndian(0)
        + bigEndian(static_cast<std::uint32_t>(big.size())) + big;
    test::writeFile(dir.file("t.fpt"), file);
    TMemoFile memo(dir.file("t.fpt"), TMemoFormat::foxPro);
    EXPECT_EQ(memo.blockSize(), 64U);
    const TRead text = readMemo(memo, 8);
    EXPECT_EQ(text.outcome, TMemoOutcome::read);
    EXPECT_EQ(text.text, "Hello");
    EXPECT_EQ(text.type, 1U);
    const TRead picture = readMemo(memo, 9);
    EXPECT_EQ(picture.outcome, TMemoOutcome::read);
    EXPECT_EQ(picture.text.size(), big.size());
    EXPECT_TRUE(picture.text == big);
    EXPECT_EQ(picture.type, 0U);
    // Four pieces for 204800 bytes is a lower limit on the count; the size of a single piece is
    // not checked.
    EXPECT_GE(picture.pieces, 4U) << "a large memo comes in bounded pieces";
}

TEST(MemoFile, FoxProBrokenMemosAreSaidSo)
{
    TTempDir dir;
    // Byte 7 is zero here, so the block size is 0 and no block number can be turned into a place
    // in the file.
    test::writeFile(dir.file("zero.fpt"), padded(bigEndian(1), 512) + bigEndian(1) + bigEndian(3) + "abc");
    TMemoFile zero(dir.file("zero.fpt"), TMemoFormat::foxPro);
    EXPECT_EQ(zero.blockSize(), 0U);
    EXPECT_EQ(readMemo(zero, 8).outcome, TMemoOutcome::broken) << "a block size of 0";

    // Added up in 32 bits, 512 + 8 + 0xFFFFFFF0 would wrap to 504, which lies inside this 523-byte
    // file. The check against the file's end needs wider arithmetic to refuse it.
    test::writeFile(dir.file("long.fpt"),
                    padded(bigEndian(1) + std::string(3, '\0') + "\x40", 512) + bigEndian(1) + bigEndian(0xFFFFFFF0)
                        + "abc");
    TMemoFile tooLong(dir.file("long.fpt"), TMemoFormat::foxPro);
    EXPECT_EQ(readMemo(tooLong, 8).outcome, TMemoOutcome::broken) << "a length past the end";
    EXPECT_EQ(readMemo(tooLong, 100).outcome, TMemoOutcome::broken) << "a block past the end";
}

TEST(MemoFile, BlockNumbersAreReadByTheFieldsWidth)
{
    // Ten bytes hold digits, four a little-endian integer, whatever the table's version.
    const struct {
        std::string bytes;
        // An empty value means the bytes are no block number, while 0 is the answer for a blank or
        // zeroed field, so callers can tell the two apart.
        std::optional<std::uint32_t> block;
    } cases[] = {
        {"         1", 1},
        {"0000000042", 42},
        {"          ", 0},
        {std::string(10, '\0'), 0},
        {"4294967295", 4294967295U},
        {"4294967296", std::nullopt},
        {"   12 3   ", std::nullopt},
        {"     -1   ", std::nullopt},
        {std::string("\x2A\0\0\0", 4), 42},
        {std::string("\0\0\0\0", 4), 0},
        {std::string("\xFF\xFF\xFF\xFF", 4), 4294967295U},
        {"  12", 0x32312020},
        {"   7 ", 7},
    };
    // Four characters that look like digits are still an integer: "  12" is 20 20 31 32, read from
    // the low byte up as 0x32312020. Five bytes are read as digits again.
    for (const auto& c : cases) EXPECT_EQ(memoBlockNumber(bytesOf(c.bytes)), c.block) << c.bytes;
}

TEST(MemoFile, TheMemoFileBesideATableIsFoundInAnyLetterCase)
{
    TTempDir dir;
    test::writeFile(dir.file("people.dbt"), "");
    test::writeFile(dir.file("Mixed.FpT"), "");
    test::writeFile(dir.file("both.dbt"), "");
    test::writeFile(dir.file("both.fpt"), "");
    const struct {
        const char* table;
        std::uint8_t version;
        const char* memo;
        TMemoFormat format;
    } cases[] = {
        {"PEOPLE.DBF", 0x83, "people.dbt", TMemoFormat::dBase3},
        {"people.dbf", 0x8B, "people.dbt", TMemoFormat::dBase4},
        {"mixed.dbf", 0x30, "Mixed.FpT", TMemoFormat::foxPro},
        {"both.dbf", 0xF5, "both.fpt", TMemoFormat::foxPro},
        {"both.dbf", 0x83, "both.dbt", TMemoFormat::dBase3},
    };
    for (const auto& c : cases) {
        const std::optional<TMemoFileChoice> found = chooseMemoFile(dir.file(c.table), std::nullopt, c.version);
        // ASSERT leaves the test here, because the lines below read through the optional.
        ASSERT_TRUE(found.has_value()) << c.table;
        EXPECT_EQ(found->path, dir.file(c.memo)) << c.table;
        EXPECT_EQ(found->format, c.format) << c.table;
    }
    // With no memo file beside the table the result is empty rather than a path that does not
    // exist.
    EXPECT_FALSE(chooseMemoFile(dir.file("absent.dbf"), std::nullopt, 0x83).has_value());
}

TEST(MemoFile, OfSeveralMemoFilesTheTablesOwnSpellingIsChosen)
{
    TTempDir dir;
    // Several names differ in letter case alone, so this needs a file system that tells case
    // apart; elsewhere they would fall together into fewer files.
    for (const char* name :
         {"UPPER.DBT", "upper.dbt", "Upper.dbt", "t.DBT", "t.dbt", "T.dbt", "T.DBT", "v.fpt", "v.dbt"})
        test::writeFile(dir.file(name), "");
    // T.dbt is there too but is not listed for t.dbf: its stem is not the one written, and the
    // whole name is not in one case.
    const struct {
        const char* table;
        std::uint8_t version;
        std::vector<std::string> order;
    } cases[] = {
        // The usual spellings only: the stem as written with either extension, the whole name in one case.
        {"UPPER.DBF", 0x83, {"UPPER.DBT", "upper.dbt"}},
        {"upper.dbf", 0x83, {"upper.dbt", "UPPER.DBT"}},
        {"Upper.Dbf", 0x83, {"Upper.dbt", "UPPER.DBT", "upper.dbt"}},
        {"t.dbf", 0x8B, {"t.dbt", "t.DBT", "T.DBT"}},
        {"t.DBF", 0x8B, {"t.DBT", "t.dbt", "T.DBT"}},
        {"T.dbf", 0x8B, {"T.dbt", "T.DBT", "t.dbt"}},
        // The version's memo format takes its extension first.
        {"v.dbf", 0xF5, {"v.fpt", "v.dbt"}},
        {"v.dbf", 0x83, {"v.dbt", "v.fpt"}},
        {"v.dbf", 0x03, {"v.dbt", "v.fpt"}},
    };
    for (const auto& c : cases) {
        const std::optional<TMemoFileChoice> found = chooseMemoFile(dir.file(c.table), std::nullopt, c.version);
        ASSERT_TRUE(found.has_value()) << c.table;
        // The chosen path goes first and the passed-over ones follow, so one comparison checks
        // both the winner and the ranking of the rest.
        std::vector<std::string> order{found->path};
        order.insert(order.end(), found->passedOver.begin(), found->passedOver.end());
        std::vector<std::string> expected;
        for (const std::string& name : c.order) expected.push_back(dir.file(name));
        EXPECT_EQ(order, expected) << c.table;
        EXPECT_TRUE(found->regular) << c.table;
    }
}

TEST(MemoFile, TheFormatIsTheVersionsWhateverTheFileIsCalled)
{
    TTempDir dir;
    const struct {
        std::uint8_t version;
        const char* memo;
        TMemoFormat format;
    } cases[] = {
        {0x30, "notes.bin", TMemoFormat::foxPro},
        {0xF5, "n.dbt", TMemoFormat::foxPro},
        {0x8B, "n.fpt", TMemoFormat::dBase4},
        {0xCB, "n.FPT", TMemoFormat::dBase4},
        {0x83, "n.fpt", TMemoFormat::dBase3},
        {0xFB, "n.fpt", TMemoFormat::dBase3},
        // Versions that name no memo format: the extension, then the family.
        {0x03, "n.fpt", TMemoFormat::foxPro},
        {0x03, "n.dbt", TMemoFormat::dBase3},
        {0x43, "n.dbt", TMemoFormat::dBase4},
        {0x02, "n.bin", TMemoFormat::dBase3},
    };
    for (const auto& c : cases) {
        test::writeFile(dir.file(c.memo), "");
        // A memo file named by the caller is taken as it is, so nothing is passed over even when
        // earlier rounds left other files in the directory.
        const std::optional<TMemoFileChoice> found = chooseMemoFile(dir.file("t.dbf"), dir.file(c.memo), c.version);
        ASSERT_TRUE(found.has_value()) << c.memo;
        EXPECT_EQ(found->path, dir.file(c.memo));
        // The plus turns the 8-bit version into an int, so a failure prints a number and not a
        // character.
        EXPECT_EQ(found->format, c.format) << +c.version << " " << c.memo;
        EXPECT_TRUE(found->passedOver.empty());
    }
}

TEST(MemoFile, AMemoFileThatIsNoRegularFileIsChosenButSaidSo)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.file("folder.dbt"));
    // The link itself is no special file; what it leads to is, so the check has to follow it. With
    // version 0x83 it is also found without any .dbt beside it.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.fpt"));
    // Opening a pipe for reading waits for a writer, so choosing must find out the kind without
    // such an open, or this test would hang.
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbt").c_str(), 0600), 0);
    for (const char* table : {"folder.dbf", "zero.dbf", "pipe.dbf"}) {
        const std::optional<TMemoFileChoice> found = chooseMemoFile(dir.file(table), std::nullopt, 0x83);
        ASSERT_TRUE(found.has_value()) << table;
        EXPECT_FALSE(found->regular) << table;
    }
    EXPECT_FALSE(chooseMemoFile(dir.file("t.dbf"), dir.file("pipe.dbt"), 0x83)->regular);
    // Every candidate is an input, the named file first.
    EXPECT_EQ(memoFilesOf(dir.file("pipe.dbf"), dir.file("folder.dbt")),
              (std::vector<std::string>{dir.file("folder.dbt"), dir.file("pipe.dbt")}));
}

}  // namespace
}  // namespace dbf2ext
