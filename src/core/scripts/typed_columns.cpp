#include "scripts/typed_columns.h"

#include <algorithm>

#include "scripts/sql_text.h"

namespace dbf2ext {

namespace {

// The widest text of digits each integer type holds whatever the digits are: 9999, 999999999 and
// 999999999999999999 stay below 2^15, 2^31 and 2^63.
constexpr int kSmallintDigits = 4;
constexpr int kIntegerDigits = 9;
constexpr int kBigintDigits = 18;
constexpr int kMaxNumericPrecision = 18;
// Dialect 1 keeps numeric(p,s) with p above 9 as double precision and has no bigint.
constexpr int kMaxDialect1ExactDigits = 9;
// Firebird converts at most 52 characters of text to double precision; longer text fails the insert.
constexpr int kMaxDoubleText = 52;

// SIMILAR TO matches the whole text; "." is a plain character there and "-" must come first in a class.
constexpr const char* kIntegerPattern = "[-+]?[0-9]+";
constexpr const char* kDecimalPattern = "[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)";
// YYYYMMDD with the days each month has, 29 February only in leap years; year 0000 is ruled out apart.
constexpr const char* kDatePattern = "[0-9]{4}(0[13578]|1[02])(0[1-9]|[12][0-9]|3[01])"
                                     "|[0-9]{4}(0[469]|11)(0[1-9]|[12][0-9]|30)"
                                     "|[0-9]{4}02(0[1-9]|1[0-9]|2[0-8])"
                                     "|([0-9]{2}(0[48]|[2468][048]|[13579][26])|([02468][048]|[13579][26])00)0229";

std::string trimmed(const std::string& name)
{
    return "trim(" + name + ")";
}

// The value of the text when it matches `pattern`, NULL otherwise: matching first is what keeps one
// dirty value from aborting the whole insert.
std::string castWhenMatching(const std::string& text, const std::string& pattern, const std::string& type,
                             const std::string& extraCondition = "")
{
    return "case when " + text + " similar to '" + pattern + "'" + extraCondition + " then cast(" + text + " as " + type
        + ") end";
}

TTypedColumn doubleColumn(const std::string& name, int width, const char* pattern)
{
    const std::string lengthCheck =
        width > kMaxDoubleText ? " and char_length(" + trimmed(name) + ") <= " + std::to_string(kMaxDoubleText) : "";
    return {name, TTypedKind::doublePrecision, "double precision",
            castWhenMatching(trimmed(name), pattern, "double precision", lengthCheck)};
}

TTypedColumn integerColumn(const std::string& name, int width, TSqlDialect dialect)
{
    const auto exact = [&name](TTypedKind kind, const char* type) {
        return TTypedColumn{name, kind, type, castWhenMatching(trimmed(name), kIntegerPattern, type)};
    };
    if (width <= kSmallintDigits) return exact(TTypedKind::smallint, "smallint");
    if (width <= kIntegerDigits) return exact(TTypedKind::integer, "integer");
    if (width <= kBigintDigits && dialect == TSqlDialect::three) return exact(TTypedKind::bigint, "bigint");
    return doubleColumn(name, width, kIntegerPattern);
}

TTypedColumn decimalColumn(const std::string& name, int width, int decimals, TSqlDialect dialect)
{
    // As many digits as the width, as people declare it by hand; a descriptor with no room for an
    // integer digit still gets one.
    const int precision = std::max(width, decimals + 1);
    const int limit = dialect == TSqlDialect::three ? kMaxNumericPrecision : kMaxDialect1ExactDigits;
    if (precision > limit) return doubleColumn(name, width, kDecimalPattern);
    // At most precision - decimals digits before the point (after leading zeros), so that the value
    // fits; the text is no wider than the field, so Firebird never sums more than 18 digits.
    const std::string pattern = "[-+]?0*([0-9]{1," + std::to_string(precision - decimals) + "}(.[0-9]*)?|.[0-9]+)";
    const std::string type = "numeric(" + std::to_string(precision) + "," + std::to_string(decimals) + ")";
    return {name, TTypedKind::numeric, type, castWhenMatching(trimmed(name), pattern, type)};
}

TTypedColumn dateColumn(const std::string& name, TSqlDialect dialect)
{
    const bool timestamp = dialect == TSqlDialect::one;
    const std::string type = timestamp ? "timestamp" : "date";
    const std::string text = trimmed(name);
    const auto part = [&text](int from, int count) {
        return "substring(" + text + " from " + std::to_string(from) + " for " + std::to_string(count) + ")";
    };
    // Firebird casts YYYY-MM-DD but not YYYYMMDD.
    const std::string value = "case when " + text + " similar to '" + kDatePattern + "' and " + part(1, 4)
        + " <> '0000' then cast(" + part(1, 4) + " || '-' || " + part(5, 2) + " || '-' || " + part(7, 2) + " as " + type
        + ") end";
    return {name, timestamp ? TTypedKind::timestamp : TTypedKind::date, type, value};
}

TTypedColumn logicalColumn(const std::string& name, TSqlDialect dialect)
{
    const bool dialect3 = dialect == TSqlDialect::three;
    const std::string text = trimmed(name);
    return {name, dialect3 ? TTypedKind::boolean : TTypedKind::smallint, dialect3 ? "boolean" : "smallint",
            "case when " + text + " in ('T', 't', 'Y', 'y') then " + (dialect3 ? "true" : "1") + " when " + text
                + " in ('F', 'f', 'N', 'n') then " + (dialect3 ? "false" : "0") + " end"};
}

}  // namespace

TTypedColumn typedColumnOf(const TTableColumn& column, TSqlDialect dialect)
{
    const std::string& name = column.name;
    const int width = column.field.length();
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "(" + std::to_string(width).
    std::string size = "(";
    size += std::to_string(width);
    size += ")";
    switch (column.field.fieldType()) {
    case 'C':
        return {name, TTypedKind::varchar, "varchar" + size + characterSetClause(column.characterSet),
                "trim(trailing from " + name + ")"};
    case 'N':
    case 'F':
        return column.field.decimalCount() == 0 ? integerColumn(name, width, dialect)
                                                : decimalColumn(name, width, column.field.decimalCount(), dialect);
    case 'D': return dateColumn(name, dialect);
    case 'L': return logicalColumn(name, dialect);
    default: return {name, TTypedKind::character, "char" + size + characterSetClause(column.characterSet), name};
    }
}

TTypedColumn deletionFlagColumn(const std::string& name, TSqlDialect dialect)
{
    if (dialect == TSqlDialect::one)
        return {name, TTypedKind::smallint, "smallint", "case when isDelete = '*' then 1 else 0 end"};
    return {name, TTypedKind::boolean, "boolean", "isDelete = '*'"};
}

std::string_view typedKindName(TTypedKind kind)
{
    switch (kind) {
    case TTypedKind::varchar: return "varchar";
    case TTypedKind::smallint: return "smallint";
    case TTypedKind::integer: return "integer";
    case TTypedKind::bigint: return "bigint";
    case TTypedKind::numeric: return "numeric";
    case TTypedKind::doublePrecision: return "double precision";
    case TTypedKind::date: return "date";
    case TTypedKind::timestamp: return "timestamp";
    case TTypedKind::boolean: return "boolean";
    case TTypedKind::character: return "char";
    }
    return "char";
}

}  // namespace dbf2ext
