/*
 * Checks how a table's version byte and header decide whether it is accepted and where its fields
 * and records lie. Except for the test over all version bytes, which calls the lookup functions
 * directly, each test builds a table's bytes in memory and passes them through layoutOf, which
 * writes them to a file and has readSourceLayout read it. A null refusal means the table was
 * accepted, so tests that index into the fields assert it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "dbf_image.h"
#include "messages.h"
#include "source/source_layout.h"
#include "source/table_kind.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// The reader takes a path, so the bytes go through a file in a temporary directory that belongs to
// this one call. The callers get back just the layout.
TSourceLayout layoutOf(const std::string& bytes)
{
    test::TTempDir dir;
    test::writeFile(dir.file("s.dbf"), bytes);
    return readSourceLayout(dir.file("s.dbf"));
}

// A dBASE II table: version 2, record count, date and record length in 8 bytes, then 16-byte
// descriptors (name, type, length, address, decimals), 0x0D, and zeros up to byte 521.
std::string dBase2Table(std::size_t records)
{
    // The record count is stored low byte first: 3000 is 0x0BB8, so 0xB8 comes before 0x0B. The
    // record length of 14 is the deletion flag plus 10 for NAME and 3 for AGE.
    std::string bytes = {'\x02', static_cast<char>(records & 0xFF), static_cast<char>(records >> 8), 80, 1, 1, 14, 0};
    const auto descriptor = [](const std::string& name, char type, char length) {
        std::string d = name;
        // Padding the name to 11 bytes, then adding the type, the length and three zeros, gives
        // exactly 16 bytes. A longer name would be cut by the same resize.
        d.resize(11, '\0');
        return d + type + length + std::string(3, '\0');
    };
    bytes += descriptor("NAME", 'C', 10) + descriptor("AGE", 'N', 3) + '\x0D';
    bytes.resize(521, '\0');
    // Each record must be 14 bytes, as the header declares: a space for the flag, "Ivan" padded to
    // 10, and " 42".
    for (std::size_t i = 0; i < records; ++i) bytes += " Ivan       42";
    return bytes + '\x1A';
}

// Both formats carry version 2, so the byte alone can't tell them apart. Read as a FoxBASE header
// length, the "NA" of NAME is 0x414E, or 16718. With one record the file has 536 bytes and falls
// short of that; with 3000 it has 42522 and passes, so a check on the file size alone would let
// the large table through.
TEST(XBaseVersions, ADBaseIITableIsToldFromAFoxBaseOne)
{
    // Its first name's letters stand where the header length lies: a small table declares more than the
    // file holds, a large one fits it.
    for (const std::size_t records : {std::size_t{1}, std::size_t{3000}}) {
        const TSourceLayout layout = layoutOf(dBase2Table(records));
        ASSERT_NE(layout.refusal, nullptr) << records;
        EXPECT_STREQ(layout.refusal, messages::kNotDbf) << records;
    }
    const auto foxBase = TDbfImage({{"NAME", 'C', 10}, {"AGE", 'N', 3}}).version(0x02).record({"Ivan", " 42"});
    const TSourceLayout layout = layoutOf(foxBase.bytes());
    EXPECT_EQ(layout.refusal, nullptr);
    EXPECT_EQ(layout.fields.size(), 2U);
    // 97 is the 32-byte header, two descriptors of 32 bytes and the 0x0D that ends them.
    EXPECT_EQ(layout.dataOffset, 97);
}

TEST(XBaseVersions, EachVersionByteHasItsKindFamilyAndMemoFormat)
{
    using F = TTableFamily;
    using M = TMemoFormat;
    // Written out by hand: every byte not listed names no table.
    const struct {
        std::uint8_t version;
        std::string_view kind;
        TTableFamily family;
        std::optional<TMemoFormat> memo;
        bool readable;
        bool visualFoxPro;
    } cases[] = {{0x02, "FoxBASE", F::foxBase, std::nullopt, true, false},
                 {0x03, "dBASE III", F::dBase3, std::nullopt, true, false},
                 {0x04, "dBASE level 7", F::dBaseLevel7, std::nullopt, false, false},
                 {0x30, "Visual FoxPro", F::visualFoxPro, M::foxPro, true, true},
                 {0x31, "Visual FoxPro with autoincrement", F::visualFoxPro, M::foxPro, true, true},
                 {0x32, "Visual FoxPro with varchar or varbinary", F::visualFoxPro, M::foxPro, true, true},
                 {0x43, "dBASE IV SQL table", F::dBase4, std::nullopt, true, false},
                 {0x63, "dBASE IV SQL system table", F::dBase4, std::nullopt, true, false},
                 {0x83, "dBASE III with memo", F::dBase3, M::dBase3, true, false},
                 {0x8B, "dBASE IV with memo", F::dBase4, M::dBase4, true, false},
                 {0x8C, "dBASE level 7", F::dBaseLevel7, std::nullopt, false, false},
                 {0xCB, "dBASE IV SQL table with memo", F::dBase4, M::dBase4, true, false},
                 {0xF5, "FoxPro 2 with memo", F::foxPro, M::foxPro, true, false},
                 {0xFB, "FoxBASE with memo", F::foxBase, M::dBase3, true, false}};
    // The counter is wider than the version byte because a std::uint8_t would wrap from 255 to 0
    // and the loop would not end.
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto version = static_cast<std::uint8_t>(byte);
        const auto* c = std::find_if(std::begin(cases), std::end(cases),
                                     [version](const auto& row) { return row.version == version; });
        const TTableVersion* row = tableVersion(version);
        // Unlisted bytes must get the empty answer from every lookup: no row, no name, no memo
        // format and false from each predicate. A version added to the source's table therefore
        // fails here until it is also listed above.
        if (c == std::end(cases)) {
            EXPECT_EQ(row, nullptr) << byte;
            EXPECT_EQ(tableKindName(version), "") << byte;
            EXPECT_FALSE(isReadableVersion(version)) << byte;
            EXPECT_FALSE(isLevel7Version(version)) << byte;
            EXPECT_FALSE(isVisualFoxProVersion(version)) << byte;
            EXPECT_EQ(memoFormatOfVersion(version), std::nullopt) << byte;
            continue;
        }
        // The row is dereferenced next, so a missing one has to stop the test.
        ASSERT_NE(row, nullptr) << byte;
        EXPECT_EQ(row->family, c->family) << byte;
        EXPECT_EQ(tableKindName(version), c->kind) << byte;
        EXPECT_EQ(isReadableVersion(version), c->readable) << byte;
        EXPECT_EQ(isLevel7Version(version), c->family == F::dBaseLevel7) << byte;
        EXPECT_EQ(isVisualFoxProVersion(version), c->visualFoxPro) << byte;
        EXPECT_EQ(memoFormatOfVersion(version), c->memo) << byte;
    }
}

// A character field longer than 255 bytes keeps the high byte of its length in the decimal count:
// 1 * 256 + 44 = 300. The same two bytes could also mean 44 characters with a stray decimal count,
// and the record length settles it: 1 + 300 + 3 = 304 against 1 + 44 + 3 = 48. At 309 neither sum
// fits, and the length byte is taken alone.
TEST(XBaseVersions, ALongCharacterFieldIsTakenSoWhenTheRecordLengthAgrees)
{
    // C(300) stores 44 (0x2C) in its length byte and 1 in its decimal count.
    const test::TFieldSpec longName{"NOTE", 'C', 0x2C, 1};
    const struct {
        const char* what;
        std::uint16_t recordLength;
        std::uint16_t length;
        std::uint8_t decimals;
    } cases[] = {
        {"the record holds 300 bytes", 1 + 300 + 3, 300, 0},
        {"the record holds 44 bytes", 1 + 44 + 3, 44, 1},
        {"the record agrees with neither", 1 + 300 + 3 + 5, 44, 1},
    };
    for (const auto& c : cases) {
        const TSourceLayout layout =
            layoutOf(TDbfImage({longName, {"QTY", 'N', 3, 1}}).recordLength(c.recordLength).bytes());
        ASSERT_EQ(layout.refusal, nullptr) << c.what;
        EXPECT_EQ(layout.fields[0].length(), c.length) << c.what;
        EXPECT_EQ(layout.fields[0].decimalCount(), c.decimals) << c.what;
        EXPECT_EQ(layout.fields[1].decimalCount(), 1) << c.what << ": a numeric field keeps its decimals";
        // The second field shows that the chosen length carries through to the offsets: QTY starts
        // at 301 for the long reading and at 45 for the short one.
        EXPECT_EQ(fieldOffsets(layout.fields)[1], 1 + c.length) << c.what;
    }
}

TEST(XBaseVersions, VisualFoxProRecordsStartPastTheBacklink)
{
    const std::string backlink(263, '\0');
    const auto image = TDbfImage({{"NAME", 'C', 4}, {"QTY", 'I', 4}}).version(0x30).padding(backlink);
    // The length 4 is given because a string built from the literal alone would stop at its first
    // zero byte. The four bytes are 42 as a little-endian integer.
    const std::string records = std::string(" Ivan") + std::string("\x2A\0\0\0", 4);
    // The records go onto a copy, so image keeps its bare header for the truncated case below.
    const TSourceLayout layout = layoutOf(TDbfImage(image).rawData(records).bytes());
    ASSERT_EQ(layout.refusal, nullptr);
    // The sum is 360, where the first record's deletion flag stands.
    EXPECT_EQ(layout.dataOffset, 32 + 2 * 32 + 1 + 263);
    EXPECT_EQ(layout.recordsHeld(), 1);
    // The descriptors' displacements say 0 here; the lengths alone place the fields, as other readers do.
    EXPECT_EQ(fieldOffsets(layout.fields), (std::vector<std::int64_t>{1, 5}));

    // A header length past the end of the file leaves no records rather than taking the backlink for them.
    const std::string cut = image.header().substr(0, 32 + 2 * 32 + 1 + 100);
    // The cut file has 197 bytes while its records would start at 360. The data size must come out
    // as 0, not as the negative difference.
    const TSourceLayout truncated = layoutOf(cut);
    ASSERT_EQ(truncated.refusal, nullptr);
    EXPECT_EQ(truncated.dataSize(), 0);
}

// The same two fields are read under two version bytes, so any difference in the answers comes
// from the version. The flags 0x06 join 0x02, nullable, with 0x04, binary.
TEST(XBaseVersions, FlagsCountOnlyInVisualFoxProTables)
{
    // Byte 18 is reserved elsewhere, and old writers leave what they like in it.
    const std::vector<test::TFieldSpec> fields = {{"NAME", 'C', 4, 0, 0x06}, {"NOTE", 'B', 10, 0, 0x02}};
    const TSourceLayout visualFoxPro = layoutOf(TDbfImage(fields).version(0x30).bytes());
    const TSourceLayout dBase = layoutOf(TDbfImage(fields).version(0x83).bytes());
    ASSERT_EQ(visualFoxPro.refusal, nullptr);
    ASSERT_EQ(dBase.refusal, nullptr);
    EXPECT_TRUE(visualFoxPro.fields[0].isNullable());
    EXPECT_FALSE(visualFoxPro.fields[0].holdsText()) << "flagged binary";
    EXPECT_FALSE(visualFoxPro.fields[1].isMemo()) << "a double in Visual FoxPro";
    EXPECT_FALSE(dBase.fields[0].isNullable());
    EXPECT_TRUE(dBase.fields[0].holdsText());
    EXPECT_TRUE(dBase.fields[1].isMemo()) << "a memo block in dBASE";
}

TEST(XBaseVersions, WhatEachTypeOfFieldHolds)
{
    const struct {
        char type;
        std::uint8_t flags;
        // Text and binary exclude each other, and each memo type also counts as binary. N, F, D
        // and L are neither, since they hold plain characters that need no recoding.
        bool text, binary, memo;
    } cases[] = {
        {'C', 0, true, false, false},    {'V', 0, true, false, false},    {'C', 0x04, false, true, false},
        {'V', 0x04, false, true, false}, {'N', 0, false, false, false},   {'F', 0, false, false, false},
        {'D', 0, false, false, false},   {'L', 0, false, false, false},   {'I', 0, false, true, false},
        {'Y', 0, false, true, false},    {'T', 0, false, true, false},    {'B', 0, false, true, false},
        {'Q', 0, false, true, false},    {'0', 0x05, false, true, false}, {'M', 0, false, true, true},
        {'M', 0x04, false, true, true},  {'G', 0, false, true, true},     {'P', 0, false, true, true},
        {'W', 0, false, true, true},
    };
    for (const auto& c : cases) {
        // Every type gets the same declared length of 4, which leaves the type and the flags as
        // the only things that vary.
        const TSourceLayout layout = layoutOf(TDbfImage({{"F", c.type, 4, 0, c.flags}}).version(0x32).bytes());
        ASSERT_EQ(layout.refusal, nullptr) << c.type;
        const TDbfField& field = layout.fields[0];
        // The unary plus turns the flags into an int, so that the message shows a number and not a
        // raw character.
        EXPECT_EQ(field.holdsText(), c.text) << c.type << +c.flags;
        EXPECT_EQ(field.holdsBinary(), c.binary) << c.type << +c.flags;
        EXPECT_EQ(field.isMemo(), c.memo) << c.type << +c.flags;
    }
}

}  // namespace
}  // namespace dbf2ext
