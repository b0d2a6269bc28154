#include "copier.h"

namespace dbf2ext {

void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::span<std::byte> buffer,
                  TBinaryFile& dataFile, const TDbfFieldList& fields, std::uint16_t recordLength,
                  TRecodeMode mode, TProgressSink& progress)
{
    const auto blockBytes = static_cast<std::int64_t>(buffer.size());
    std::int64_t remaining = dataSize;
    while (remaining > 0) {
        const bool last = remaining <= blockBytes;
        const std::size_t count = source.read(buffer.first(static_cast<std::size_t>(std::min(remaining, blockBytes))));
        // The source shrank since its size was taken; stopping here beats waiting for bytes that never come.
        if (count == 0) throw EInOutError(kErrorReadBeyondEnd);
        remaining -= static_cast<std::int64_t>(count);

        std::span<std::byte> block = buffer.first(count);
        // Only the end-of-file marker is dropped: any other final byte belongs to the last record.
        if (last && block.back() == kEndOfFileMarker) block = block.first(count - 1);
        recodeBlock(block, fields, recordLength, mode);
        dataFile.write(block);
        progress.step();
    }
}

}  // namespace dbf2ext
