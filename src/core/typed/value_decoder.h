#pragma once

// The typed values of a record decoded in the program, by the typed script's rules: the same values and the
// same NULLs its SQL computes in Firebird, with a count of the NULLs per column and reason.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "plan/table_columns.h"
#include "scripts/typed_columns.h"
#include "typed/transliteration.h"
#include "typed/typed_value.h"

namespace dbf2ext {

// How one typed column's value comes from its field's bytes.
enum class TValueRule {
    // C: trailing spaces and NULs cut.
    text,
    // V and Q: up to the length in the last byte when the length bit is set, else the whole field.
    varying,
    // The bytes as stored (char(n)).
    stored,
    integerText,
    decimalText,
    doubleText,
    dateText,
    logicalText,
    binaryInteger,
    binaryCurrency,
    binaryCurrencyAsDouble,
    binaryDouble,
    binaryTimestamp,
    // Whether the record is marked deleted ('*' in its first byte).
    deletionFlag
};

// Where one typed column's value lies in a record and how it is decoded.
struct TColumnDecoding {
    TValueRule rule = TValueRule::stored;
    std::int64_t offset = 0;
    std::int64_t width = 0;
    // A numeric's scale, and the most digits an exact number may have before the point (4, 9 and 18 for
    // smallint, integer and bigint, p - s for numeric(p,s)).
    int scale = 0;
    int digits = 0;
    // The column's character set is ASCII: text with a byte above 0x7F is NULL.
    bool asciiOnly = false;
    // Text whose field Firebird cannot transliterate into the typed column's character set is NULL.
    TTransliteration transliteration;
    std::optional<TRecordBit> nullBit;
    std::optional<TRecordBit> lengthBit;
};

// NULLs counted per reason, indexed by TNullReason.
using TNullCounts = std::array<std::int64_t, kNullReasonCount>;

// Decodes records as they lie in the data file (deletion flag first, then the fields, recoded when the run
// recodes) into the values of a typed script's columns.
class TValueDecoder {
public:
    // The decoder for `typedColumns` (those of typedScriptOf for `plan`); each is matched to the planned
    // column of its name, and the one that has none is the deletion flag.
    TValueDecoder(const TColumnPlan& plan, const std::vector<TTypedColumn>& typedColumns);

    // Decodes `record` (the record length's bytes) into `values`, one per typed column, and counts the
    // NULLs. Text values point into `record`.
    void decode(std::span<const std::byte> record, std::span<TTypedValue> values);

    const std::vector<TColumnDecoding>& columns() const { return m_columns; }
    // Whether the column's value can be NULL at all (a plain varchar or a binary integer cannot).
    bool canBeNull(std::size_t column) const;
    // Whether the typed table keeps records marked deleted (it has the deletion flag column).
    bool keepsDeleted() const;
    // The NULLs made so far in each column, per reason.
    const std::vector<TNullCounts>& nullCounts() const { return m_nullCounts; }

private:
    std::vector<TColumnDecoding> m_columns;
    std::vector<TNullCounts> m_nullCounts;
};

// The decoding of one typed column from its planned column; `bits` are the column's null flags and
// `flagsOffset` where the flags field starts in the record.
TColumnDecoding columnDecodingOf(const TTypedColumn& typed, const TTableColumn& column, const TFlagBits& bits,
                                 std::int64_t flagsOffset);

// Decodes one value from `record`: the value, or the reason it is NULL.
TTypedValue decodeValue(const TColumnDecoding& column, std::span<const std::byte> record,
                        std::optional<TNullReason>& reason);

}  // namespace dbf2ext
