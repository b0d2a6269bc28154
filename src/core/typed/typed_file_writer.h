#pragma once

// The typed external file of a run: every record of the data file decoded into its typed values and written
// in Firebird's external record layout, records marked deleted left out unless the typed table keeps them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "files/binary_file.h"
#include "plan/table_columns.h"
#include "scripts/typed_script_writer.h"
#include "typed/external_layout.h"
#include "typed/value_decoder.h"

namespace dbf2ext {

class TTypedFileWriter {
public:
    // The writer of the typed file of `script` (made by typedScriptOf for `plan`) for records of
    // `recordLength` bytes, into `file`, its values in `order`. When the script has memo columns, each row also
    // holds its record's number in the data file (from 1, deleted records counted), in the value column after the
    // typed columns' (see recordNumberColumn): the memo pieces name their record so.
    TTypedFileWriter(const TColumnPlan& plan, const TTypedScript& script, std::uint16_t recordLength, TBinaryFile& file,
                     TValueOrder order = TValueOrder::packed);

    // Decodes and writes whole records as the data file holds them; a partial record at the end is left out.
    // Throws EInOutError.
    void addRecords(std::span<const std::byte> records);
    // Writes what is still buffered. Throws EInOutError.
    void flush();

    const TValueDecoder& decoder() const { return m_decoder; }
    // The index in layout().columns() of the record's number, when the rows hold it.
    std::optional<std::size_t> recordNumberColumn() const;
    const TExternalLayout& layout() const { return m_layout; }
    // The records written, and those left out as marked deleted.
    std::int64_t rowsWritten() const { return m_rowsWritten; }
    std::int64_t deletedLeftOut() const { return m_deletedLeftOut; }

private:
    TValueDecoder m_decoder;
    TExternalLayout m_layout;
    std::size_t m_recordLength;
    bool m_keepDeleted;
    bool m_numbered;
    TBinaryFile& m_file;
    std::vector<TTypedValue> m_values;
    std::vector<std::byte> m_buffer;
    std::size_t m_used = 0;
    std::int64_t m_rowsWritten = 0;
    std::int64_t m_deletedLeftOut = 0;
    std::int64_t m_records = 0;
};

// Whether each typed column's value can be NULL, by the decoder's rules.
std::vector<bool> nullableColumns(const TValueDecoder& decoder);

// The typed columns as the typed file declares them: text in the character set of its bytes as the data file
// holds them (NONE where the plan declares none), one byte a character, so that the file's layout does not
// depend on the typed table's own character sets or the database's default; the insert converts the text.
// The text of a BLOB column is declared char(n) of the field's width.
std::vector<TTypedColumn> fileColumnsOf(const TColumnPlan& plan, const std::vector<TTypedColumn>& columns);

}  // namespace dbf2ext
