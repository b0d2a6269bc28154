#pragma once

// Stage 3, the copy: records pumped block by block from the source to the data file, character fields
// recoded in place on the way, the blocks counted for the progress.

#include <cstddef>
#include <cstdint>
#include <span>

#include "copy/block_counter.h"
#include "copy/field_recoder.h"
#include "files/binary_file.h"

namespace dbf2ext {

// The size the data area is read and written in, whatever the block size: large enough that system
// calls cost nothing next to the copying, small enough to stay in the processor's cache (sizes from
// 128 KiB to 4 MiB measured the same).
inline constexpr std::size_t kCopyChunkTarget = 1024 * 1024;

// The most a copy made inside the kernel, without the buffer, moves at a time.
inline constexpr std::int64_t kDirectCopyChunk = 8 * 1024 * 1024;

// The copy buffer's size for a data area: whole records of about kCopyChunkTarget bytes (at least
// one record), never more than the data area.
std::size_t copyBufferSize(std::uint16_t recordLength, std::int64_t dataSize);

// Copies the data area, `blocks.dataSize()` bytes from the source's current position, into `dataFile`,
// reading, recoding with `recoder` and writing up to `buffer.size()` bytes at a time (a whole number of
// records, or the whole area); when `recoder` changes nothing, all but the last buffer's worth moves
// inside the kernel, and when it recodes more than a buffer's worth, a second buffer of the same size is read
// and recoded while a thread of its own writes the first. Tells `blocks` of every byte once it is written. A final byte
// of the last block that is the end-of-file marker 0x1A is left out. Throws EInOutError when a read or write fails or
// the source ends early.
void copyDataArea(TBinaryFile& source, TBinaryFile& dataFile, std::span<std::byte> buffer, const TFieldRecoder& recoder,
                  TBlockCounter& blocks);

// Sees the data file's bytes as the copy writes them, recoded, in order, in pieces of any size.
class TCopyWatcher {
public:
    virtual ~TCopyWatcher() = default;
    virtual void written(std::span<const std::byte> bytes) = 0;
};

// Where a copy writes: the data file, and the watcher that sees every byte, if any.
struct TCopyTarget {
    TBinaryFile& file;
    TCopyWatcher* watcher = nullptr;
};

// The copy as above into `target.file`, every byte shown to `target.watcher` too; with a watcher, no byte moves
// inside the kernel, as it must pass through the buffer to be seen.
void copyDataArea(TBinaryFile& source, TCopyTarget target, std::span<std::byte> buffer, const TFieldRecoder& recoder,
                  TBlockCounter& blocks);

}  // namespace dbf2ext
