#include "source/memo_census.h"

#include <algorithm>
#include <vector>

namespace dbf2ext {

namespace {

// Records read at a time: enough for few reads, few enough for little memory whatever the record length.
constexpr std::int64_t kCensusBufferBytes = 1 << 20;

struct TMemoField {
    std::int64_t offset;
    std::size_t length;
};

}  // namespace

TMemoCensus takeMemoCensus(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo)
{
    TMemoCensus census;
    const std::int64_t recordLength = layout.header.recordLength();
    std::vector<TMemoField> fields;
    const std::vector<std::int64_t> offsets = fieldOffsets(layout.fields);
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const TDbfField& field = layout.fields[i];
        if (field.isMemo() && field.length() > 0 && offsets[i] + field.length() <= recordLength)
            fields.push_back({offsets[i], field.length()});
    }
    const std::int64_t records = layout.recordsHeld();
    if (fields.empty() || records == 0) return census;

    const bool visualFoxPro = !layout.fields.empty() && layout.fields.front().visualFoxPro;
    const std::int64_t perRead = std::max<std::int64_t>(1, kCensusBufferBytes / recordLength);
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min(records, perRead) * recordLength));
    std::int64_t memoBytes = 0;
    const auto count = [&memoBytes](std::span<const std::byte> piece) {
        memoBytes += static_cast<std::int64_t>(piece.size());
    };
    for (std::int64_t done = 0; done < records;) {
        const std::int64_t now = std::min(records - done, perRead);
        source.seek(layout.dataOffset + done * recordLength);
        const std::size_t got = source.read(std::span(buffer).first(static_cast<std::size_t>(now * recordLength)));
        if (got < static_cast<std::size_t>(now * recordLength)) throw EInOutError(kErrorReadBeyondEnd);
        for (std::int64_t r = 0; r < now; ++r) {
            for (const TMemoField& field : fields) {
                const auto at = static_cast<std::size_t>(r * recordLength + field.offset);
                const std::optional<std::uint32_t> block =
                    memoBlockNumber(std::span<const std::byte>(buffer).subspan(at, field.length), visualFoxPro);
                if (block == 0) continue;
                memoBytes = 0;
                if (block && memo.read(*block, count) == TMemoOutcome::read) {
                    ++census.memos;
                    census.bytes += memoBytes;
                } else {
                    ++census.broken;
                }
            }
        }
        done += now;
    }
    return census;
}

}  // namespace dbf2ext
