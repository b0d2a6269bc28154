/*
 * Checks how typed values are laid out in the fixed-length records of a Firebird external table,
 * and the SQL that declares such a table and loads from it. A layout takes the columns and which
 * of them may be null, and gives each value an aligned offset, either in the given order or
 * packed, with a flag column for each nullable value. Records are then written through that
 * layout, and the SQL texts name the same columns in the same order. The byte order and padding
 * are compared with a record from the server itself, since a shift of one byte would garble the
 * columns after it.
 */
#include "typed/external_layout.h"
#include "typed/typed_file_sql.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dbf2ext {
namespace {

// The name and the final 1 are the same for every column, even for a bigint. The offsets expected
// below are aligned all the same, so the layout does not get its alignment from that number.
TTypedColumn typed(TTypedKind kind, std::string declaration, std::int64_t bytes)
{
    return {"C", kind, std::move(declaration), "", bytes, 1};
}

// The columns of a table Firebird 3 wrote itself (INSERT into an external table of these types): it put the
// values at the offsets below, 77 bytes a record, the padding zero.
const std::vector<TTypedColumn> kMixed = {
    typed(TTypedKind::boolean, "boolean", 1),
    typed(TTypedKind::bigint, "bigint", 8),
    typed(TTypedKind::character, "char(3) character set NONE", 3),
    typed(TTypedKind::doublePrecision, "double precision", 8),
    typed(TTypedKind::smallint, "smallint", 2),
    typed(TTypedKind::timestamp, "timestamp", 8),
    typed(TTypedKind::varchar, "varchar(5) character set WIN1251", 7),
    typed(TTypedKind::date, "date", 4),
    typed(TTypedKind::numeric, "numeric(15,2)", 8),
    typed(TTypedKind::numeric, "numeric(4,1)", 2),
    typed(TTypedKind::integer, "integer", 4),
    typed(TTypedKind::boolean, "boolean", 1),
};

TEST(ExternalLayout, PutsEachValueWhereFirebirdPutsIt)
{
    const TExternalLayout layout(kMixed, std::vector<bool>(kMixed.size(), false), TValueOrder::typed);
    // Alignment counts from the start of the server's buffer, 4 bytes before the record. The
    // bigint follows a boolean that ends at buffer byte 5, so it moves to 8, which is offset 4.
    // The timestamp follows a smallint that ends at 34 and moves to 40, which is offset 36.
    const std::int64_t offsets[] = {0, 4, 12, 20, 28, 36, 44, 52, 60, 68, 72, 76};
    ASSERT_EQ(layout.columns().size(), kMixed.size());
    for (std::size_t i = 0; i < kMixed.size(); ++i) EXPECT_EQ(layout.columns()[i].offset, offsets[i]) << i;
    EXPECT_EQ(layout.recordLength(), 77);
    // After a null bitmap of 4 bytes (12 columns and a bit to spare).
    EXPECT_EQ(layout.bufferLength(), 81);
}

TEST(ExternalLayout, WritesTheRecordFirebirdWrote)
{
    const TExternalLayout layout(kMixed, std::vector<bool>(kMixed.size(), false), TValueOrder::typed);
    std::vector<TTypedValue> values(kMixed.size());
    // A value starts out null; the packing test below relies on that.
    for (TTypedValue& value : values) value.null = false;
    // Already padded to the three characters of the column. The values hold views of these
    // strings, so the strings must live until the record is written.
    const std::string abc = "ab ";
    const std::string xy = "xy";
    values[0].integer = 1;
    values[1].integer = 1;
    values[2].text = std::as_bytes(std::span(abc));
    values[3].real = 1.5;
    values[4].integer = -2;
    // Days since 17 November 1858, and in the next line ten-thousandths of a second since
    // midnight: 04:05:06.7890 is 14706.789 seconds, so 147067890.
    values[5].integer = 51943;
    values[5].time = 147067890;
    values[6].text = std::as_bytes(std::span(xy));
    values[7].integer = 58850;
    // A numeric is stored as an integer scaled by its decimals: 12.34 with two decimals is 1234,
    // bytes d2 04, and -1.5 with one is -15, bytes f1 ff.
    values[8].integer = 1234;
    values[9].integer = -15;
    values[10].integer = 7;
    values[11].integer = 0;
    // INSERT ... VALUES (true, 1, 'ab', 1.5, -2, timestamp '2001-02-03 04:05:06.7890', 'xy', date '2020-01-02',
    // 12.34, -1.5, 7, false), as Firebird 3 wrote it.
    const unsigned expected[] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61,
                                 0x62, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0xf8, 0x3f, 0xfe, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe7, 0xca, 0x00,
                                 0x00, 0xf2, 0x13, 0xc4, 0x08, 0x02, 0x00, 0x78, 0x79, 0x00, 0x00, 0x00, 0x00,
                                 0xe2, 0xe5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd2, 0x04, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0xf1, 0xff, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00};
    // Filled with 0xAA, so that padding or the unused end of the varchar shows up if `write`
    // leaves it untouched instead of zeroing it.
    std::vector<std::byte> record(static_cast<std::size_t>(layout.recordLength()), std::byte{0xAA});
    layout.write(values, record);
    ASSERT_EQ(record.size(), std::size(expected));
    for (std::size_t i = 0; i < record.size(); ++i) EXPECT_EQ(std::to_integer<unsigned>(record[i]), expected[i]) << i;
}

TEST(ExternalLayout, PacksByAlignmentAndFlagsTheNullableColumns)
{
    std::vector<bool> nullable(kMixed.size(), true);
    nullable[2] = false;
    // With no order given, the columns are packed by falling alignment. The values take 57 bytes
    // instead of 77, and the 11 flags bring the record to 68. The one gap comes after the varchar,
    // which ends at 49 while the numeric(4,1) needs an even offset.
    const TExternalLayout layout(kMixed, nullable);
    // bigint, double, timestamp, numeric(15,2), then date, integer, then smallint, varchar(5), one byte of padding,
    // numeric(4,1), then the booleans and the char, then 11 flags.
    EXPECT_EQ(layout.recordLength(), 8 * 4 + 4 * 2 + 2 + 7 + 1 + 2 + 1 + 3 + 1 + 11);
    // The number in a name is the column's place in the original list, starting from 1, not its
    // place in the record. Columns of equal alignment keep their original order, as V2, V4, V6 and
    // V9 do.
    const std::vector<std::string> names = {"V2", "V4", "V6", "V9", "V8", "V11", "V5", "V7", "V10", "V1", "V3", "V12"};
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(layout.columns()[i].name, names[i]);
    // Indexed by the original column; the entry is an index into the packed columns, or -1 for a
    // column that cannot be null. It has to be checked before use as an index.
    EXPECT_EQ(layout.flagColumns()[2], -1);
    EXPECT_EQ(layout.columns()[static_cast<std::size_t>(layout.flagColumns()[0])].name, "N1");

    std::vector<TTypedValue> values(kMixed.size());
    values[2].null = false;
    const std::string abc = "abc";
    values[2].text = std::as_bytes(std::span(abc));
    std::vector<std::byte> record(static_cast<std::size_t>(layout.recordLength()), std::byte{0xAA});
    layout.write(values, record);
    std::size_t ones = 0;
    // A flag of 1 means null. The fill of 0xAA keeps a flag that was never written from being
    // counted.
    for (const TExternalColumn& column : layout.columns())
        if (column.nullFlag && record[static_cast<std::size_t>(column.offset)] == std::byte{1}) ++ones;
    EXPECT_EQ(ones, 11U);
}

}  // namespace
}  // namespace dbf2ext

namespace dbf2ext {
namespace {

TEST(TypedFileSql, DeclaresTheFileAndTurnsTheFlagsIntoNulls)
{
    std::vector<TTypedColumn> columns = {{"NAME", TTypedKind::varchar, "varchar(4) character set WIN1251", "", 6, 2},
                                         {"QTY", TTypedKind::bigint, "bigint", "", 8, 8},
                                         {"MEMO", TTypedKind::blob, "blob sub_type text", "", 8, 4}};
    // The memo travels in the file as fixed-length text, though its kind stays blob. Declaration
    // and size must be changed before the layout is built from them.
    columns[2].declaration = "char(5) character set NONE";
    columns[2].storageBytes = 5;
    const TExternalLayout layout(columns, {false, true, true});
    // The quote in the path is doubled, or it would end the SQL string early. NAME cannot be null,
    // so there is no N1.
    EXPECT_EQ(typedExternalTableText("et_typed", "/d/it's.tdat", layout),
              "Create table et_typed external file '/d/it''s.tdat' (\r\n"
              "       V2 bigint,\r\n"
              "       V1 varchar(4) character set WIN1251,\r\n"
              "       V3 char(5) character set NONE,\r\n"
              "       N2 boolean,\r\n"
              "       N3 boolean);\r\n");
    // The target columns keep the table's order while the file has V2 first; the names tie the two
    // together. The char(5) is padded with blanks, which the trim removes, whereas the varchar
    // carries its own length.
    EXPECT_EQ(typedFileInsertText("people", columns, "et_typed", layout),
              "Insert into people (\r\n"
              "       NAME,\r\n"
              "       QTY,\r\n"
              "       MEMO)\r\n"
              "select\r\n"
              "       V1,\r\n"
              "       case when N2 then null else V2 end,\r\n"
              "       case when N3 then null else trim(trailing ascii_char(32) from V3) end\r\n"
              "from et_typed;\r\n");
}

}  // namespace
}  // namespace dbf2ext
