/*
 * Checks how a 64-bit block count is shown on a QProgressBar, whose range is an int.
 * TProgressScale maps counts to bar values, and TProgressBarSink drives a bar through setMaximum,
 * step and reset. The fixture counts paint events on a visible bar, because the sink has to paint
 * during a run that processes no events, yet not on each of a million steps.
 */
#include "progress_sink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <climits>

#include "paint_counter.h"

namespace dbf2ext {
namespace {

TEST(ProgressScale, FitsAnyBlockCountIntoTheBarsRangeAndEndsFull)
{
    // The values lie on both sides of INT_MAX, where scaling has to begin. The products start from
    // std::int64_t, since int arithmetic would overflow.
    const std::int64_t counts[] = {
        0, 1, 100, INT_MAX, std::int64_t{INT_MAX} + 1, 5'000'000'000, std::int64_t{99999999} * 65535 * 3, INT64_MAX};
    for (const std::int64_t blocks : counts) {
        SCOPED_TRACE(blocks);
        const TProgressScale scale(blocks);
        EXPECT_GE(scale.barMaximum(), 0);
        if (blocks <= INT_MAX) {
            EXPECT_EQ(scale.barMaximum(), blocks);
        } else {
            // A scaled range must stay large, or the bar would move in coarse jumps.
            EXPECT_GT(scale.barMaximum(), INT_MAX / 4);
        }
        EXPECT_EQ(scale.barValue(0), 0);
        EXPECT_EQ(scale.barValue(blocks), scale.barMaximum()) << "full exactly at the last block";
        // The lower bound of 1 avoids 0 / 0 for an empty run. One block is left out of the check
        // below because 1 / 2 is 0 in integers.
        const double half = static_cast<double>(scale.barValue(blocks / 2)) / std::max(scale.barMaximum(), 1);
        if (blocks > 1) {
            EXPECT_NEAR(half, 0.5, 0.01);
        }
    }
}

// A bar whose paints are counted; a run processes no events, so only a repaint() paints at once.
class ProgressBarSink : public ::testing::Test {
protected:
    // The filter goes in last, after the window is exposed and pending events are handled, so the
    // paints of showing the bar are not counted.
    void SetUp() override
    {
        bar.setTextVisible(false);
        bar.resize(200, 16);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        QApplication::processEvents();
        bar.installEventFilter(&counter);
    }

    // The bar must be declared before the sink, which is constructed from it.
    QProgressBar bar;
    test::TPaintCounter counter;
    TProgressBarSink sink{bar};
};

// Four steps on a bar 200 pixels wide move it by about 50 pixels each, so each step has to paint.
TEST_F(ProgressBarSink, StepPaintsAtOnceWhenTheBarVisiblyGrows)
{
    sink.setMaximum(4);
    EXPECT_EQ(bar.maximum(), 4);
    for (int i = 1; i <= 4; ++i) {
        const long before = counter.paints;
        sink.step();
        EXPECT_EQ(bar.value(), i);
        EXPECT_GT(counter.paints, before) << "step " << i << " was not painted without the event loop";
    }
    sink.reset();
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.maximum(), 4) << "the maximum stays after a run";
}

TEST_F(ProgressBarSink, AMillionStepsPaintOnlyWhenThePositionVisiblyChanges)
{
    // About 5000 steps fall on each pixel, so nearly all of them must pass without a paint.
    constexpr int kSteps = 1'000'000;
    sink.setMaximum(kSteps);
    for (int i = 0; i < kSteps; ++i) sink.step();
    EXPECT_EQ(bar.value(), kSteps);
    // At most one or two paints per pixel of the bar's 200, but the bar must have moved visibly.
    EXPECT_LE(counter.paints, 2 * 200 + 2);
    EXPECT_GE(counter.paints, 100);
}

// What the window system was last given for the bar, rather than a fresh rendering of it.
QImage shownPixels(QProgressBar& bar)
{
    return bar.screen()->grabWindow(bar.winId(), 0, 0, bar.width(), bar.height()).toImage();
}

// Compares the pixels left by a step's own paint with those after a repaint of the whole bar. A
// step that painted too small an area would leave old pixels behind and differ.
TEST_F(ProgressBarSink, EveryRepaintShowsWhatAPaintOfTheWholeBarWould)
{
    struct TCase {
        const char* name;
        bool textVisible;
        Qt::LayoutDirection direction;
        bool inverted;
    };
    const TCase cases[] = {{"plain", false, Qt::LeftToRight, false},
                           {"with its label", true, Qt::LeftToRight, false},
                           {"right to left", false, Qt::RightToLeft, false},
                           {"inverted", false, Qt::LeftToRight, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        bar.setTextVisible(c.textVisible);
        bar.setLayoutDirection(c.direction);
        bar.setInvertedAppearance(c.inverted);
        QApplication::processEvents();
        // 700 steps over 200 pixels are about 3.5 per pixel, so some steps do not paint and are
        // skipped below.
        constexpr int kSteps = 700;
        sink.setMaximum(kSteps);
        int checked = 0;
        for (int i = 1; i <= kSteps; ++i) {
            const long before = counter.paints;
            sink.step();
            if (counter.paints == before) continue;
            const QImage shown = shownPixels(bar);
            // This paint is counted too, which is harmless because `before` is read anew for each
            // step.
            bar.repaint();
            ASSERT_EQ(shown, shownPixels(bar)) << "after step " << i;
            ++checked;
        }
        // Guards against a loop that passes because it compared hardly anything.
        EXPECT_GE(checked, 100);
        sink.reset();
        QApplication::processEvents();
    }
}

TEST_F(ProgressBarSink, ScalesBlockCountsBeyondTheBarsRange)
{
    const std::int64_t blocks = std::int64_t{INT_MAX} * 3 + 7;
    sink.setMaximum(blocks);
    EXPECT_EQ(bar.maximum(), TProgressScale(blocks).barMaximum());
    EXPECT_GT(bar.maximum(), INT_MAX / 4);
    EXPECT_EQ(bar.value(), 0);
}

// QProgressBar shows a busy indicator when minimum and maximum are both 0. The scale itself gives
// 0 for no blocks, so the sink has to set a larger maximum.
TEST_F(ProgressBarSink, AnEmptyRunLeavesAnEmptyBarNotABusyOne)
{
    sink.setMaximum(0);
    EXPECT_GT(bar.maximum(), bar.minimum());
    EXPECT_EQ(bar.value(), 0);
    sink.reset();
    EXPECT_EQ(bar.value(), 0);
}

}  // namespace
}  // namespace dbf2ext
