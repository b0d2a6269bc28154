#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "binary_file.h"
#include "mydbf.h"
#include "progress.h"
#include "source_layout.h"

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

// Copies the data area, `dataSize` bytes from the source's current position, into `dataFile`, reading
// and writing up to `buffer.size()` bytes at a time (a whole number of records, or the whole area).
// The area is counted in blocks of `blockBytes` bytes (a whole number of records, greater than 0):
// `progress` steps once as the copy passes the end of each block, ceil(dataSize / blockBytes) times in
// all, and the character fields are recoded by `mode` block by block. A final byte that is the
// end-of-file marker 0x1A is left out. Throws EInOutError when a read or write fails or the source
// ends early.
void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::int64_t blockBytes, std::span<std::byte> buffer,
                  TBinaryFile& dataFile, const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode,
                  TProgressSink& progress);

// The same copy in blocks of `buffer.size()` bytes, the buffer holding one block.
void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::span<std::byte> buffer, TBinaryFile& dataFile,
                  const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode,
                  TProgressSink& progress);

}  // namespace dbf2ext
