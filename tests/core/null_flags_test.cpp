/*
 * Checks how Visual FoxPro's null flags are dealt out to columns: first as bit numbers from
 * flagBitsOf(), then as byte offsets and masks within a record from nullBitsOfFields(). Columns
 * are built by vfpColumn() and nullFlags(), and their order in the list sets the order of the
 * bits. The flags column gives the room for the bits, 8 for each byte of its width, and takes none
 * itself. expectBits() compares a whole list at once, so a bit wrongly given to one column also
 * shows in the numbers after it.
 */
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
    // Byte 18 of the field's description holds the flags, and they count only together with
    // visualFoxPro, which is set next.
    field.bytes[18] = std::byte{flags};
    field.visualFoxPro = true;
    // The name is moved last, after makeField() has used it.
    return {std::move(name), "OCTETS", field, 1, 1};
}

TTableColumn nullFlags(std::uint8_t width)
{
    return vfpColumn("_NULLFLAGS", '0', width, kSystemFieldFlag | kBinaryFieldFlag);
}

// Holds the two bit numbers alone, so expected lists can be written without the name of the flags
// column.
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
    // A fatal failure leaves just this helper, which is enough to keep the loop from reading past
    // the shorter list; the calling test goes on.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].length, expected[i].length) << what << ", column " << i;
        EXPECT_EQ(got[i].null, expected[i].null) << what << ", column " << i;
    }
}

// A bare nullopt fits optionals of any type, so the same word serves for bit numbers and for the
// pairs of offset and mask further down.
constexpr std::nullopt_t none = std::nullopt;

// In the mixed list A takes bit 0, C takes 1 for its length and none for null as it is not
// nullable, D takes 2, E takes 3 and 4, and F takes 5. B is neither nullable nor of variable
// length and does not move the count.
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
    // One byte has room for bits 0 to 7, so N8 and N9 get nothing although they are nullable.
    many.push_back(nullFlags(1));
    std::vector<TBits> expected;
    for (std::int64_t i = 0; i < 8; ++i) expected.push_back({none, i});
    expected.insert(expected.end(), {{none, none}, {none, none}, {none, none}});
    expectBits(many, expected, "ten nullable fields, one byte of flags");
    // Only the width changes, and N8 and N9 now get bits 8 and 9.
    many.back() = nullFlags(2);
    expected = {};
    for (std::int64_t i = 0; i < 10; ++i) expected.push_back({none, i});
    expected.push_back({none, none});
    expectBits(many, expected, "ten nullable fields, two bytes of flags");
}

TEST(NullFlags, NoFlagsColumnNoBits)
{
    // A is nullable and of type V, so it would take two bits if there were a flags column to hold
    // them.
    const std::vector<TFlagBits> bits = flagBitsOf({vfpColumn("A", 'V', 5, kNullable), vfpColumn("B", 'I', 4)});
    ASSERT_EQ(bits.size(), 2u);
    for (const TFlagBits& each : bits) {
        EXPECT_TRUE(each.flagsColumn.empty());
        EXPECT_FALSE(each.lengthBit);
        EXPECT_FALSE(each.nullBit);
    }

    // Outside Visual FoxPro a field of type 0 is no null flags, and byte 18 holds no flags either.
    TTableColumn foreign = nullFlags(1);
    // Type, width and flag byte stay as they were, so the result can change through this mark
    // alone.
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
    // Both flags columns have room for the bit, so the name shows which one was used. The second
    // is passed over but is still no ordinary field: it gets no bit.
    const std::vector<TFlagBits> bits = flagBitsOf({vfpColumn("A", 'C', 5, kNullable), first, second});
    EXPECT_EQ(bits[0].flagsColumn, "FLAGS_1");
    EXPECT_EQ(bits[0].nullBit, 0);
    EXPECT_FALSE(bits[2].nullBit) << "a flags column takes no bit";
}

TEST(NullFlags, EachFieldsNullBitIsABitOfTheRecord)
{
    // Fields 1 to 9; the flags (2 bytes) start at byte 40 of the record. Bits: A 0, C 1 (length) and 2, D 3 ...
    auto at = [](TTableColumn column, std::size_t number, std::int64_t offset) {
        // The column is taken by value, so number and offset are set on a copy and returned with
        // it.
        column.fieldNumber = number;
        column.offset = offset;
        return column;
    };
    const std::vector<TTableColumn> columns = {at(vfpColumn("A", 'C', 5, kNullable), 1, 1),
                                               at(vfpColumn("B", 'N', 4), 2, 6),
                                               at(vfpColumn("C", 'V', 10, kNullable), 3, 10),
                                               at(vfpColumn("D", 'M', 4, kNullable), 4, 20),
                                               at(vfpColumn("E", 'M', 4), 5, 24),
                                               at(vfpColumn("F", 'G', 4, kNullable), 6, 28),
                                               at(vfpColumn("G", 'I', 4, kNullable), 7, 32),
                                               at(vfpColumn("H", 'M', 4, kNullable), 8, 36),
                                               at(nullFlags(2), 9, 40)};
    // The result is indexed by field number less one and has as many entries as asked for. Ten are
    // asked for with nine columns, so the last entry is empty.
    const std::vector<std::optional<TRecordBit>> bits = nullBitsOfFields(columns, 10);
    // The offset is 40 plus the bit number divided by 8, and the mask is 1 shifted by the
    // remainder. C has length bit 1 and null bit 2, hence 0x04; its length bit is not reported
    // here, but it does push D to bit 3.
    const std::vector<std::optional<std::pair<std::int64_t, unsigned>>> expected = {std::pair{40, 0x01U},
                                                                                    none,
                                                                                    std::pair{40, 0x04U},
                                                                                    std::pair{40, 0x08U},
                                                                                    none,
                                                                                    std::pair{40, 0x10U},
                                                                                    std::pair{40, 0x20U},
                                                                                    std::pair{40, 0x40U},
                                                                                    none,
                                                                                    none};
    ASSERT_EQ(bits.size(), expected.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // Presence is checked first, because the lines below read through both optionals.
        ASSERT_EQ(bits[i].has_value(), expected[i].has_value()) << "field " << i + 1;
        if (!bits[i]) continue;
        EXPECT_EQ(bits[i]->offset, expected[i]->first) << "field " << i + 1;
        EXPECT_EQ(bits[i]->mask, expected[i]->second) << "field " << i + 1;
    }
    // A ninth bit lies in the flags' second byte.
    std::vector<TTableColumn> more = columns;
    more.insert(more.end() - 1, at(vfpColumn("I", 'M', 4, kNullable), 10, 44));
    more.insert(more.end() - 1, at(vfpColumn("J", 'M', 4, kNullable), 11, 48));
    const std::vector<std::optional<TRecordBit>> second = nullBitsOfFields(more, 11);
    // Index 10 is field number 11, which is J.
    ASSERT_TRUE(second[10].has_value());
    EXPECT_EQ(second[10]->offset, 41);
    EXPECT_EQ(second[10]->mask, 0x01);
}

}  // namespace
}  // namespace dbf2ext
