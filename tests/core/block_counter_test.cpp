/*
 * Checks how a copy's byte positions become progress steps, one for a block of the data area. A
 * counter is built from the area's size, the block size and a progress sink; rising positions then
 * go in through reached, and the recording sink holds the running total that the tests compare. A
 * flag marks a short read, which closes the block it falls in early.
 */
#include "copy/block_counter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "fake_sinks.h"

namespace dbf2ext {
namespace {

TEST(BlockCounter, CountsTheBlocksTheLastOnePossiblyShort)
{
    struct TCase {
        std::int64_t dataSize;
        std::int64_t blockBytes;
        std::int64_t blocks;
    };
    const TCase cases[] = {{0, 10, 0}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {30, 10, 3}, {31, 10, 4}, {5, 1, 5}};
    for (const auto& c : cases) {
        test::TRecordingProgress progress;
        EXPECT_EQ(TBlockCounter(c.dataSize, c.blockBytes, progress).blocks(), c.blocks)
            << c.dataSize << " bytes in blocks of " << c.blockBytes;
        // Building the counter and asking for its blocks must not move the progress; steps belong
        // to reached.
        EXPECT_EQ(progress.steps, 0);
    }
}

TEST(BlockCounter, StepsAsTheCopyPassesTheEndOfEachBlock)
{
    // 25 bytes in blocks of 10; each case is the positions reached, one after the other, and the steps
    // taken after each.
    struct TCase {
        const char* what;
        std::vector<std::int64_t> positions;
        std::vector<std::int64_t> steps;
    };
    // One call may pass several block ends: going from 13 to 25 passes 20 and the area's end, so
    // the total jumps from 1 to 3.
    const TCase cases[] = {{"block by block", {10, 20, 25}, {1, 2, 3}},
                           {"in pieces inside blocks", {4, 9, 10, 13, 25}, {0, 0, 1, 1, 3}},
                           {"all at once", {25}, {3}},
                           {"chunks across block ends", {7, 14, 21, 25}, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        test::TRecordingProgress progress;
        TBlockCounter counter(25, 10, progress);
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            counter.reached(c.positions[i], false);
            EXPECT_EQ(progress.steps, c.steps[i]) << c.what << ", at " << c.positions[i];
        }
    }
}

TEST(BlockCounter, AShortReadEndsTheBlockItFallsIn)
{
    struct TCase {
        std::int64_t position;
        std::int64_t steps;
    };
    // 25 bytes in blocks of 10, a short read ending at `position`.
    const TCase cases[] = {{3, 1}, {10, 1}, {12, 2}, {20, 2}, {24, 3}};
    // A short read at 12 counts the block ended at 10 and the one it breaks off, 2 steps; at 10 no
    // new block has begun, so it stays 1.
    for (const auto& c : cases) {
        test::TRecordingProgress progress;
        TBlockCounter counter(25, 10, progress);
        counter.reached(c.position, true);
        EXPECT_EQ(progress.steps, c.steps) << "short read ending at " << c.position;
        counter.reached(c.position, true);
        EXPECT_EQ(progress.steps, c.steps) << "the same position again takes no step, at " << c.position;
    }
}

TEST(BlockCounter, OnlyTheFinalBytesOfTheLastBlockEndIt)
{
    struct TCase {
        std::int64_t end;
        bool shortRead;
        bool endsLastBlock;
    };
    // 25 bytes in blocks of 10: the last block is bytes 20 to 24.
    const TCase cases[] = {{25, false, true}, {24, false, false}, {22, true, true},
                           {20, true, false}, {10, true, false},  {18, false, false}};
    // Position 20 is still the end of the second block, so a short read there leaves the last one
    // open, while 22 lies inside it.
    for (const auto& c : cases) {
        test::TRecordingProgress progress;
        const TBlockCounter counter(25, 10, progress);
        EXPECT_EQ(counter.endsLastBlock(c.end, c.shortRead), c.endsLastBlock) << c.end << " " << c.shortRead;
    }
}

TEST(BlockCounter, BlocksOfNoBytesAreRefusedForAnAreaThatIsNotEmpty)
{
    // An empty area needs no block size, so 0 bytes in blocks of 0 gives 0 blocks instead of an
    // exception.
    test::TRecordingProgress progress;
    EXPECT_THROW(TBlockCounter(1, 0, progress), std::invalid_argument);
    EXPECT_EQ(TBlockCounter(0, 0, progress).blocks(), 0);
}

}  // namespace
}  // namespace dbf2ext
