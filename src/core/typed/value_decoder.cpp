/*
 * Decodes the fields of a data file record into typed values, or into NULL with a reason. The
 * constructor settles once, for each typed column, where its bytes lie, which flag bits concern it
 * and which rule reads it; decode then applies these decodings record by record and counts the
 * NULLs per column and reason. canBeNull and keepsDeleted answer from the same decodings, so a new
 * cause of NULL in decodeValue must be reflected in canBeNull too.
 */
#include "typed/value_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "typed/binary_fields.h"
#include "typed/date_text.h"
#include "typed/number_text.h"

namespace dbf2ext {

namespace {

// The most decimal digits whose every value fits the type: 9999 fits a smallint, while 99999 does
// not. They serve as the power of ten that bounds a number in exponent form.
constexpr int kSmallintDigits = 4;
constexpr int kIntegerDigits = 9;
constexpr int kBigintDigits = 18;
// Firebird converts at most 52 characters of text to double precision; the script makes longer text NULL.
constexpr std::size_t kMaxDoubleText = 52;
constexpr std::byte kSpace{0x20};
constexpr std::byte kNul{0x00};
constexpr std::byte kHighBit{0x80};

// The precision and scale of a declaration "numeric(p,s)".
std::pair<int, int> numericPrecisionAndScale(const std::string& declaration)
{
    const std::size_t open = declaration.find('(');
    // Without a parenthesis this search starts at npos and finds nothing either, so both cases end
    // in the throw below.
    const std::size_t comma = declaration.find(',', open);
    if (open == std::string::npos || comma == std::string::npos)
        throw std::invalid_argument("not a numeric declaration: " + declaration);
    // atoi stops at the first character that is no digit: "numeric(9,2)" gives 9 at the comma and
    // 2 at the closing parenthesis.
    return {std::atoi(declaration.c_str() + open + 1), std::atoi(declaration.c_str() + comma + 1)};
}

// The character set a declaration names ("varchar(8) character set UTF8"); empty when it names none.
std::string declaredCharacterSet(const std::string& declaration)
{
    constexpr std::string_view clause = " character set ";
    const std::size_t at = declaration.find(clause);
    if (at == std::string::npos) return "";
    const std::size_t start = at + clause.size();
    // When the name ends the declaration, find returns npos, and the count is then so large that
    // substr takes everything up to the end.
    return declaration.substr(start, declaration.find(' ', start) - start);
}

int integerDigits(TTypedKind kind)
{
    return kind == TTypedKind::smallint ? kSmallintDigits
        : kind == TTypedKind::integer   ? kIntegerDigits
                                        : kBigintDigits;
}

// Completes a decoding whose offset, width and flag bits are already set. For numeric(9,2) the
// scale is 2 and the digits before the point are 9 - 2 = 7; a kind that is neither an integer nor
// a numeric is read as a double.
TColumnDecoding numberDecoding(const TTypedColumn& typed, TColumnDecoding decoding)
{
    switch (typed.kind) {
    case TTypedKind::smallint:
    case TTypedKind::integer:
    case TTypedKind::bigint:
        decoding.rule = TValueRule::integerText;
        decoding.digits = integerDigits(typed.kind);
        return decoding;
    case TTypedKind::numeric: {
        const auto [precision, scale] = numericPrecisionAndScale(typed.declaration);
        decoding.rule = TValueRule::decimalText;
        decoding.scale = scale;
        decoding.digits = precision - scale;
        return decoding;
    }
    default: decoding.rule = TValueRule::doubleText; return decoding;
    }
}

// The typed kind matters for a Y field alone, which becomes either a scaled integer or a double. A
// type without a rule here passes its bytes through unchanged.
TValueRule binaryRule(char type, TTypedKind kind)
{
    switch (type) {
    case 'I': return TValueRule::binaryInteger;
    case 'Y': return kind == TTypedKind::numeric ? TValueRule::binaryCurrency : TValueRule::binaryCurrencyAsDouble;
    case 'B': return TValueRule::binaryDouble;
    case 'T': return TValueRule::binaryTimestamp;
    default: return TValueRule::stored;
    }
}

// A view of the same bytes, not a copy, so it lasts no longer than the record.
std::string_view asText(std::span<const std::byte> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The field without its leading and trailing spaces, as Firebird's trim() leaves it.
std::string_view trimmed(std::span<const std::byte> field)
{
    std::size_t first = 0;
    std::size_t last = field.size();
    while (first < last && field[first] == kSpace) ++first;
    while (last > first && field[last - 1] == kSpace) --last;
    return asText(field.subspan(first, last - first));
}

bool allAscii(std::span<const std::byte> bytes)
{
    return std::none_of(bytes.begin(), bytes.end(), [](std::byte b) { return (b & kHighBit) != std::byte{0}; });
}

TTypedValue value(std::int64_t integer)
{
    TTypedValue result;
    result.null = false;
    result.integer = integer;
    return result;
}

TTypedValue realValue(double real)
{
    TTypedValue result;
    result.null = false;
    result.real = real;
    return result;
}

TTypedValue textValue(std::span<const std::byte> text)
{
    TTypedValue result;
    result.null = false;
    result.text = text;
    return result;
}

// Sets the reason together with the NULL, as decode counts a NULL by its reason. The value
// returned is the default one, whose null member is true.
TTypedValue nullValue(std::optional<TNullReason>& reason, TNullReason why)
{
    reason = why;
    return {};
}

// The text with its trailing spaces and NULs cut, in any order; NULs inside stay.
TTypedValue characterValue(const TColumnDecoding& column, std::span<const std::byte> field,
                           std::optional<TNullReason>& reason)
{
    // Checking before the cut changes nothing, since the spaces and NULs cut below are ASCII
    // themselves.
    if (column.asciiOnly && !allAscii(field)) return nullValue(reason, TNullReason::notInCharacterSet);
    std::size_t length = field.size();
    while (length > 0 && (field[length - 1] == kSpace || field[length - 1] == kNul)) --length;
    return textValue(field.first(length));
}

// A set length bit means that the field's last byte holds the length of the text. In a field of 10
// bytes a last byte of 4 gives the first 4 bytes, and one of 10 or more gives NULL, as the length
// byte itself takes a place. With the bit clear, or without one, the text fills the whole field.
// Trailing spaces are kept, unlike in characterValue.
TTypedValue varyingValue(const TColumnDecoding& column, std::span<const std::byte> record,
                         std::span<const std::byte> field, std::optional<TNullReason>& reason)
{
    std::span<const std::byte> bytes = field;
    if (column.lengthBit
        && (record[static_cast<std::size_t>(column.lengthBit->offset)] & std::byte{column.lengthBit->mask})
            != std::byte{0}) {
        const auto length = std::to_integer<std::size_t>(field.back());
        if (length >= field.size()) return nullValue(reason, TNullReason::badLength);
        bytes = field.first(length);
    }
    // Looks at the text alone, so that the length byte and any bytes left behind the text do not
    // count.
    if (column.asciiOnly && !allAscii(bytes)) return nullValue(reason, TNullReason::notInCharacterSet);
    return textValue(bytes);
}

// The text as an exact number of the column: NULL when it is no number or has more digits before the point
// than the column holds; a number in exponent form is measured by its value in double precision, as the
// script does.
TTypedValue exactValue(const TColumnDecoding& column, std::string_view text, std::optional<TNullReason>& reason)
{
    const std::optional<TNumberText> number = readNumberText(text);
    if (!number) return nullValue(reason, text.empty() ? TNullReason::blank : TNullReason::notANumber);
    if (number->hasExponent) {
        // Ten to the power of the column's digits, made by the same conversion as the number it is
        // compared with. For numeric(9,2) the limit is 1e7: 9.5e6 passes and 1e7 does not. The
        // negated comparison also turns down a NaN, for which every "less than" is false.
        const double limit = firebirdDouble(TNumberText{false, "1", "", true, column.digits});
        if (!(std::abs(firebirdDouble(*number)) < limit)) return nullValue(reason, TNullReason::outOfRange);
    } else if (column.rule == TValueRule::decimalText && significantIntegerDigits(*number) > column.digits) {
        return nullValue(reason, TNullReason::outOfRange);
    }
    // The number is brought to the column's scale as an integer, 12.34 at scale 2 becoming 1234;
    // no result means that it does not fit.
    const std::optional<std::int64_t> scaled = scaledNumber(*number, column.scale);
    if (!scaled) return nullValue(reason, TNullReason::outOfRange);
    return value(*scaled);
}

TTypedValue doubleValue(const TColumnDecoding& column, std::string_view text, std::optional<TNullReason>& reason)
{
    const std::optional<TNumberText> number = readNumberText(text);
    if (!number) return nullValue(reason, text.empty() ? TNullReason::blank : TNullReason::notANumber);
    // Measured after trimming: a field 60 wide that holds 20 characters between spaces is still
    // converted.
    if (column.width > static_cast<std::int64_t>(kMaxDoubleText) && text.size() > kMaxDoubleText)
        return nullValue(reason, TNullReason::outOfRange);
    return realValue(firebirdDouble(*number));
}

// Exactly one letter decides, in either case: "y" gives 1 and "F" gives 0. Nothing left after
// trimming is blank, and anything else, such as "?" or "TT", is not a logical.
TTypedValue logicalValue(std::string_view text, std::optional<TNullReason>& reason)
{
    if (text.size() == 1) {
        if (std::string_view("TtYy").find(text.front()) != std::string_view::npos) return value(1);
        if (std::string_view("FfNn").find(text.front()) != std::string_view::npos) return value(0);
    }
    return nullValue(reason, text.empty() ? TNullReason::blank : TNullReason::notALogical);
}

TTypedValue textRuleValue(const TColumnDecoding& column, std::span<const std::byte> field,
                          std::optional<TNullReason>& reason)
{
    // Takes off spaces but not NULs, so a logical field of one NUL is not a logical rather than
    // blank.
    const std::string_view text = trimmed(field);
    switch (column.rule) {
    case TValueRule::integerText:
    case TValueRule::decimalText: return exactValue(column, text, reason);
    case TValueRule::doubleText: return doubleValue(column, text, reason);
    case TValueRule::dateText: {
        const std::optional<std::int64_t> day = dayOfDateText(text);
        if (!day) return nullValue(reason, text.empty() ? TNullReason::blank : TNullReason::notADate);
        return value(*day);
    }
    // Reached for logicalText, the one rule decodeValue sends here that has no case above.
    default: return logicalValue(text, reason);
    }
}

// Takes a bare pointer, so the field's width is not checked here: the record must hold as many
// bytes as the rule reads.
TTypedValue binaryRuleValue(const TColumnDecoding& column, const std::byte* field, std::optional<TNullReason>& reason)
{
    switch (column.rule) {
    case TValueRule::binaryInteger: return value(binaryInteger(field));
    case TValueRule::binaryCurrency: return value(binaryCurrency(field));
    case TValueRule::binaryCurrencyAsDouble: return realValue(binaryCurrencyAsDouble(field));
    case TValueRule::binaryDouble: {
        const std::optional<double> real = binaryDouble(field);
        return real ? realValue(*real) : nullValue(reason, TNullReason::notFinite);
    }
    default: {
        const std::optional<TFirebirdTimestamp> timestamp = binaryTimestamp(field);
        if (!timestamp) return nullValue(reason, TNullReason::notADateTime);
        // A timestamp needs two members: the day goes into integer and the time of day into time.
        TTypedValue result = value(timestamp->day);
        result.time = timestamp->time;
        return result;
    }
    }
}

}  // namespace

// Chooses the rule by the source field's type first, and by the typed kind where one type can
// become several. `flagsOffset` is where the column holding the flag bits starts in the record,
// which turns the column's bits into places in the record.
TColumnDecoding columnDecodingOf(const TTypedColumn& typed, const TTableColumn& column, const TFlagBits& bits,
                                 std::int64_t flagsOffset)
{
    TColumnDecoding decoding;
    decoding.offset = column.offset;
    decoding.width = column.length();
    decoding.asciiOnly = column.characterSet == "ASCII";
    decoding.nullBit = recordBitOf(bits.nullBit, flagsOffset);
    decoding.lengthBit = recordBitOf(bits.lengthBit, flagsOffset);
    const char type = column.field.fieldType();
    // Leaves with the decoding's initial rule and no limit on transliteration, whatever the
    // field's type.
    if (typed.kind == TTypedKind::character) return decoding;
    // Text declared in another set than the external table's is transliterated by Firebird on insert.
    if (type == 'C' || type == 'V' || type == 'Q')
        decoding.transliteration = transliterationOf(column.characterSet, declaredCharacterSet(typed.declaration));
    switch (type) {
    case 'C': decoding.rule = TValueRule::text; return decoding;
    case 'V':
    case 'Q': decoding.rule = TValueRule::varying; return decoding;
    case 'N':
    case 'F': return numberDecoding(typed, decoding);
    case 'D': decoding.rule = TValueRule::dateText; return decoding;
    case 'L': decoding.rule = TValueRule::logicalText; return decoding;
    default: decoding.rule = binaryRule(type, typed.kind); return decoding;
    }
}

// The order of the checks decides which reason is counted when several apply: text that cannot be
// transliterated comes before the null flag, and the null flag before anything the rule itself
// finds. A text value points into `record`, which must outlive it.
TTypedValue decodeValue(const TColumnDecoding& column, std::span<const std::byte> record,
                        std::optional<TNullReason>& reason)
{
    // Cleared here so that a reason from the column before is not counted again for this one.
    reason.reset();
    // Must come before the field is cut out, as this column has no field of its own: its value is
    // the record's first byte, 1 when it carries the deletion mark and 0 otherwise.
    if (column.rule == TValueRule::deletionFlag) return value(record[0] == kDeletedRecordMark ? 1 : 0);
    const std::span<const std::byte> field =
        record.subspan(static_cast<std::size_t>(column.offset), static_cast<std::size_t>(column.width));
    // The script checks the whole field before anything else, the null bit included.
    if (!transliterates(column.transliteration, field)) return nullValue(reason, TNullReason::notInCharacterSet);
    if (column.nullBit
        && (record[static_cast<std::size_t>(column.nullBit->offset)] & std::byte{column.nullBit->mask}) != std::byte{0})
        return nullValue(reason, TNullReason::nullFlag);
    switch (column.rule) {
    case TValueRule::text: return characterValue(column, field, reason);
    case TValueRule::varying: return varyingValue(column, record, field, reason);
    case TValueRule::stored: return textValue(field);
    case TValueRule::integerText:
    case TValueRule::decimalText:
    case TValueRule::doubleText:
    case TValueRule::dateText:
    case TValueRule::logicalText: return textRuleValue(column, field, reason);
    default: return binaryRuleValue(column, field.data(), reason);
    }
}

TValueDecoder::TValueDecoder(const TColumnPlan& plan, const std::vector<TTypedColumn>& typedColumns)
{
    const std::vector<TFlagBits> bits = flagBitsOf(plan.columns);
    for (const TTypedColumn& typed : typedColumns) {
        const auto found = std::find_if(plan.columns.begin(), plan.columns.end(),
                                        [&typed](const TTableColumn& column) { return column.name == typed.name; });
        // A typed column that the plan does not know by name is taken for the deletion flag, so
        // the names of the two lists must agree: a column renamed in one of them would silently
        // turn into that flag.
        if (found == plan.columns.end()) {
            TColumnDecoding deletion;
            deletion.rule = TValueRule::deletionFlag;
            m_columns.push_back(deletion);
            continue;
        }
        const TFlagBits& columnBits = bits[static_cast<std::size_t>(found - plan.columns.begin())];
        // Finds the column that holds this one's flag bits, for its offset. A column without flags
        // has an empty name there, which is kept from matching, and 0 is passed as the offset.
        const auto flags = std::find_if(plan.columns.begin(), plan.columns.end(), [&columnBits](const TTableColumn& c) {
            return !columnBits.flagsColumn.empty() && c.name == columnBits.flagsColumn;
        });
        m_columns.push_back(
            columnDecodingOf(typed, *found, columnBits, flags == plan.columns.end() ? 0 : flags->offset));
    }
    // One set of counts per typed column, in the same order, all starting at zero.
    m_nullCounts.resize(m_columns.size(), TNullCounts{});
}

// `values` needs room for at least one entry per typed column; entries beyond that are left as
// they were, which lets the file writer keep the record's number there. The counts add up over all
// records decoded.
void TValueDecoder::decode(std::span<const std::byte> record, std::span<TTypedValue> values)
{
    std::optional<TNullReason> reason;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        values[i] = decodeValue(m_columns[i], record, reason);
        if (reason) ++m_nullCounts[i][static_cast<std::size_t>(*reason)];
    }
}

// Must say true wherever decodeValue can return NULL, as the file's layout takes its nullable
// columns from here. It goes by the rules and not by the data, so a column can be nullable without
// ever getting a NULL.
bool TValueDecoder::canBeNull(std::size_t column) const
{
    const TColumnDecoding& decoding = m_columns[column];
    switch (decoding.rule) {
    case TValueRule::deletionFlag: return false;
    // Any bytes make a value under these rules, which leaves the null flag as the one cause of
    // NULL.
    case TValueRule::stored:
    case TValueRule::binaryInteger:
    case TValueRule::binaryCurrency:
    case TValueRule::binaryCurrencyAsDouble: return decoding.nullBit.has_value();
    case TValueRule::text:
        return decoding.nullBit || decoding.asciiOnly || decoding.transliteration.kind != TTransliteration::TKind::any;
    case TValueRule::varying:
        // A length bit counts as well, since it brings in the length byte, which can be too large
        // for the field.
        return decoding.nullBit || decoding.lengthBit || decoding.asciiOnly
            || decoding.transliteration.kind != TTransliteration::TKind::any;
    // Numbers, dates and logicals read from text can be blank or malformed, and a double or a
    // timestamp can hold a value that Firebird cannot store.
    default: return true;
    }
}

// The deletion flag column exists to tell deleted rows apart, so its presence decides whether the
// file writer keeps them.
bool TValueDecoder::keepsDeleted() const
{
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const TColumnDecoding& column) { return column.rule == TValueRule::deletionFlag; });
}

}  // namespace dbf2ext
