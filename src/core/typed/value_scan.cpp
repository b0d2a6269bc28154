#include "typed/value_scan.h"

#include <algorithm>

#include "source/source_layout.h"

namespace dbf2ext {

namespace {

bool anyOf(const TNullCounts& counts, std::initializer_list<TNullReason> reasons)
{
    return std::any_of(reasons.begin(), reasons.end(),
                       [&counts](TNullReason reason) { return counts[static_cast<std::size_t>(reason)] > 0; });
}

}  // namespace

TValueScan::TValueScan(const TColumnPlan& plan, const std::vector<TTypedColumn>& typedColumns,
                       std::uint16_t recordLength)
    : m_decoder(plan, typedColumns), m_recordLength(recordLength), m_keepsDeleted(m_decoder.keepsDeleted()),
      m_values(typedColumns.size()), m_nulBytes(typedColumns.size(), false)
{
    m_partial.reserve(recordLength);
}

void TValueScan::written(std::span<const std::byte> bytes)
{
    if (m_recordLength == 0) return;
    if (!m_partial.empty()) {
        const std::size_t taken = std::min(bytes.size(), m_recordLength - m_partial.size());
        m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (m_partial.size() < m_recordLength) return;
        scanRecord(m_partial);
        m_partial.clear();
    }
    while (bytes.size() >= m_recordLength) {
        scanRecord(bytes.first(m_recordLength));
        bytes = bytes.subspan(m_recordLength);
    }
    m_partial.assign(bytes.begin(), bytes.end());
}

void TValueScan::scanRecord(std::span<const std::byte> record)
{
    if (!m_keepsDeleted && record[0] == kDeletedRecordMark) return;
    m_decoder.decode(record, m_values);
    const std::vector<TColumnDecoding>& columns = m_decoder.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColumnDecoding& column = columns[i];
        if (m_nulBytes[i] || (column.rule != TValueRule::text)) continue;
        const auto field =
            record.subspan(static_cast<std::size_t>(column.offset), static_cast<std::size_t>(column.width));
        m_nulBytes[i] = std::find(field.begin(), field.end(), std::byte{0}) != field.end();
    }
}

std::vector<TValueFindings> TValueScan::findings() const
{
    std::vector<TValueFindings> found;
    const std::vector<TNullCounts>& counts = m_decoder.nullCounts();
    for (std::size_t i = 0; i < counts.size(); ++i) {
        TValueFindings findings;
        findings.blanks = anyOf(counts[i], {TNullReason::blank});
        findings.dirt =
            anyOf(counts[i],
                  {TNullReason::notANumber, TNullReason::outOfRange, TNullReason::notADate, TNullReason::notALogical,
                   TNullReason::badLength, TNullReason::notFinite, TNullReason::notADateTime});
        findings.nulBytes = m_nulBytes[i];
        findings.nullFlags = anyOf(counts[i], {TNullReason::nullFlag});
        findings.foreignText = anyOf(counts[i], {TNullReason::notInCharacterSet});
        found.push_back(findings);
    }
    return found;
}

}  // namespace dbf2ext
