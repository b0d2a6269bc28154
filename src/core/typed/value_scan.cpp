/*
 * Cuts the byte stream of a data file into records and notes, per typed column, which kinds of
 * NULL its values give and whether its text holds NUL bytes. written() joins records across chunk
 * borders and hands each whole one to scanRecord(), which marks what it finds in the column's
 * entry of m_seen; noteDirt() keeps a short list of the distinct fields that did not decode.
 * findings() turns the marks into flags and changes nothing, so it can be asked at any point and
 * covers the whole records passed so far.
 */
#include "typed/value_scan.h"

#include <algorithm>

#include "source/source_layout.h"

namespace dbf2ext {

namespace {

// The most dirty values a column's expression lists; past them a comparison costs what the full guard does.
constexpr std::size_t kMaxListedDirtyTexts = 16;
constexpr std::byte kFirstPrintable{0x20};
constexpr std::byte kLastPrintable{0x7E};

unsigned reasonBit(TNullReason reason)
{
    return 1U << static_cast<unsigned>(reason);
}

bool anyOf(unsigned reasons, std::initializer_list<TNullReason> wanted)
{
    return std::any_of(wanted.begin(), wanted.end(),
                       [reasons](TNullReason reason) { return (reasons & reasonBit(reason)) != 0; });
}

// Blanks, null flags and characters outside the set are told apart from dirt; any other reason, a
// new one included, falls to the default and counts as dirt. findings() names its dirt reasons one
// by one, so a new one has to be added there too.
bool isDirt(TNullReason reason)
{
    switch (reason) {
    case TNullReason::blank:
    case TNullReason::nullFlag:
    case TNullReason::notInCharacterSet: return false;
    default: return true;
    }
}

// A literal of such bytes reads the same in every connection's character set.
bool printableAscii(std::span<const std::byte> field)
{
    return std::all_of(field.begin(), field.end(),
                       [](std::byte b) { return b >= kFirstPrintable && b <= kLastPrintable; });
}

}  // namespace

// m_keepsDeleted is asked of m_decoder, so m_decoder has to stay declared before it in the class.
TValueScan::TValueScan(const TColumnPlan& plan, const std::vector<TTypedColumn>& typedColumns,
                       std::uint16_t recordLength)
    : m_decoder(plan, typedColumns), m_recordLength(recordLength), m_keepsDeleted(m_decoder.keepsDeleted()),
      m_seen(typedColumns.size())
{
    m_partial.reserve(recordLength);
}

void TValueScan::written(std::span<const std::byte> bytes)
{
    // A zero length would keep the loop below running for ever and leave scanRecord() no first
    // byte to read.
    if (m_recordLength == 0) return;
    // With records of 100 bytes, a chunk of 250 gives two records and leaves 50 bytes in
    // m_partial; a next chunk of 120 gives its first 50 to complete that record, and its other 70
    // are kept in turn.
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
    const std::vector<TColumnDecoding>& columns = m_decoder.columns();
    std::optional<TNullReason> reason;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColumnDecoding& column = columns[i];
        TColumnSeen& seen = m_seen[i];
        decodeValue(column, record, reason);
        if (column.rule == TValueRule::deletionFlag) continue;
        const auto field =
            record.subspan(static_cast<std::size_t>(column.offset), static_cast<std::size_t>(column.width));
        if (reason) {
            seen.reasons |= reasonBit(*reason);
            if (isDirt(*reason)) noteDirt(seen, field);
        }
        if (!seen.nulBytes && column.rule == TValueRule::text)
            seen.nulBytes = std::find(field.begin(), field.end(), std::byte{0}) != field.end();
    }
}

void TValueScan::noteDirt(TColumnSeen& seen, std::span<const std::byte> field) const
{
    if (seen.tooDirtyToList) return;
    const std::string text(reinterpret_cast<const char*>(field.data()), field.size());
    // The repeat test comes before the limit: with 16 texts listed, a field equal to one of them
    // changes nothing, while a new one, or one with a byte outside 0x20 to 0x7E, empties the list
    // for good.
    if (std::find(seen.dirtyTexts.begin(), seen.dirtyTexts.end(), text) != seen.dirtyTexts.end()) return;
    if (!printableAscii(field) || seen.dirtyTexts.size() == kMaxListedDirtyTexts) {
        seen.tooDirtyToList = true;
        seen.dirtyTexts.clear();
        return;
    }
    seen.dirtyTexts.push_back(text);
}

std::vector<TValueFindings> TValueScan::findings() const
{
    std::vector<TValueFindings> found;
    for (const TColumnSeen& seen : m_seen) {
        TValueFindings findings;
        findings.blanks = anyOf(seen.reasons, {TNullReason::blank});
        findings.dirt =
            anyOf(seen.reasons,
                  {TNullReason::notANumber, TNullReason::outOfRange, TNullReason::notADate, TNullReason::notALogical,
                   TNullReason::badLength, TNullReason::notFinite, TNullReason::notADateTime});
        findings.dirtyTexts = seen.dirtyTexts;
        findings.nulBytes = seen.nulBytes;
        findings.nullFlags = anyOf(seen.reasons, {TNullReason::nullFlag});
        findings.foreignText = anyOf(seen.reasons, {TNullReason::notInCharacterSet});
        found.push_back(std::move(findings));
    }
    return found;
}

}  // namespace dbf2ext
