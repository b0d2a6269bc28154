#include "progress_sink.h"

#include <QProgressBar>
#include <algorithm>
#include <climits>

namespace dbf2ext {

TProgressScale::TProgressScale(std::int64_t blocks)
{
    blocks = std::max<std::int64_t>(blocks, 0);
    m_divisor = std::max<std::int64_t>(blocks / INT_MAX + (blocks % INT_MAX != 0 ? 1 : 0), 1);
    m_barMaximum = static_cast<int>(blocks / m_divisor);
}

int TProgressScale::barValue(std::int64_t position) const
{
    return static_cast<int>(std::clamp<std::int64_t>(position / m_divisor, 0, m_barMaximum));
}

TProgressBarSink::TProgressBarSink(QProgressBar& bar) : m_bar(bar) {}

void TProgressBarSink::setMaximum(std::int64_t blocks)
{
    m_blocks = std::max<std::int64_t>(blocks, 0);
    m_scale = TProgressScale(m_blocks);
    m_position = 0;
    // The bar's own width is at least that of its filled part, so no visible change is missed.
    m_widthPixels = std::max(m_bar.width(), 1);
    m_nextRepaint = nextVisiblePosition(0);
    // A range of 0..0 would make the bar an endless busy indicator; an empty bar says the same.
    m_bar.setRange(0, std::max(m_scale.barMaximum(), 1));
    m_bar.setValue(0);
}

void TProgressBarSink::step()
{
    ++m_position;
    if (m_position < m_nextRepaint) return;
    m_nextRepaint = nextVisiblePosition(m_position);
    m_bar.setValue(m_scale.barValue(m_position));
    m_bar.repaint();
}

void TProgressBarSink::reset() noexcept
{
    m_position = 0;
    m_nextRepaint = nextVisiblePosition(0);
    m_bar.setValue(0);
}

std::int64_t TProgressBarSink::nextVisiblePosition(std::int64_t position) const
{
    if (position >= m_blocks) return position + 1;
    // Pixels are counted in long double: blocks times pixels can exceed 64 bits.
    const auto pixelsAt = [this](std::int64_t at) {
        return static_cast<std::int64_t>(static_cast<long double>(at) * m_widthPixels / m_blocks);
    };
    const std::int64_t nextPixel = pixelsAt(position) + 1;
    auto next = static_cast<std::int64_t>(static_cast<long double>(nextPixel) * m_blocks / m_widthPixels);
    while (next > position + 1 && pixelsAt(next - 1) >= nextPixel) --next;
    while (pixelsAt(next) < nextPixel && next < m_blocks) ++next;
    // The last block always shows, whatever the rounding.
    return std::clamp(next, position + 1, m_blocks);
}

}  // namespace dbf2ext
