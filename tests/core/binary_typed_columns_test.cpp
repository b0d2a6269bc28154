/*
 * Checks the typed column made from a raw table field: its kind, its SQL declaration, its storage
 * size and the SQL expression that converts the stored bytes. Fields are built in memory by
 * column() and passed to typedColumnOf() with a dialect and, for nullable or varying fields, the
 * position of their flag bits. The last test hands a whole column plan to typedScriptOf(), which
 * assigns those bits itself and sets memo fields aside for typedScriptWarnings(). The SQL is
 * compared as text; no database runs it.
 */
#include <gtest/gtest.h>

#include <string>

#include "dbf_field.h"
#include "scripts/typed_columns.h"
#include "scripts/typed_script_writer.h"

namespace dbf2ext {
namespace {

// Builds a column that is always named X, so the expected expressions can refer to X; a test
// needing other names sets them afterwards.
TTableColumn column(char type, std::uint8_t width, bool visualFoxPro, std::string characterSet = "OCTETS",
                    std::uint8_t flags = 0)
{
    TDbfField field = test::makeField("X", type, width);
    field.visualFoxPro = visualFoxPro;
    // The field's flags (nullable, binary, system) are read from byte 18 of its raw descriptor, so
    // they are set there and not through a member.
    field.bytes[18] = std::byte{flags};
    return {"X", std::move(characterSet), field, 1, 1};
}

TEST(BinaryTypedColumns, TypeByLetterWidthTableAndDialect)
{
    constexpr auto d3 = TSqlDialect::three;
    constexpr auto d1 = TSqlDialect::one;
    struct TCase {
        TTableColumn column;
        TSqlDialect dialect;
        TTypedKind kind;
        std::string declaration;
        std::int64_t storage;
    };
    const TCase cases[] = {
        {column('I', 4, true), d3, TTypedKind::integer, "integer", 4},
        {column('I', 4, true), d1, TTypedKind::integer, "integer", 4},
        {column('I', 4, false), d3, TTypedKind::integer, "integer", 4},
        {column('I', 5, true), d3, TTypedKind::character, "char(5) character set OCTETS", 5},
        {column('Y', 8, true), d3, TTypedKind::numeric, "numeric(18,4)", 8},
        {column('Y', 8, true), d1, TTypedKind::doublePrecision, "double precision", 8},
        {column('Y', 4, true), d3, TTypedKind::character, "char(4) character set OCTETS", 4},
        {column('B', 8, true), d3, TTypedKind::doublePrecision, "double precision", 8},
        {column('B', 8, true), d1, TTypedKind::doublePrecision, "double precision", 8},
        // Outside Visual FoxPro B is a memo's block number; the typed script leaves such fields out.
        {column('B', 8, false), d3, TTypedKind::character, "char(8) character set OCTETS", 8},
        {column('T', 8, true), d3, TTypedKind::timestamp, "timestamp", 8},
        {column('T', 8, true), d1, TTypedKind::timestamp, "timestamp", 8},
        {column('V', 10, true, "WIN1251"), d3, TTypedKind::varchar, "varchar(10) character set WIN1251", 12},
        {column('V', 10, true, "WIN1251"), d1, TTypedKind::varchar, "varchar(10) character set WIN1251", 12},
        {column('Q', 6, true), d3, TTypedKind::varchar, "varchar(6) character set OCTETS", 8},
        {column('Q', 6, true, "NONE"), d1, TTypedKind::varchar, "varchar(6) character set NONE", 8},
        // Text flagged binary loses its padding as text does; its other bytes stay as stored.
        {column('C', 6, true, "OCTETS", kBinaryFieldFlag), d3, TTypedKind::varchar, "varchar(6) character set OCTETS",
         8},
        {column('C', 6, true, "DOS866", kNullableFieldFlag), d3, TTypedKind::varchar, "varchar(6) character set DOS866",
         8},
        {column('0', 1, true), d3, TTypedKind::character, "char(1) character set OCTETS", 1},
        {column('+', 4, true), d3, TTypedKind::character, "char(4) character set OCTETS", 4},
        {column('@', 8, false), d1, TTypedKind::character, "char(8) character set OCTETS", 8},
    };
    for (const auto& c : cases) {
        const TTypedColumn typed = typedColumnOf(c.column, c.dialect);
        const std::string what = std::string(1, c.column.field.fieldType()) + "("
            + std::to_string(c.column.field.length()) + ") in dialect " + std::to_string(static_cast<int>(c.dialect))
            + (c.column.field.visualFoxPro ? ", Visual FoxPro" : "");
        EXPECT_EQ(typed.kind, c.kind) << what;
        EXPECT_EQ(typed.declaration, c.declaration) << what;
        EXPECT_EQ(typed.storageBytes, c.storage) << what;
        // A column kept as character needs no conversion, so its expression is the bare column
        // name.
        if (c.kind == TTypedKind::character) {
            EXPECT_EQ(typed.value, "X") << what << ": the bytes as stored";
        }
    }
}

TEST(BinaryTypedColumns, DialectOneStaysWithinWhatItHas)
{
    // Dialect 1 has no 64-bit integer: the currency sums in double precision there, in integers in dialect 3.
    const std::string dialect3 = typedColumnOf(column('Y', 8, true), TSqlDialect::three).value;
    const std::string dialect1 = typedColumnOf(column('Y', 8, true), TSqlDialect::one).value;
    // Currency is a 64-bit count of ten-thousandths, put together as the high half times 2 to the
    // 32nd plus the low half. An amount of 1.5 is stored as 15000 and comes back through the
    // factor 0.0001 or the division by 10000. The e0 suffix makes the dialect 1 literals double
    // precision.
    EXPECT_NE(dialect3.find(" * 4294967296 + "), std::string::npos) << dialect3;
    EXPECT_TRUE(dialect3.ends_with(") * 0.0001")) << dialect3;
    EXPECT_NE(dialect1.find(" * 4294967296e0 + "), std::string::npos) << dialect1;
    EXPECT_TRUE(dialect1.ends_with(") / 10000e0")) << dialect1;
    for (const char type : {'I', 'B', 'T'})
        EXPECT_EQ(typedColumnOf(column(type, type == 'I' ? 4 : 8, true), TSqlDialect::one).value,
                  typedColumnOf(column(type, type == 'I' ? 4 : 8, true), TSqlDialect::three).value)
            << type << ": the same SQL runs in both dialects";
}

TEST(BinaryTypedColumns, FlagBitsMakeNullsAndLengths)
{
    TFlagBits bits;
    bits.flagsColumn = "NF";
    // Bits count from 0 at the lowest bit of the first byte: 10 / 8 gives byte index 1, which is
    // position 2 in SQL, and 10 % 8 = 2 gives the mask 4.
    bits.nullBit = 10;
    const TTypedColumn nullable = typedColumnOf(column('I', 4, true), TSqlDialect::three, bits);
    const std::string unflagged = typedColumnOf(column('I', 4, true), TSqlDialect::three).value;
    EXPECT_EQ(nullable.value,
              "case when bin_and(ascii_val(substring(NF from 2 for 1)), 4) <> 0 then null else " + unflagged + " end")
        << "bit 10 is the third bit of the second byte";

    // Both bits lie in the first byte, with masks 8 for bit 3 and 16 for bit 4. The null test must
    // be outermost, so that a null field is not cut by its length first.
    bits.lengthBit = 3;
    bits.nullBit = 4;
    const TTypedColumn varying = typedColumnOf(column('V', 5, true, "WIN1251"), TSqlDialect::one, bits);
    // With the length bit set, the last of the 5 bytes holds the length: a 2 there yields the
    // first 2 bytes. A length of 5 or more matches no branch, and a case without else yields NULL.
    // With the bit clear the value fills the whole field and X is taken as it is.
    EXPECT_EQ(varying.value,
              "case when bin_and(ascii_val(substring(NF from 1 for 1)), 16) <> 0 then null else "
              "case when bin_and(ascii_val(substring(NF from 1 for 1)), 8) <> 0 then "
              "case when ascii_val(substring(X from 5 for 1)) < 5 then "
              "substring(X from 1 for ascii_val(substring(X from 5 for 1))) end else X end end");

    // Without a null bit the expression begins directly with the ASCII check. That check wraps the
    // value already cut to its length, so the length byte and whatever lies behind the value do
    // not count as text.
    bits.nullBit.reset();
    const TTypedColumn ascii = typedColumnOf(column('V', 5, true, "ASCII"), TSqlDialect::three, bits);
    EXPECT_TRUE(ascii.value.starts_with("case when cast(case when bin_and(")) << ascii.value;
    EXPECT_NE(ascii.value.find("character set NONE) similar to '[^' || ascii_char(128)"), std::string::npos)
        << "a byte above 0x7F makes a value ASCII cannot hold NULL: " << ascii.value;
    EXPECT_EQ(ascii.value.find("substring(X "), std::string::npos)
        << "Firebird refuses to cut ASCII text holding such a byte: " << ascii.value;
    EXPECT_NE(ascii.value.find("substring(cast(X as varchar(5) character set NONE) from 1 for "), std::string::npos)
        << ascii.value;

    // Now neither bit is set. The flags column is still named, but with no bit to test it must not
    // appear in the expression.
    bits.lengthBit.reset();
    EXPECT_EQ(typedColumnOf(column('Q', 7, true), TSqlDialect::three, bits).value, "X")
        << "without a length bit the value fills the field";
}

TEST(BinaryTypedColumns, MemosAndNullFlagsStayOutWithANote)
{
    TColumnPlan plan;
    plan.tableName = "et";
    // Appends a field as the next one of the table. The number is taken before the push, so the
    // first field gets 1.
    const auto add = [&plan](std::string name, char type, std::uint8_t width, std::uint8_t flags, bool vfp) {
        TTableColumn each = column(type, width, vfp, "OCTETS", flags);
        each.name = name;
        each.fieldNumber = plan.columns.size() + 1;
        // The column name and the name in the table differ for this field, which shows that the
        // notes below quote the name from the table.
        each.fieldName = name == "N_TE" ? "Примечание" : name;
        plan.columns.push_back(each);
    };
    // Nullable fields take bits in field order: ID bit 0, N_TE bit 1, CASH bit 2, hence the mask 4
    // expected for CASH. PIC is not nullable and takes none. If omitted memo fields gave up their
    // bits, CASH would read the null state of N_TE.
    add("ID", 'I', 4, kNullableFieldFlag, true);
    add("N_TE", 'M', 4, kNullableFieldFlag, true);
    add("PIC", 'G', 4, 0, true);
    add("CASH", 'B', 8, kNullableFieldFlag, true);
    add("_NULLFLAGS", '0', 1, kSystemFieldFlag | kBinaryFieldFlag, true);
    const TTypedScript script = typedScriptOf(plan, {});
    // Of the five fields two remain: the memo fields N_TE and PIC are left out, and _NULLFLAGS
    // serves the expressions as a source without becoming a typed column.
    ASSERT_EQ(script.columns.size(), 2u);
    EXPECT_EQ(script.columns[0].name, "ID");
    EXPECT_EQ(script.columns[1].name, "CASH");
    EXPECT_NE(script.columns[1].value.find("substring(_NULLFLAGS from 1 for 1)), 4) <> 0 then null"), std::string::npos)
        << "the memo fields keep their bits: CASH takes bit 2, " << script.columns[1].value;
    const TRunNotes notes = typedScriptWarnings(script);
    // The notes come in field order, one for each memo field; _NULLFLAGS is dropped without a
    // note.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].kind, TRunNote::TKind::memoLeftOut);
    EXPECT_EQ(notes[0].text, "field 2 \"Примечание\" holds a memo block and is left out of the typed table");
    EXPECT_EQ(notes[0].fieldNumber, 2u);
    EXPECT_EQ(notes[0].fieldName, "Примечание");
    EXPECT_EQ(notes[1].text, "field 3 \"PIC\" holds a memo block and is left out of the typed table");

    // A dBASE B field is a memo's block number too.
    TColumnPlan dbase;
    dbase.tableName = "et";
    // With visualFoxPro false the letter B means a memo here, whereas CASH above, with the same
    // letter, was kept as a number.
    dbase.columns = {column('B', 10, false), column('N', 4, false)};
    dbase.columns[1].name = "QTY";
    const TTypedScript dbaseScript = typedScriptOf(dbase, {});
    ASSERT_EQ(dbaseScript.columns.size(), 1u);
    EXPECT_EQ(dbaseScript.columns[0].name, "QTY");
    EXPECT_EQ(dbaseScript.memosLeftOut.size(), 1u);
}

}  // namespace
}  // namespace dbf2ext
