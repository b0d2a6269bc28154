#pragma once

#include <cstdint>

#include "progress.h"

namespace dbf2ext {

// Counts a data area of `dataSize` bytes in blocks of `blockBytes` bytes as a copy moves through it,
// and steps `progress` once as the copy passes the end of each block: ceil(dataSize / blockBytes)
// times in all.
class TBlockCounter {
public:
    // Throws std::invalid_argument for a data area that is not empty and blocks of no bytes.
    TBlockCounter(std::int64_t dataSize, std::int64_t blockBytes, TProgressSink& progress);

    // The size of the data area in bytes.
    std::int64_t dataSize() const { return m_dataSize; }
    // The number of blocks, the last one possibly shorter.
    std::int64_t blocks() const { return m_blocks; }
    // Whether bytes that end at `end` are the last the final block delivers: they reach the end of the
    // area, or a short read (`shortRead`) cut them off inside the final block.
    bool endsLastBlock(std::int64_t end, bool shortRead) const;
    // The copy has moved the bytes before `position`. Steps once for each block they complete; a
    // short read ends the block it falls in, as a block read in one piece always did.
    void reached(std::int64_t position, bool shortRead);

private:
    std::int64_t blockEnd(std::int64_t block) const;

    std::int64_t m_dataSize;
    std::int64_t m_blockBytes;
    std::int64_t m_blocks = 0;
    std::int64_t m_stepped = 0;
    TProgressSink& m_progress;
};

}  // namespace dbf2ext
