#pragma once

#include <QRect>
#include <cstdint>
#include <optional>

#include "progress.h"

class QProgressBar;

namespace dbf2ext {

// Maps a block count that may exceed the progress bar's int range onto that range: positions are
// divided by one divisor, so that the bar is full exactly when the last block is counted.
class TProgressScale {
public:
    explicit TProgressScale(std::int64_t blocks = 0);
    // The bar's maximum for the block count; 0 to INT_MAX.
    int barMaximum() const { return m_barMaximum; }
    // The bar's value after `position` blocks, 0 to barMaximum().
    int barValue(std::int64_t position) const;

private:
    std::int64_t m_divisor = 1;
    int m_barMaximum = 0;
};

// The window's progress bar as a run's progress sink. Because no events are processed during a run,
// a step repaints the bar at once, but only when the filled part visibly grows, and then only the
// strip around the filled part's end where the pixels change.
class TProgressBarSink : public TProgressSink {
public:
    explicit TProgressBarSink(QProgressBar& bar);
    void setMaximum(std::int64_t blocks) override;
    void step() override;
    void reset() noexcept override;

private:
    // The first position at which the filled part is at least one pixel longer than at `position`.
    std::int64_t nextVisiblePosition(std::int64_t position) const;
    // Paints the bar's new value: the whole bar the first time in a run, else the strip from the
    // previously painted end of the filled part to the new one.
    void repaintFilledEnd();
    // The x of the filled part's end for the bar's value, in the bar's coordinates.
    int filledEnd() const;

    QProgressBar& m_bar;
    TProgressScale m_scale;
    std::int64_t m_blocks = 0;
    std::int64_t m_position = 0;
    std::int64_t m_nextRepaint = 0;
    std::int64_t m_widthPixels = 1;
    // Where the style draws the filled part; empty when the whole bar must be painted every time.
    QRect m_contents;
    // The filled part's end as last painted; nothing when nothing was painted in this run yet.
    std::optional<int> m_paintedEnd;
};

}  // namespace dbf2ext
