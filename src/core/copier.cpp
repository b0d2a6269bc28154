#include "copier.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace dbf2ext {

std::size_t copyBufferSize(std::uint16_t recordLength, std::int64_t dataSize)
{
    const std::size_t records = recordLength == 0 ? 1 : std::max<std::size_t>(1, kCopyChunkTarget / recordLength);
    const std::size_t chunk = records * std::max<std::size_t>(1, recordLength);
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk), dataSize));
}

void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::int64_t blockBytes, std::span<std::byte> buffer,
                  TBinaryFile& dataFile, const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode,
                  TProgressSink& progress)
{
    if (dataSize <= 0) return;
    // A read of nothing delivers nothing: the source would seem to end here.
    if (buffer.empty()) throw EInOutError(kErrorReadBeyondEnd);
    if (blockBytes <= 0) throw std::invalid_argument("a block must hold at least one byte");

    const TRecoder recoder(fields, recordLength, mode, blockBytes);
    const std::int64_t blocks = dataSize / blockBytes + (dataSize % blockBytes != 0 ? 1 : 0);
    const std::int64_t lastBlockStart = (blocks - 1) * blockBytes;
    const auto endOfBlock = [&](std::int64_t block) { return std::min((block + 1) * blockBytes, dataSize); };
    // Without recoding, all but the last buffer's worth moves inside the kernel, as cp moves it;
    // the end goes through the buffer, where the marker can be seen and left out.
    bool direct = !recoder.changesAnything();
    std::int64_t position = 0;
    std::int64_t stepped = 0;
    while (position < dataSize) {
        const std::int64_t directBytes = std::min<std::int64_t>(
            kDirectCopyChunk, dataSize - position - static_cast<std::int64_t>(buffer.size()));
        std::optional<std::size_t> copied;
        if (direct && directBytes > 0) {
            copied = dataFile.copyFrom(source, static_cast<std::size_t>(directBytes));
            direct = copied.has_value();
        }
        const auto wanted = copied ? static_cast<std::size_t>(directBytes)
                                   : static_cast<std::size_t>(std::min<std::int64_t>(
                                         static_cast<std::int64_t>(buffer.size()), dataSize - position));
        const std::size_t count = copied ? *copied : source.read(buffer.first(wanted));
        // The source shrank since its size was taken; stopping here beats waiting for bytes that never come.
        if (count == 0) throw EInOutError(kErrorReadBeyondEnd);
        const std::int64_t start = position;
        position += static_cast<std::int64_t>(count);
        const bool shortRead = count < wanted;

        if (!copied) {
            std::span<std::byte> chunk = buffer.first(count);
            // Only the end-of-file marker is dropped, and only as the last byte the final block
            // delivers: any other final byte belongs to the last record.
            if ((position == dataSize || shortRead) && position > lastBlockStart && chunk.back() == kEndOfFileMarker)
                chunk = chunk.first(count - 1);
            recoder.recode(chunk, start);
            dataFile.write(chunk);
        }

        while (stepped < blocks && endOfBlock(stepped) <= position) {
            progress.step();
            ++stepped;
        }
        // A short read ends the block it falls in, as a block read in one piece always did.
        if (shortRead && stepped < blocks && position > stepped * blockBytes) {
            progress.step();
            ++stepped;
        }
    }
}

void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::span<std::byte> buffer, TBinaryFile& dataFile,
                  const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode, TProgressSink& progress)
{
    copyDataArea(source, dataSize, static_cast<std::int64_t>(buffer.size()), buffer, dataFile, fields, recordLength,
                 mode, progress);
}

}  // namespace dbf2ext
