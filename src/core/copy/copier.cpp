#include "copy/copier.h"

#include <algorithm>
#include <optional>

namespace dbf2ext {

namespace {

// One pass of the copy: how many bytes it asked for and got, and whether the kernel moved them.
struct TPass {
    std::size_t wanted;
    std::size_t count;
    bool direct;
};

// Moves the next bytes inside the kernel when `direct` still holds and more than a buffer's worth is
// left, so that the end always goes through the buffer; else reads them into `buffer`. `direct` turns
// false for good once the system refuses the kernel's copy between these files.
TPass nextPass(TBinaryFile& source, TBinaryFile& dataFile, std::span<std::byte> buffer, std::int64_t left, bool& direct)
{
    const std::int64_t directBytes =
        std::min<std::int64_t>(kDirectCopyChunk, left - static_cast<std::int64_t>(buffer.size()));
    if (direct && directBytes > 0) {
        const auto wanted = static_cast<std::size_t>(directBytes);
        if (const std::optional<std::size_t> copied = dataFile.copyFrom(source, wanted)) return {wanted, *copied, true};
        direct = false;
    }
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), left));
    return {wanted, source.read(buffer.first(wanted)), false};
}

}  // namespace

std::size_t copyBufferSize(std::uint16_t recordLength, std::int64_t dataSize)
{
    const std::size_t records = recordLength == 0 ? 1 : std::max<std::size_t>(1, kCopyChunkTarget / recordLength);
    const std::size_t chunk = records * std::max<std::size_t>(1, recordLength);
    return static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(chunk), dataSize));
}

void copyDataArea(TBinaryFile& source, TBinaryFile& dataFile, std::span<std::byte> buffer, const TFieldRecoder& recoder,
                  TBlockCounter& blocks)
{
    const std::int64_t dataSize = blocks.dataSize();
    if (dataSize <= 0) return;
    // A read of nothing delivers nothing: the source would seem to end here.
    if (buffer.empty()) throw EInOutError(kErrorReadBeyondEnd);

    bool direct = !recoder.changesAnything();
    std::int64_t position = 0;
    while (position < dataSize) {
        const TPass pass = nextPass(source, dataFile, buffer, dataSize - position, direct);
        // The source shrank since its size was taken; stopping here beats waiting for bytes that never come.
        if (pass.count == 0) throw EInOutError(kErrorReadBeyondEnd);
        const std::int64_t start = position;
        position += static_cast<std::int64_t>(pass.count);
        const bool shortRead = pass.count < pass.wanted;
        if (!pass.direct) {
            std::span<std::byte> chunk = buffer.first(pass.count);
            // Any other final byte belongs to the last record.
            if (blocks.endsLastBlock(position, shortRead) && chunk.back() == kEndOfFileMarker)
                chunk = chunk.first(chunk.size() - 1);
            recoder.recode(chunk, start);
            dataFile.write(chunk);
        }
        blocks.reached(position, shortRead);
    }
}

}  // namespace dbf2ext
