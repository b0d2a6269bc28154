#pragma once

// Firebird's own record layout of an external table of typed columns: the bytes Firebird 3 reads for each
// row, every value at the offset and alignment Firebird gives its type, NULLs in flag columns of their own
// (an external table holds no NULL).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scripts/typed_columns.h"
#include "typed/typed_value.h"

namespace dbf2ext {

// How Firebird keeps a value in a record. An external table holds no BLOB: the text of a BLOB column travels
// as char(n) padded with spaces, which the insert cuts off again (the text itself ends in neither a space
// nor a NUL).
enum class TStorage { boolean, int16, int32, int64, float64, date, timestamp, varchar, character, blobText };

// One column of the external table.
struct TExternalColumn {
    // V1, V2 ... for the values of typed columns 1, 2 ...; N1, N2 ... for their NULL flags.
    std::string name;
    // As CREATE TABLE declares it: the typed column's type, or boolean for a flag.
    std::string declaration;
    TStorage storage = TStorage::boolean;
    // The bytes the value takes (a varchar's length word included) and where they start in the file's record.
    std::int64_t bytes = 0;
    std::int64_t offset = 0;
    // The typed column the value or the flag belongs to.
    std::size_t typedColumn = 0;
    bool nullFlag = false;
};

// The order of the values in a record: the widest alignment first, so that little is lost to padding, or the
// typed columns' own.
enum class TValueOrder { packed, typed };

// The external table a typed table loads from, and the writer of its records.
class TExternalLayout {
public:
    // The layout for `typedColumns`; a column whose `nullable` entry is true gets a flag column. The values
    // come first, in `order`, then the flags. Throws std::invalid_argument for sizes that do not match
    // `typedColumns`.
    TExternalLayout(const std::vector<TTypedColumn>& typedColumns, const std::vector<bool>& nullable,
                    TValueOrder order = TValueOrder::packed);

    // The columns in record order.
    const std::vector<TExternalColumn>& columns() const { return m_columns; }
    // The bytes of one record in the file, the padding included.
    std::int64_t recordLength() const { return m_recordLength; }
    // The bytes Firebird gives the record in memory, its null bitmap included: at most kMaxFirebirdRecordSize
    // for a table Firebird creates.
    std::int64_t bufferLength() const { return m_bufferLength; }
    // The index in columns() of the typed column's flag column, if it has one.
    const std::vector<std::ptrdiff_t>& flagColumns() const { return m_flagOf; }
    const std::vector<std::ptrdiff_t>& valueColumns() const { return m_valueOf; }

    // Writes one record of `values` (one per typed column) into `record` (recordLength() bytes): each value
    // in the native byte order, padding and the slots of NULL values zero, each flag 1 for NULL.
    void write(std::span<const TTypedValue> values, std::span<std::byte> record) const;

private:
    std::vector<TExternalColumn> m_columns;
    std::vector<std::ptrdiff_t> m_flagOf;
    std::vector<std::ptrdiff_t> m_valueOf;
    std::int64_t m_recordLength = 0;
    std::int64_t m_bufferLength = 0;
};

// How Firebird keeps a typed column's value, by its kind and storage bytes.
TStorage storageOf(const TTypedColumn& column);

// The boundary Firebird 3 aligns a value of the storage to, counted from the start of its record buffer
// (the null bitmap included).
std::int64_t alignmentOf(TStorage storage);

}  // namespace dbf2ext
