/*
 * Turns the positions a copy reports into progress steps, remembering how many it gave so that no
 * block is stepped twice.
 */
#include "copy/block_counter.h"

#include <algorithm>
#include <stdexcept>

namespace dbf2ext {

TBlockCounter::TBlockCounter(std::int64_t dataSize, std::int64_t blockBytes, TProgressSink& progress)
    : m_dataSize(std::max<std::int64_t>(dataSize, 0)), m_blockBytes(blockBytes), m_progress(progress)
{
    if (m_dataSize == 0) return;
    if (blockBytes <= 0) throw std::invalid_argument("a block must hold at least one byte");
    // 1000 bytes in blocks of 300 make 3 + 1 blocks.
    m_blocks = m_dataSize / blockBytes + (m_dataSize % blockBytes != 0 ? 1 : 0);
}

bool TBlockCounter::endsLastBlock(std::int64_t end, bool shortRead) const
{
    return (end == m_dataSize || shortRead) && end > (m_blocks - 1) * m_blockBytes;
}

void TBlockCounter::reached(std::int64_t position, bool shortRead)
{
    while (m_stepped < m_blocks && blockEnd(m_stepped) <= position) {
        m_progress.step();
        ++m_stepped;
    }
    // With blocks of 300, a short read ending at 450 steps block 1 here; one ending at 300 adds
    // nothing.
    if (shortRead && m_stepped < m_blocks && position > m_stepped * m_blockBytes) {
        m_progress.step();
        ++m_stepped;
    }
}

std::int64_t TBlockCounter::blockEnd(std::int64_t block) const
{
    // Uncapped, a shorter last block would end beyond the area's last position.
    return std::min((block + 1) * m_blockBytes, m_dataSize);
}

}  // namespace dbf2ext
