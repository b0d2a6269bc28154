/*
 * Walks a table's records in large blocks and reads the memos they point to. walkMemos picks the
 * usual memo fields once, then takes each record's block numbers to readMemo, which drives the
 * reader and keeps the counts. Memos are read while the block of records stays in the buffer, so
 * the reader is called in record order.
 */
#include "source/memo_walker.h"

#include <algorithm>
#include <vector>

namespace dbf2ext {

namespace {

// Records read at a time: enough for few reads, few enough for little memory whatever the record length.
constexpr std::int64_t kWalkBufferBytes = 1 << 20;

struct TMemoField {
    std::size_t index;
    std::int64_t offset;
    std::size_t length;
    std::optional<TRecordBit> nullBit;
};

std::vector<TMemoField> memoFieldsOf(const TSourceLayout& layout, const TMemoSelection& selection)
{
    std::vector<TMemoField> fields;
    const std::vector<std::int64_t> offsets = fieldOffsets(layout.fields);
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const TDbfField& field = layout.fields[i];
        // A field that would reach past the end of the record is left out, which keeps the subspan
        // taken in walkMemos inside the record.
        if (field.isMemo() && field.length() > 0 && offsets[i] + field.length() <= layout.header.recordLength())
            fields.push_back(
                {i, offsets[i], field.length(), i < selection.nullBits.size() ? selection.nullBits[i] : std::nullopt});
    }
    return fields;
}

void readMemo(const TMemoReference& reference, TMemoFile& memo, TMemoReader& reader, TMemoCounts& counts)
{
    // An empty optional does not equal 0, so a field without a number passes on to the next test
    // and counts as broken.
    if (reference.block == 0) return;
    if (!reference.block) {
        ++counts.broken;
        return;
    }
    reader.begin(reference);
    // Kept apart until the memo is read whole, so a broken one adds nothing to the counts though
    // the reader may have had pieces of it.
    std::int64_t bytes = 0;
    if (memo.read(*reference.block,
                  [&reader, &bytes](std::span<const std::byte> piece) {
                      bytes += std::ssize(piece);
                      reader.piece(piece);
                  })
        == TMemoOutcome::read) {
        reader.end();
        ++counts.memos;
        counts.bytes += bytes;
    } else {
        ++counts.broken;
    }
}

bool isNull(std::span<const std::byte> record, const std::optional<TRecordBit>& bit)
{
    // A bit that lies beyond the record marks nothing as null.
    return bit && bit->offset < std::ssize(record)
        && (std::to_integer<std::uint8_t>(record[static_cast<std::size_t>(bit->offset)]) & bit->mask) != 0;
}

}  // namespace

TMemoCounts walkMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo,
                      const TMemoSelection& selection, TMemoReader& reader)
{
    TMemoCounts counts;
    const std::int64_t recordLength = layout.header.recordLength();
    const std::vector<TMemoField> fields = memoFieldsOf(layout, selection);
    const std::int64_t records = layout.recordsHeld();
    // Also guards the division below: a chosen field has at least one byte and fits in the record,
    // so the record length is not 0.
    if (fields.empty() || records == 0) return counts;

    // Records of 100 bytes are read 10485 at a time; one longer than the buffer size is read
    // alone, in a buffer grown to hold it.
    const std::int64_t perRead = std::max<std::int64_t>(1, kWalkBufferBytes / recordLength);
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min(records, perRead) * recordLength));
    for (std::int64_t done = 0; done < records;) {
        const std::int64_t now = std::min(records - done, perRead);
        const auto bytes = static_cast<std::size_t>(now * recordLength);
        source.seek(layout.dataOffset + done * recordLength);
        if (source.read(std::span(buffer).first(bytes)) < bytes) throw EInOutError(kErrorReadBeyondEnd);
        for (std::int64_t r = 0; r < now; ++r) {
            const auto record = std::span<const std::byte>(buffer).subspan(static_cast<std::size_t>(r * recordLength),
                                                                           static_cast<std::size_t>(recordLength));
            if (!selection.deleted && record.front() == kDeletedRecordMark) continue;
            for (const TMemoField& field : fields) {
                if (isNull(record, field.nullBit)) continue;
                const auto stored = record.subspan(static_cast<std::size_t>(field.offset), field.length);
                // Numbers run on across blocks and count skipped records: with 10485 done, the
                // next block starts at 10486.
                readMemo({done + r + 1, field.index, memoBlockNumber(stored)}, memo, reader, counts);
            }
        }
        done += now;
    }
    return counts;
}

}  // namespace dbf2ext
