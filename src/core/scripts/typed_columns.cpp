#include "scripts/typed_columns.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "scripts/binary_values.h"
#include "scripts/sql_text.h"

namespace dbf2ext {

namespace {

// The widest text of digits each integer type holds whatever the digits are: 9999, 999999999 and
// 999999999999999999 stay below 2^15, 2^31 and 2^63.
constexpr int kSmallintDigits = 4;
constexpr int kIntegerDigits = 9;
constexpr int kBigintDigits = 18;
constexpr int kMaxNumericPrecision = 18;
// Visual FoxPro's currency keeps four decimals.
constexpr int kCurrencyScale = 4;
// The widths of Visual FoxPro's binary integers, and of its currency, doubles and date-times.
constexpr int kIntegerBytes = 4;
constexpr int kEightBytes = 8;
// Dialect 1 keeps numeric(p,s) with p above 9 as double precision and has no bigint.
constexpr int kMaxDialect1ExactDigits = 9;
// A date's digits, YYYYMMDD.
constexpr int kDateDigits = 8;
// Firebird converts at most 52 characters of text to double precision; longer text fails the insert.
constexpr int kMaxDoubleText = 52;

// SIMILAR TO matches the whole text; "." is a plain character there and "-" must come first in a class.
// Firebird matches by backtracking, so no pattern lets two quantified parts next to each other take the
// same characters: each runs in time linear in the text's length.
// A number without an exponent: "12", "-1.5", "1.", ".5".
constexpr const char* kDecimalPattern = "[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)";
// The same with an exponent of at most two digits after its leading zeros ("1.3945052E+02",
// "1.010474e+001"): any such number of up to 52 characters lies well inside double precision's range,
// whose limits fail the insert.
constexpr const char* kExponentPattern = "[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)[eE][-+]?(0*[1-9][0-9]?|0+)";
constexpr const char* kNumberPattern = "[-+]?([0-9]+(.[0-9]*)?|.[0-9]+)([eE][-+]?(0*[1-9][0-9]?|0+))?";
// YYYYMMDD with the days each month has, 29 February only in leap years; year 0000 is ruled out apart.
constexpr const char* kDatePattern = "[0-9]{4}(0[13578]|1[02])(0[1-9]|[12][0-9]|3[01])"
                                     "|[0-9]{4}(0[469]|11)(0[1-9]|[12][0-9]|30)"
                                     "|[0-9]{4}02(0[1-9]|1[0-9]|2[0-8])"
                                     "|([0-9]{2}(0[48]|[2468][048]|[13579][26])|([02468][048]|[13579][26])00)0229";

std::string trimmed(const std::string& name)
{
    return "trim(" + name + ")";
}

std::string similarTo(const std::string& text, const std::string& pattern)
{
    return text + " similar to '" + pattern + "'";
}

// `value` where the field holds more than spaces, else NULL; the field is compared with as many spaces, which
// no character set pads otherwise.
std::string unlessBlank(const std::string& name, int width, const std::string& value)
{
    return "case when " + name + " <> '" + std::string(static_cast<std::size_t>(std::max(width, 0)), ' ') + "' then "
        + value + " end";
}

// The expression a scan's findings call for: `guarded` while a dirty value may come that is not listed; else
// `plain` (which holds for every plain value), behind a comparison with the dirty values and the blank when they
// occur.
std::string foundValue(const std::string& name, int width, const TValueFindings& found, const std::string& plain,
                       const std::string& guarded)
{
    if (found.dirt && found.dirtyTexts.empty()) return guarded;
    if (!found.dirt) return found.blanks ? unlessBlank(name, width, plain) : plain;
    std::string listed;
    for (const std::string& text : found.dirtyTexts) listed += (listed.empty() ? "" : ", ") + sqlStringLiteral(text);
    if (found.blanks) listed += ", '" + std::string(static_cast<std::size_t>(std::max(width, 0)), ' ') + "'";
    // The literals hold the fields' whole bytes, so that no padding rule decides a match.
    return "case when " + name + " in (" + listed + ") then null else " + plain + " end";
}

// A number of at most `digits` digits before the point once its leading zeros are gone, with or without
// a fraction: "-0012.5" has 2. A value that fits by this rule still fits once rounded to the scale.
std::string boundedDecimalPattern(int digits)
{
    const std::string rest = digits > 1 ? "[0-9]{0," + std::to_string(digits - 1) + "}" : "";
    return "[-+]?(0*[1-9]" + rest + "(.[0-9]*)?|0+(.[0-9]*)?|.[0-9]+)";
}

// A number, plain or in exponent form, cast to `type` when its magnitude is below 10^digits (any value
// the column holds then): the plain text fits by its pattern, the exponent form by its value in double
// precision. NULL for anything else.
std::string exactNumber(const std::string& name, const std::string& type, const std::string& plainPattern, int digits)
{
    const std::string text = trimmed(name);
    const std::string cast = "cast(" + text + " as " + type + ")";
    return "case when " + similarTo(text, plainPattern) + " then " + cast + " when " + similarTo(text, kExponentPattern)
        + " then case when abs(cast(" + text + " as double precision)) < 1e" + std::to_string(digits) + " then " + cast
        + " end end";
}

// Firebird's cast of text to a number passes over leading and trailing spaces itself.
std::string plainCast(const std::string& name, const std::string& type)
{
    return "cast(" + name + " as " + type + ")";
}

TTypedColumn doubleColumn(const std::string& name, int width, const TValueFindings& found)
{
    const std::string text = trimmed(name);
    const bool wide = width > kMaxDoubleText;
    const std::string lengthCheck = wide ? " and char_length(" + text + ") <= " + std::to_string(kMaxDoubleText) : "";
    const std::string guarded = "case when " + similarTo(text, kNumberPattern) + lengthCheck + " then cast(" + text
        + " as double precision) end";
    // A wide field is cast trimmed, as the guard casts it: Firebird converts at most 52 characters.
    return {name, TTypedKind::doublePrecision, "double precision",
            foundValue(name, width, found, plainCast(wide ? text : name, "double precision"), guarded)};
}

TTypedColumn integerColumn(const std::string& name, int width, TSqlDialect dialect, const TValueFindings& found)
{
    // Any plain text of the field's width fits the type chosen; a fraction is rounded away.
    const auto exact = [&](TTypedKind kind, const char* type, int digits) {
        return TTypedColumn{
            name, kind, type,
            foundValue(name, width, found, plainCast(name, type), exactNumber(name, type, kDecimalPattern, digits))};
    };
    if (width <= kSmallintDigits) return exact(TTypedKind::smallint, "smallint", kSmallintDigits);
    if (width <= kIntegerDigits) return exact(TTypedKind::integer, "integer", kIntegerDigits);
    if (width <= kBigintDigits && dialect == TSqlDialect::three)
        return exact(TTypedKind::bigint, "bigint", kBigintDigits);
    return doubleColumn(name, width, found);
}

std::string numericDeclaration(TNumericType type)
{
    return "numeric(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
}

// A numeric(p,s) column with the bytes Firebird keeps for it, which its precision alone decides.
TTypedColumn numericColumn(const std::string& name, TNumericType type, std::string value)
{
    TTypedColumn column{name, TTypedKind::numeric, numericDeclaration(type), std::move(value)};
    column.storageBytes = type.precision <= kSmallintDigits ? 2 : type.precision <= kIntegerDigits ? 4 : 8;
    column.alignment = column.storageBytes;
    return column;
}

TTypedColumn decimalColumn(const TTableColumn& column, TSqlDialect dialect, const TValueFindings& found)
{
    const std::string& name = column.name;
    const int width = column.field.length();
    const std::optional<TNumericType> type = numericTypeOf(width, column.field.decimalCount(), dialect);
    if (!type) return doubleColumn(name, width, found);
    const int integerDigits = type->precision - type->scale;
    const std::string declaration = numericDeclaration(*type);
    // The text is no wider than the field, so Firebird never sums more than 18 digits.
    return numericColumn(
        name, *type,
        foundValue(name, width, found, plainCast(name, declaration),
                   exactNumber(name, declaration, boundedDecimalPattern(integerDigits), integerDigits)));
}

// `value`, or NULL when `checked` holds a byte above 0x7F and the column's character set is ASCII, which
// cannot hold one and would abort the insert.
std::string asciiGuarded(const std::string& checked, const std::string& value, int width,
                         const std::string& characterSet, bool foreignText = true)
{
    if (characterSet != kAsciiCharacterSet || !foreignText) return value;
    return "case when " + holdsOnlyAscii(checked, static_cast<std::size_t>(width)) + " then " + value + " end";
}

// The text without its trailing spaces and NUL bytes, as other readers take it; NUL bytes inside stay.
// Spaces and NULs are named by code, so that neither the connection's character set nor OCTETS's own
// padding (NUL) changes what is cut.
std::string characterValue(const std::string& name, int width, const std::string& characterSet,
                           const TValueFindings& found)
{
    // TRIM cuts a character set's own space by default, cheaper than a space named by code; OCTETS's is NUL, and a
    // column without a set takes the database's, which may be OCTETS.
    const bool spacePads = !characterSet.empty() && characterSet != "OCTETS";
    const std::string trailingCut =
        spacePads ? "trim(trailing from " + name + ")" : "trim(trailing ascii_char(32) from " + name + ")";
    // Text without NULs, the most of it, takes the cheaper way.
    const std::string value = !found.nulBytes
        ? trailingCut
        : "case when position(ascii_char(0) in " + name + ") = 0 then " + trailingCut + " else substring(" + name
            + " from 1 for char_length(trim(trailing ascii_char(32) from replace(" + name
            + ", ascii_char(0), ascii_char(32))))) end";
    return asciiGuarded(name, value, width, characterSet, found.foreignText);
}

TTypedColumn dateColumn(const std::string& name, int width, TSqlDialect dialect, const TValueFindings& found)
{
    const bool timestamp = dialect == TSqlDialect::one;
    const std::string type = timestamp ? "timestamp" : "date";
    const std::string text = trimmed(name);
    // Firebird casts YYYY-MM-DD but not YYYYMMDD: two hyphens go in, at a fraction of what four concatenations cost.
    const auto dateOf = [&type](const std::string& digits) {
        return "cast(overlay(overlay(" + digits + " placing '-' from 7 for 0) placing '-' from 5 for 0) as " + type
            + ")";
    };
    const std::string guarded = "case when " + text + " similar to '" + kDatePattern + "' and substring(" + text
        + " from 1 for 4) <> '0000' then " + dateOf(text) + " end";
    // A plain date fills a field of 8 bytes; in a wider one, spaces lie around it.
    const std::string plain = dateOf(width == kDateDigits ? name : text);
    return {name, timestamp ? TTypedKind::timestamp : TTypedKind::date, type,
            foundValue(name, width, found, plain, guarded)};
}

TTypedColumn logicalColumn(const std::string& name, int width, TSqlDialect dialect)
{
    const bool dialect3 = dialect == TSqlDialect::three;
    // A field of one byte has nothing to trim: a space matches no letter either way.
    const std::string text = width == 1 ? name : trimmed(name);
    // A simple CASE is its own guard, NULL for any other text, and cheaper than two IN lists.
    std::string value = "case " + text;
    for (const char letter : std::string_view("TtYy"))
        value += std::string(" when '") + letter + "' then " + (dialect3 ? "true" : "1");
    for (const char letter : std::string_view("FfNn"))
        value += std::string(" when '") + letter + "' then " + (dialect3 ? "false" : "0");
    return {name, dialect3 ? TTypedKind::boolean : TTypedKind::smallint, dialect3 ? "boolean" : "smallint",
            value + " end"};
}

// Firebird's storage of a value of the kind: its bytes, one per character, a varchar's length word
// included; Firebird aligns a value at a multiple of its size, a varchar at its length word's, a char not.
// A numeric column has its storage from its precision already.
TTypedColumn withStorage(TTypedColumn column, std::int64_t width)
{
    switch (column.kind) {
    case TTypedKind::varchar: column.storageBytes = width + 2; break;
    case TTypedKind::character: column.storageBytes = width; break;
    case TTypedKind::smallint: column.storageBytes = 2; break;
    case TTypedKind::integer:
    case TTypedKind::date: column.storageBytes = 4; break;
    case TTypedKind::numeric: return column;
    case TTypedKind::bigint:
    case TTypedKind::doublePrecision:
    case TTypedKind::timestamp: column.storageBytes = 8; break;
    case TTypedKind::boolean: column.storageBytes = 1; break;
    // A BLOB keeps its 8-byte id in the row, at a multiple of 4.
    case TTypedKind::blob:
        column.storageBytes = 8;
        column.alignment = 4;
        return column;
    }
    column.alignment = column.kind == TTypedKind::varchar ? 2
        : column.kind == TTypedKind::character            ? 1
                                                          : column.storageBytes;
    return column;
}

std::string sizeOf(int width)
{
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) about "(" + std::to_string(width).
    std::string size = "(";
    size += std::to_string(width);
    size += ")";
    return size;
}

// The column of a field that keeps its bytes as they are stored.
TTypedColumn storedColumn(const TTableColumn& column)
{
    return {column.name, TTypedKind::character,
            "char" + sizeOf(column.field.length()) + characterSetClause(column.characterSet), column.name};
}

// A V or Q field: its bytes up to the length its last byte gives when its length bit is set, else all.
TTypedColumn varyingColumn(const TTableColumn& column, const TFlagBits& bits)
{
    const int width = column.field.length();
    const std::string lengthInLastByte = bits.lengthBit ? bitIsSet(bits.flagsColumn, *bits.lengthBit) : std::string();
    // Firebird refuses to cut a string of ASCII that holds a byte above 0x7F ("Malformed string"): such a field
    // is cut as NONE and only an ASCII value goes into the column.
    const std::string bytes = column.characterSet == kAsciiCharacterSet
        ? "cast(" + column.name + " as varchar" + sizeOf(width) + " character set NONE)"
        : column.name;
    const std::string value = varyingValue(bytes, width, lengthInLastByte);
    return {column.name, TTypedKind::varchar, "varchar" + sizeOf(width) + characterSetClause(column.characterSet),
            asciiGuarded(value, value, width, column.characterSet)};
}

// A C field longer than Firebird's longest varchar (a Clipper or FoxPro field of 32766 or 32767 bytes): a BLOB,
// whose text has no such limit, trimmed as any text.
TTypedColumn wideTextColumn(const TTableColumn& column, const TValueFindings& found)
{
    const std::string declaration = column.field.holdsText()
        ? "blob sub_type text" + characterSetClause(column.characterSet)
        : std::string("blob sub_type binary");
    return {column.name, TTypedKind::blob, declaration,
            characterValue(column.name, column.field.length(), column.characterSet, found)};
}

// The binary numbers and times of FoxPro and Visual FoxPro, when the field has their width; nothing else.
std::optional<TTypedColumn> binaryNumberColumn(const TTableColumn& column, TSqlDialect dialect)
{
    const std::string& name = column.name;
    const int width = column.field.length();
    const bool dialect3 = dialect == TSqlDialect::three;
    switch (column.field.fieldType()) {
    case 'I':
        if (width == kIntegerBytes) return TTypedColumn{name, TTypedKind::integer, "integer", integerValue(name)};
        break;
    case 'Y':
        if (width == kEightBytes)
            return dialect3
                ? numericColumn(name, {kMaxNumericPrecision, kCurrencyScale}, currencyValue(name, true))
                : TTypedColumn{name, TTypedKind::doublePrecision, "double precision", currencyValue(name, false)};
        break;
    case 'B':
        // Outside Visual FoxPro a B field holds a memo's block number.
        if (width == kEightBytes && column.field.visualFoxPro)
            return TTypedColumn{name, TTypedKind::doublePrecision, "double precision", doubleValue(name)};
        break;
    case 'T':
        if (width == kEightBytes) return TTypedColumn{name, TTypedKind::timestamp, "timestamp", timestampValue(name)};
        break;
    default: break;
    }
    return std::nullopt;
}

TTypedColumn typedColumnOfKind(const TTableColumn& column, TSqlDialect dialect, const TFlagBits& bits,
                               const TValueFindings& found)
{
    const std::string& name = column.name;
    const int width = column.field.length();
    if (const std::optional<TTypedColumn> binary = binaryNumberColumn(column, dialect)) return *binary;
    switch (column.field.fieldType()) {
    case 'C':
        if (width > kMaxFirebirdVarcharBytes) return wideTextColumn(column, found);
        // Text flagged binary keeps its bytes but for the padding, as other readers take it.
        return {name, TTypedKind::varchar, "varchar" + sizeOf(width) + characterSetClause(column.characterSet),
                characterValue(name, width, column.characterSet, found)};
    case 'V':
    case 'Q': return varyingColumn(column, bits);
    case 'N':
    case 'F':
        return column.field.decimalCount() == 0 ? integerColumn(name, width, dialect, found)
                                                : decimalColumn(column, dialect, found);
    case 'D': return dateColumn(name, width, dialect, found);
    case 'L': return logicalColumn(name, width, dialect);
    default: return storedColumn(column);
    }
}

// The value, or NULL when the field's null bit is set.
TTypedColumn withNullBit(TTypedColumn column, const TFlagBits& bits, const TValueFindings& found)
{
    if (bits.nullBit && found.nullFlags)
        column.value =
            "case when " + bitIsSet(bits.flagsColumn, *bits.nullBit) + " then null else " + column.value + " end";
    return column;
}

}  // namespace

TTypedColumn typedColumnOf(const TTableColumn& column, TSqlDialect dialect, const TFlagBits& bits,
                           const TValueFindings& found)
{
    return withStorage(withNullBit(typedColumnOfKind(column, dialect, bits, found), bits, found),
                       column.field.length());
}

std::string holdsNumberText(const std::string& name)
{
    return similarTo(trimmed(name), kNumberPattern);
}

std::optional<TNumericType> numericTypeOf(int width, int decimals, TSqlDialect dialect)
{
    const int limit = dialect == TSqlDialect::three ? kMaxNumericPrecision : kMaxDialect1ExactDigits;
    // Past the limit in width, or without room for an integer digit, only double precision holds the values.
    if (width > limit || decimals + 1 > limit) return std::nullopt;
    // Dialect 1 keeps a numeric wider than 9 digits as double precision anyway: say so in the declaration.
    if (dialect == TSqlDialect::one && width + decimals > limit) return std::nullopt;
    // A value without a point fills the width with integer digits, and the decimals come on top.
    return TNumericType{std::min(width + decimals, limit), decimals};
}

TTypedColumn deletionFlagColumn(const std::string& name, TSqlDialect dialect)
{
    if (dialect == TSqlDialect::one)
        return {name, TTypedKind::smallint, "smallint", "case when isDelete = '*' then 1 else 0 end", 2, 2};
    return {name, TTypedKind::boolean, "boolean", "isDelete = '*'", 1, 1};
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
    case TTypedKind::blob: return "blob";
    }
    return "char";
}

}  // namespace dbf2ext
