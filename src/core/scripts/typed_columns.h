#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plan/table_columns.h"
#include "scripts/null_flags.h"

namespace dbf2ext {

// The SQL dialect of the database a typed script is written for.
enum class TSqlDialect { one = 1, three = 3 };

// The types a typed table's columns get, in the order their counts are reported.
enum class TTypedKind {
    varchar,
    smallint,
    integer,
    bigint,
    numeric,
    doublePrecision,
    date,
    timestamp,
    boolean,
    character,
    blob
};

// What a look at every value of a column found: each guard of its expression stays only for what was seen,
// and every guard stays when nothing was looked at.
struct TValueFindings {
    // Nothing but spaces where a number, a date or a logical belongs.
    bool blanks = true;
    // A value that is neither plain nor blank: no number, a number beyond the column, no date, no logical.
    bool dirt = true;
    // The fields' bytes of every such value, when they are few and printable ASCII: a number's or a date's
    // expression then makes those NULL by a comparison and casts the rest; empty, it keeps the full guard.
    std::vector<std::string> dirtyTexts = {};
    // Text with a NUL byte.
    bool nulBytes = true;
    // A field whose null flag is set.
    bool nullFlags = true;
    // Text the column's character set cannot take.
    bool foreignText = true;
};

// One column of the typed table: its name, its type, and the expression that computes its value from a
// row of the external table without ever failing.
struct TTypedColumn {
    std::string name;
    TTypedKind kind = TTypedKind::character;
    // The type as CREATE TABLE declares it: "numeric(9,2)", "varchar(20) character set WIN1251".
    std::string declaration;
    // The SELECT expression over the external table's columns; NULL for text that is not a value.
    std::string value;
    // The bytes Firebird keeps for the column in a row (a varchar's length word included, one byte per
    // character), and the boundary it aligns them to.
    std::int64_t storageBytes = 0;
    std::int64_t alignment = 1;
};

// The typed column for one column of the external table, by the field's type letter, width and
// decimals: C gives varchar(n) in the column's character set without trailing spaces and NUL bytes (NULL
// for a value with a byte above 0x7F in ASCII, which cannot hold it; blob sub_type text, or binary when flagged
// binary, past Firebird's longest varchar of 32765 bytes); N and F give smallint, integer or
// bigint by width (double precision past 18 digits, and past 9 in dialect 1), or with decimals the
// numeric(p,d) of numericTypeOf (double precision where it gives none). A number
// may have a sign, a point anywhere ("1.", ".5") and an exponent of up to two digits after its leading
// zeros ("1.3945052E+02"); it is rounded to the column's scale, and is NULL when it has more than p - d
// digits before the point or, in exponent form, when its magnitude reaches 10^(p - d) (10^4, 10^9 and
// 10^18 for the integer types); any other text is NULL. D gives date (timestamp in dialect 1) from
// YYYYMMDD, NULL unless a real calendar date; L gives boolean (smallint 1 and 0 in dialect 1), NULL
// unless T, t, Y, y, F, f, N or n. Every check runs in time linear in the field's width.
// The binary fields are decoded from their bytes (see binary_values.h): I of 4 bytes gives integer; Y of 8
// numeric(18,4) (double precision in dialect 1); B of 8 in a Visual FoxPro table double precision; T of 8
// timestamp; V and Q give varchar(n) in the column's character set, as long as the last byte says when the
// length bit of `bits` is set. Any other letter or width gives char(n) as stored. A
// field whose null bit in `bits` is set is NULL. The expression leaves out the guards against what `found`
// says no value holds: a plain cast where every value is plain, only the blank test where blanks are all else.
TTypedColumn typedColumnOf(const TTableColumn& column, TSqlDialect dialect, const TFlagBits& bits = {},
                           const TValueFindings& found = {});

// The precision and scale of a numeric column.
struct TNumericType {
    int precision = 0;
    int scale = 0;
};

// The numeric type of an N or F field of `width` bytes with `decimals` digits after the point: a value
// without a point fills the width with integer digits, so the precision is the width plus the decimals, at
// most 18, which then holds 18 - decimals integer digits. None where only double precision holds the values:
// a width past 18 digits or decimals of 18 and more, and in dialect 1, which keeps numeric(p,s) with p above 9
// as double precision, any precision past 9.
std::optional<TNumericType> numericTypeOf(int width, int decimals, TSqlDialect dialect);

// The condition that the external table's column `name` holds a number, plain or in exponent form, as the N
// and F columns read one.
std::string holdsNumberText(const std::string& name);

// The column `name` that says whether the record was marked deleted: boolean (smallint 1 and 0 in
// dialect 1), computed from the external table's isDelete column.
TTypedColumn deletionFlagColumn(const std::string& name, TSqlDialect dialect);

// The type's SQL name without sizes or character set: "varchar", "double precision".
std::string_view typedKindName(TTypedKind kind);

}  // namespace dbf2ext
