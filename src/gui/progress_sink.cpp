#include "progress_sink.h"

#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionProgressBar>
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
    m_paintedEnd.reset();
    m_contents = QRect();
    // A label spans the whole bar, and a mirrored or vertical bar grows from another edge: those
    // are painted whole.
    if (m_bar.orientation() != Qt::Horizontal || m_bar.isTextVisible() || m_bar.invertedAppearance()
        || m_bar.layoutDirection() != Qt::LeftToRight)
        return;
    QStyleOptionProgressBar option;
    option.initFrom(&m_bar);
    option.state |= QStyle::State_Horizontal;
    option.minimum = m_bar.minimum();
    option.maximum = m_bar.maximum();
    option.progress = m_bar.value();
    m_contents = m_bar.style()->subElementRect(QStyle::SE_ProgressBarContents, &option, &m_bar);
}

void TProgressBarSink::step()
{
    ++m_position;
    if (m_position < m_nextRepaint) return;
    m_nextRepaint = nextVisiblePosition(m_position);
    m_bar.setValue(m_scale.barValue(m_position));
    repaintFilledEnd();
}

void TProgressBarSink::repaintFilledEnd()
{
    const int end = filledEnd();
    if (!m_paintedEnd || m_contents.isEmpty()) {
        // Painting the whole bar costs ten times a strip: the style's fills are large enough to be
        // handed to worker threads.
        m_bar.repaint();
    } else {
        // Left of the previous end nothing changes but the end's own decoration (rounded corners,
        // edge lines), allowed half the bar's height on either side.
        const int margin = std::max(m_bar.height() / 2, 4);
        const int left = std::max(std::min(*m_paintedEnd, end) - margin, 0);
        const int right = std::min(std::max(*m_paintedEnd, end) + margin, m_bar.width());
        m_bar.repaint(left, 0, right - left, m_bar.height());
    }
    m_paintedEnd = end;
}

int TProgressBarSink::filledEnd() const
{
    // The styles' own arithmetic: the part of the contents' width that the value covers.
    const std::int64_t steps = std::max<std::int64_t>(std::int64_t{m_bar.maximum()} - m_bar.minimum(), 1);
    const std::int64_t done = std::int64_t{m_bar.value()} - m_bar.minimum();
    return m_contents.left() + static_cast<int>(done * m_contents.width() / steps);
}

void TProgressBarSink::reset() noexcept
{
    m_position = 0;
    m_nextRepaint = nextVisiblePosition(0);
    m_paintedEnd.reset();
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
