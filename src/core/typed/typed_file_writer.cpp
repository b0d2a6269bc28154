/*
 * Turns the data file's records into typed records, gathered in a buffer and written out in
 * blocks. Each record is counted, dropped if it is marked deleted and the typed table has no
 * column for the mark, and otherwise decoded into a shared row of values that the layout writes
 * into the buffer. The caller must call flush after the last addRecords, since what is still
 * buffered is not written otherwise.
 */
#include "typed/typed_file_writer.h"

#include <algorithm>

#include "scripts/sql_text.h"

namespace dbf2ext {

namespace {

// Typed records are gathered into writes of about 1 MiB, as the copy moves its chunks.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20U;

// The column of the record's number, which no typed table has: a plain integer, as memo pieces count records.
TTypedColumn recordNumberOf()
{
    return {"record_number", TTypedKind::integer, "integer", "", 4, 4};
}

// Adds the number last, where addRecords fills it and recordNumberColumn looks for it.
std::vector<TTypedColumn> numberedColumns(std::vector<TTypedColumn> columns, bool numbered)
{
    if (numbered) columns.push_back(recordNumberOf());
    return columns;
}

std::vector<bool> numberedNullable(std::vector<bool> nullable, bool numbered)
{
    if (numbered) nullable.push_back(false);
    return nullable;
}

}  // namespace

std::vector<bool> nullableColumns(const TValueDecoder& decoder)
{
    std::vector<bool> nullable(decoder.columns().size());
    for (std::size_t i = 0; i < nullable.size(); ++i) nullable[i] = decoder.canBeNull(i);
    return nullable;
}

std::vector<TTypedColumn> fileColumnsOf(const TColumnPlan& plan, const std::vector<TTypedColumn>& columns)
{
    std::vector<TTypedColumn> fileColumns = columns;
    for (TTypedColumn& column : fileColumns) {
        const bool varying = column.kind == TTypedKind::varchar;
        if (!varying && column.kind != TTypedKind::character && column.kind != TTypedKind::blob) continue;
        const auto planned = std::find_if(plan.columns.begin(), plan.columns.end(),
                                          [&column](const TTableColumn& each) { return each.name == column.name; });
        if (planned == plan.columns.end()) continue;
        const std::int64_t width = planned->length();
        const std::string characterSet = planned->characterSet.empty() ? "NONE" : planned->characterSet;
        column.declaration =
            (varying ? "varchar(" : "char(") + std::to_string(width) + ")" + characterSetClause(characterSet);
        // A varchar takes two bytes more for its length: varchar(10) takes 12, char(10) takes 10.
        column.storageBytes = varying ? width + 2 : width;
    }
    return fileColumns;
}

// The members initialise in the order they are declared: the layout needs the decoder to say which
// columns can be NULL, and the size of the row of values depends on m_numbered.
TTypedFileWriter::TTypedFileWriter(const TColumnPlan& plan, const TTypedScript& script, std::uint16_t recordLength,
                                   TBinaryFile& file, TValueOrder order)
    : m_decoder(plan, script.columns),
      m_layout(numberedColumns(fileColumnsOf(plan, script.columns), !script.memos.empty()),
               numberedNullable(nullableColumns(m_decoder), !script.memos.empty()), order),
      m_recordLength(recordLength), m_keepDeleted(m_decoder.keepsDeleted()), m_numbered(!script.memos.empty()),
      m_file(file), m_values(script.columns.size() + (m_numbered ? 1 : 0))
{
    const auto typedLength = static_cast<std::size_t>(m_layout.recordLength());
    // A whole number of typed records and at least one: 400-byte records give 2621 * 400 = 1048400
    // bytes.
    m_buffer.resize(std::max(typedLength, kBufferBytes / std::max<std::size_t>(typedLength, 1) * typedLength));
}

void TTypedFileWriter::addRecords(std::span<const std::byte> records)
{
    const auto typedLength = static_cast<std::size_t>(m_layout.recordLength());
    // A step of zero would never end the loop.
    if (m_recordLength == 0) return;
    for (std::size_t at = 0; at + m_recordLength <= records.size(); at += m_recordLength) {
        const std::span<const std::byte> record = records.subspan(at, m_recordLength);
        // Counted before the deletion check, so that a number is the record's place in the data
        // file: with the second of three left out, the rows hold 1 and 3.
        ++m_records;
        if (!m_keepDeleted && record[0] == kDeletedRecordMark) {
            ++m_deletedLeftOut;
            continue;
        }
        // Fills the typed columns' entries and leaves a record number's entry at the end alone.
        // Text values point into `record`, so the row must be written while those bytes still
        // stand.
        m_decoder.decode(record, m_values);
        if (m_numbered) m_values.back() = {.null = false, .integer = m_records};
        if (m_used + typedLength > m_buffer.size()) flush();
        m_layout.write(m_values, std::span(m_buffer).subspan(m_used, typedLength));
        m_used += typedLength;
        ++m_rowsWritten;
    }
}

std::optional<std::size_t> TTypedFileWriter::recordNumberColumn() const
{
    if (!m_numbered) return std::nullopt;
    return static_cast<std::size_t>(m_layout.valueColumns().back());
}

void TTypedFileWriter::flush()
{
    m_file.write(std::span<const std::byte>(m_buffer).first(m_used));
    m_used = 0;
}

}  // namespace dbf2ext
