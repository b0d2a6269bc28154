#include "scripts/null_flags.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dbf_field.h"

namespace dbf2ext {
namespace {

constexpr std::uint8_t kNullable = kNullableFieldFlag;

TTableColumn vfpColumn(std::string name, char type, std::uint8_t width, std::uint8_t flags = 0)
{
    TDbfField field = test::makeField(name, type, width);
    field.bytes[18] = std::byte{flags};
    field.visualFoxPro = true;
    return {std::move(name), "OCTETS", field, 1, 1};
}

TTableColumn nullFlags(std::uint8_t width)
{
    return vfpColumn("_NULLFLAGS", '0', width, kSystemFieldFlag | kBinaryFieldFlag);
}

struct TBits {
    std::optional<std::int64_t> length;
    std::optional<std::int64_t> null;
};

std::vector<TBits> bitsOf(const std::vector<TTableColumn>& columns)
{
    std::vector<TBits> bits;
    for (const TFlagBits& each : flagBitsOf(columns)) bits.push_back({each.lengthBit, each.nullBit});
    return bits;
}

void expectBits(const std::vector<TTableColumn>& columns, const std::vector<TBits>& expected, const char* what)
{
    const std::vector<TBits> got = bitsOf(columns);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].length, expected[i].length) << what << ", column " << i;
        EXPECT_EQ(got[i].null, expected[i].null) << what << ", column " << i;
    }
}

constexpr std::nullopt_t none = std::nullopt;

TEST(NullFlags, BitsFollowFieldOrderLengthBitFirst)
{
    // Only nullable fields and V and Q fields take bits; a V or Q field its length bit, then its null bit.
    expectBits({vfpColumn("A", 'C', 5, kNullable), vfpColumn("B", 'N', 4), vfpColumn("C", 'V', 10),
                vfpColumn("D", 'I', 4, kNullable), vfpColumn("E", 'Q', 6, kNullable), vfpColumn("F", 'D', 8, kNullable),
                nullFlags(1)},
               {{none, 0}, {none, none}, {1, none}, {none, 2}, {3, 4}, {none, 5}, {none, none}},
               "mixed fields, the flags last");
    // The flags' own column takes no bit wherever it stands.
    expectBits({nullFlags(1), vfpColumn("A", 'V', 3, kNullable), vfpColumn("B", 'L', 1, kNullable)},
               {{none, none}, {0, 1}, {none, 2}}, "the flags first");
    // Bit 8 is bit 0 of the second byte; past the flags' bytes a field has no bit.
    std::vector<TTableColumn> many;
    for (const char* name : {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9"})
        many.push_back(vfpColumn(name, 'N', 3, kNullable));
    many.push_back(nullFlags(1));
    std::vector<TBits> expected;
    for (std::int64_t i = 0; i < 8; ++i) expected.push_back({none, i});
    expected.insert(expected.end(), {{none, none}, {none, none}, {none, none}});
    expectBits(many, expected, "ten nullable fields, one byte of flags");
    many.back() = nullFlags(2);
    expected = {};
    for (std::int64_t i = 0; i < 10; ++i) expected.push_back({none, i});
    expected.push_back({none, none});
    expectBits(many, expected, "ten nullable fields, two bytes of flags");
}

TEST(NullFlags, NoFlagsColumnNoBits)
{
    const std::vector<TFlagBits> bits = flagBitsOf({vfpColumn("A", 'V', 5, kNullable), vfpColumn("B", 'I', 4)});
    ASSERT_EQ(bits.size(), 2u);
    for (const TFlagBits& each : bits) {
        EXPECT_TRUE(each.flagsColumn.empty());
        EXPECT_FALSE(each.lengthBit);
        EXPECT_FALSE(each.nullBit);
    }

    // Outside Visual FoxPro a field of type 0 is no null flags, and byte 18 holds no flags either.
    TTableColumn foreign = nullFlags(1);
    foreign.field.visualFoxPro = false;
    TTableColumn plain = vfpColumn("A", 'C', 5, kNullable);
    plain.field.visualFoxPro = false;
    for (const TFlagBits& each : flagBitsOf({plain, foreign})) {
        EXPECT_FALSE(each.lengthBit);
        EXPECT_FALSE(each.nullBit);
    }
}

TEST(NullFlags, FlagsComeFromTheFirstFlagsColumn)
{
    TTableColumn first = nullFlags(1);
    first.name = "FLAGS_1";
    TTableColumn second = nullFlags(1);
    second.name = "FLAGS_2";
    const std::vector<TFlagBits> bits = flagBitsOf({vfpColumn("A", 'C', 5, kNullable), first, second});
    EXPECT_EQ(bits[0].flagsColumn, "FLAGS_1");
    EXPECT_EQ(bits[0].nullBit, 0);
    EXPECT_FALSE(bits[2].nullBit) << "a flags column takes no bit";
}

}  // namespace
}  // namespace dbf2ext
