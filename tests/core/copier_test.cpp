/*
 * Checks that a data area is copied block by block into a data file, with its text recoded between
 * the ANSI and OEM code pages on request. One helper makes the buffer as large as a block; the
 * other sets the two sizes apart and records how far the file has grown at each progress step.
 * Expected output is written out by hand or comes from the reference copy. Further tests put a
 * watcher on the copy, end the source early, write to a full device and check the size chosen for
 * the buffer.
 */
#include "copy/copier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "area_copy.h"
#include "dbf_field.h"
#include "dbf_image.h"
#include "fake_sinks.h"
#include "reference_copy.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TTempDir;

struct TCopyResult {
    std::string written;
    std::int64_t steps;
};

// Runs one copy in a temporary folder of its own. The default record length of 9 fits the tests
// whose records are a flag and eight bytes; a test with other records has to pass its own length
// along with the fields.
TCopyResult copy(const std::string& dataArea, std::size_t blockBytes, TRecodeMode mode = TRecodeMode::none,
                 const TDbfFieldList& fields = {}, std::uint16_t recordLength = 9)
{
    TTempDir dir;
    test::writeFile(dir.file("area"), dataArea);
    test::TRecordingProgress progress;
    // The buffer holds one block.
    test::copyAreaFile(dir.file("area"), dir.file("out.dat"),
                       {.fields = fields,
                        .recordLength = recordLength,
                        .mode = mode,
                        .blockBytes = static_cast<std::int64_t>(blockBytes),
                        .bufferBytes = blockBytes},
                       progress);
    // The file is read into the result before `dir` is destroyed, so nothing refers to the folder
    // afterwards.
    return {test::readFile(dir.file("out.dat")), progress.steps};
}

TEST(Copier, LastPassDropsTheEndOfFileMarker)
{
    const std::string records = " aaaaaaaa*bbbbbbbb";
    struct TCase {
        std::size_t blockBytes;
        std::int64_t steps;
    };
    // One record a block: passes of 9, 9 and 1 bytes. Larger blocks: fewer passes.
    for (const auto& c : {TCase{9, 3}, TCase{18, 2}, TCase{19, 1}}) {
        // The marker makes the area 19 bytes. With 9-byte blocks the third pass holds nothing but
        // the marker: it adds no byte to the file, yet it still counts as a step.
        const TCopyResult result = copy(records + '\x1A', c.blockBytes);
        EXPECT_EQ(result.written, records) << c.blockBytes;
        EXPECT_EQ(result.steps, c.steps) << c.blockBytes;
    }
}

TEST(Copier, ASourceWithoutTheMarkerKeepsEveryByte)
{
    const std::string records = " aaaaaaaa*bbbbbbbb";
    for (std::size_t blockBytes : {9u, 18u}) {
        const TCopyResult result = copy(records, blockBytes);
        EXPECT_EQ(result.written, records);
        // The 18 bytes divide evenly: two steps with 9-byte blocks, one with an 18-byte block. No
        // extra step may come from looking for a marker that is not there.
        EXPECT_EQ(result.steps, static_cast<std::int64_t>(18 / blockBytes));
    }
}

TEST(Copier, EmptyDataAreaWritesNothingAndTakesNoStep)
{
    // Block and buffer are 0 bytes here as well, so the copy has to return normally without a
    // block size to count with.
    const TCopyResult result = copy("", 0);
    EXPECT_EQ(result.written, "");
    EXPECT_EQ(result.steps, 0);
}

TEST(Copier, RecodesEachBlockFromARecordBoundary)
{
    const TDbfFieldList fields{test::makeField("C", 'C', 2)};
    // Three records of 3 bytes and the marker, 10 bytes in all. Blocks of 3, 6 and 10 bytes take
    // 4, 2 and 1 passes. If a later pass lost its place in the record, a text byte would be taken
    // for the flag and stay unrecoded.
    const std::string area = std::string(" \xC0\xC1") + "*\xEE\xEF" + " \xF0\xFF" + "\x1A";
    // The distance between the code pages is not constant: 0xC0 to 0xEF move down by 0x40, 0xF0 to
    // 0xFF by 0x10. The three records cover both ranges.
    const std::string expected = std::string(" \x80\x81") + "*\xAE\xAF" + " \xE0\xEF";
    for (std::size_t blockBytes : {3u, 6u, 10u}) {
        EXPECT_EQ(copy(area, blockBytes, TRecodeMode::ansiToOem, fields, 3).written, expected) << blockBytes;
    }
}

TEST(Copier, ASourceThatEndsEarlyFailsInsteadOfWaiting)
{
    TTempDir dir;
    test::writeFile(dir.file("area"), "0123456789");
    test::TRecordingProgress progress;
    try {
        // `areaBytes` promises 20 bytes while the file holds 10. Two reads of 4 bytes succeed,
        // then 2 bytes are left, and the next read gets nothing. A loop that merely waited for the
        // count to reach 20 would never end.
        test::copyAreaFile(dir.file("area"), dir.file("out.dat"),
                           {.recordLength = 4, .blockBytes = 4, .bufferBytes = 4, .areaBytes = 20}, progress);
        FAIL() << "expected a failure";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.code(), 100);
    }
}

// Notes how much of the data file is written at each step.
class TWrittenAtStep : public TProgressSink {
public:
    explicit TWrittenAtStep(std::string dataPath) : m_dataPath(std::move(dataPath)) {}
    void setMaximum(std::int64_t) override {}
    // Asks the file system for the size, so bytes still held in the program's memory do not count
    // as written. The file has to exist by the first step, since `file_size` throws when it is
    // missing.
    void step() override { written.push_back(static_cast<std::int64_t>(std::filesystem::file_size(m_dataPath))); }
    void reset() noexcept override {}

    // One size per step, in the order of the steps: entry k - 1 belongs to block k.
    std::vector<std::int64_t> written;

private:
    std::string m_dataPath;
};

struct TChunkedCopy {
    std::string written;
    std::vector<std::int64_t> writtenAtStep;
};

// Like `copy`, but with the buffer size independent of the block size, so that a block may need
// several reads and one read may hold several blocks.
TChunkedCopy copyInChunks(const std::string& area, std::int64_t blockBytes, std::size_t chunkBytes, TRecodeMode mode,
                          const TDbfFieldList& fields, std::uint16_t recordLength)
{
    TTempDir dir;
    test::writeFile(dir.file("area"), area);
    TWrittenAtStep progress(dir.file("out.dat"));
    test::copyAreaFile(dir.file("area"), dir.file("out.dat"),
                       {.fields = fields,
                        .recordLength = recordLength,
                        .mode = mode,
                        .blockBytes = blockBytes,
                        .bufferBytes = chunkBytes},
                       progress);
    return {test::readFile(dir.file("out.dat")), progress.written};
}

TEST(Copier, ChunksOfAnySizeGiveTheBlocksOutputAndSteps)
{
    // Text, a number, text again: 13-byte records, some of them deleted.
    const TDbfFieldList fields{test::makeField("F", 'C', 5), test::makeField("F", 'N', 3),
                               test::makeField("F", 'C', 4)};
    constexpr std::uint16_t kRecord = 13;
    // The record is a flag and 5 + 3 + 4 field bytes; 60 of them make 780 bytes.
    const std::string records = test::varietyBytes(kRecord * 60);
    struct TArea {
        const char* what;
        std::string bytes;
    };
    // 60 records are a whole number of 2-, 3- and 6-record chunks; with the marker, or a cut record,
    // they are not.
    const TArea areas[] = {{"records and marker", records + '\x1A'},
                           {"records only", records},
                           {"a cut last record", records + records.substr(0, 6)},
                           {"a cut last record ending in 0x1A", records + records.substr(0, 3) + '\x1A'},
                           {"one record and marker", records.substr(0, kRecord) + '\x1A'},
                           {"the marker alone", "\x1A"}};
    for (const auto& [what, area] : areas) {
        const auto size = static_cast<std::int64_t>(area.size());
        // The largest count gives a block of 1,299,999,987 bytes, far beyond the area, so the
        // whole copy is one block and one step.
        for (std::int64_t recordsPerBlock : {1, 2, 3, 1000, 99999999}) {
            const std::int64_t blockBytes = recordsPerBlock * kRecord;
            // Rounds up, so that a cut block counts. With 13-byte blocks, 780 bytes give 792 / 13
            // = 60 blocks, and 781 bytes, with the marker, give 793 / 13 = 61.
            const std::int64_t blocks = (size + blockBytes - 1) / blockBytes;
            for (std::size_t chunkRecords : {1u, 2u, 3u, 6u, 7u, 1000u}) {
                // The buffer is never larger than the area. For the marker alone it is 1 byte,
                // less than a record.
                const std::size_t chunk = std::min<std::size_t>(chunkRecords * kRecord, area.size());
                for (TRecodeMode mode : {TRecodeMode::none, TRecodeMode::ansiToOem, TRecodeMode::oemToAnsi}) {
                    SCOPED_TRACE(testing::Message() << what << ", " << recordsPerBlock << " records a block, "
                                                    << chunkRecords << " a chunk, mode " << static_cast<int>(mode));
                    const TChunkedCopy result = copyInChunks(area, blockBytes, chunk, mode, fields, kRecord);
                    const std::string expected = test::referenceDataFile(
                        area, fields, kRecord, static_cast<std::size_t>(std::min(blockBytes, size)), mode);
                    EXPECT_EQ(result.written, expected);
                    // Must stop the test on a mismatch: the loop below reads one entry for each
                    // block.
                    ASSERT_EQ(static_cast<std::int64_t>(result.writtenAtStep.size()), blocks);
                    const auto finalSize = static_cast<std::int64_t>(expected.size());
                    // Without recoding the kernel copies larger pieces than the buffer holds.
                    const std::int64_t reach =
                        mode == TRecodeMode::none ? kDirectCopyChunk : static_cast<std::int64_t>(chunk);
                    for (std::int64_t k = 1; k <= blocks; ++k) {
                        // The step for block k comes once the block is written, and within one read of it.
                        const std::int64_t atStep = result.writtenAtStep[static_cast<std::size_t>(k - 1)];
                        // The last block may end beyond the file: with 13-byte blocks and a
                        // marker, block 61 would end at 793, but the file stops at 780. Hence the
                        // smaller of the two.
                        EXPECT_GE(atStep, std::min(k * blockBytes, finalSize)) << "step " << k;
                        // The piece that completes block k starts before the end of that block, so
                        // the file is less than one piece past it. A 39-byte buffer and 13-byte
                        // blocks give 39 bytes at step 1, below 13 + 39 = 52.
                        EXPECT_LT(atStep, k * blockBytes + reach) << "step " << k;
                    }
                }
            }
        }
    }
}

TEST(Copier, FieldsOverhangingTheRecordAreRecodedBlockByBlockWhateverTheChunks)
{
    // A header whose record length is shorter than its fields: each record's text runs into the
    // next records, whose own fields reach some of those bytes too, but never across a block's end.
    const TDbfFieldList fields{test::makeField("F", 'C', 7), test::makeField("F", 'C', 3)};
    constexpr std::uint16_t kRecord = 4;
    // 90 records and 2 bytes of another, so the overhanging text also meets the cut end of the
    // area. Flag and fields would take 11 bytes, while the next record starts after 4.
    const std::string area = test::varietyBytes(4 * 90 + 2);
    for (std::int64_t recordsPerBlock : {1, 2, 3, 5, 1000}) {
        for (std::size_t chunkRecords : {1u, 3u, 4u, 11u, 1000u}) {
            const std::int64_t blockBytes = recordsPerBlock * kRecord;
            const std::size_t chunk = std::min<std::size_t>(chunkRecords * kRecord, area.size());
            const std::string expected = test::referenceDataFile(
                area, fields, kRecord,
                static_cast<std::size_t>(std::min<std::int64_t>(blockBytes, static_cast<std::int64_t>(area.size()))),
                TRecodeMode::ansiToOem);
            EXPECT_EQ(copyInChunks(area, blockBytes, chunk, TRecodeMode::ansiToOem, fields, kRecord).written, expected)
                << recordsPerBlock << " records a block, " << chunkRecords << " a chunk";
        }
    }
}

// Keeps every byte the copy shows it, and the largest piece.
class TKeepingWatcher : public TCopyWatcher {
public:
    // Appends in the order of the calls, so a piece missing, repeated or out of place shows in the
    // comparison. The bytes are copied because the buffer behind the span is filled again for the
    // next piece.
    void written(std::span<const std::byte> bytes) override
    {
        seen.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        largest = std::max(largest, bytes.size());
    }

    std::string seen;
    std::size_t largest = 0;
};

TEST(Copier, AWatcherSeesEveryByteOfTheDataFileThroughTheBuffer)
{
    const TDbfFieldList fields{test::makeField("F", 'C', 5), test::makeField("F", 'N', 3),
                               test::makeField("F", 'C', 4)};
    constexpr std::uint16_t kRecord = 13;
    const std::string records = test::varietyBytes(kRecord * 900);
    // The last area is 5 bytes, less than one record, so the buffer below shrinks to 5 bytes too.
    for (const std::string& area : {records + '\x1A', records + records.substr(0, 6), records.substr(0, 5)}) {
        for (std::size_t chunkRecords : {1u, 7u, 1000u}) {
            for (TRecodeMode mode : {TRecodeMode::none, TRecodeMode::ansiToOem}) {
                SCOPED_TRACE(testing::Message() << area.size() << " bytes, " << chunkRecords
                                                << " records a chunk, mode " << static_cast<int>(mode));
                TTempDir dir;
                test::writeFile(dir.file("area"), area);
                TBinaryFile source = TBinaryFile::openRead(dir.file("area"));
                TBinaryFile dataFile = TBinaryFile::create(dir.file("out.dat"));
                test::TRecordingProgress progress;
                // Counter and recoder are both given one record as the block, and the reference
                // copy below has to be given the same, or overhanging text would be cut at
                // different places.
                TBlockCounter blocks(source.size(), kRecord, progress);
                const TFieldRecoder recoder(fields, kRecord, mode, kRecord);
                std::vector<std::byte> buffer(std::min<std::size_t>(chunkRecords * kRecord, area.size()));
                TKeepingWatcher watcher;
                copyDataArea(source, TCopyTarget{dataFile, &watcher}, buffer, recoder, blocks);
                dataFile.close();
                const std::string written = test::readFile(dir.file("out.dat"));
                EXPECT_EQ(written, test::referenceDataFile(area, fields, kRecord, kRecord, mode));
                EXPECT_EQ(watcher.seen, written);
                // Matters most without recoding, where a copy with no watcher may move more than a
                // buffer at a time.
                EXPECT_LE(watcher.largest, buffer.size()) << "no byte moves inside the kernel unseen";
            }
        }
    }
}

TEST(Copier, ADataFileThatCannotTakeAKernelCopyIsWrittenThroughTheBuffer)
{
    // /dev/full refuses the kernel's copy as a device, then the buffer's write as full.
    TTempDir dir;
    test::writeFile(dir.file("area"), std::string(4000, 'x'));
    test::TRecordingProgress progress;
    try {
        test::copyAreaFile(dir.file("area"), "/dev/full", {.recordLength = 10, .blockBytes = 100, .bufferBytes = 100},
                           progress);
        FAIL() << "expected a failure";
    } catch (const EInOutError& error) {
        // Code 101 is the full disk. The refusal of the kernel's copy must not surface as an error
        // of its own; it just moves the copy to the other path.
        EXPECT_EQ(error.code(), 101);
    }
}

TEST(Copier, BufferIsWholeRecordsOfAboutAChunkAndNeverMoreThanTheArea)
{
    struct TCase {
        std::uint16_t recordLength;
        std::int64_t dataSize;
        std::size_t expected;
    };
    // Dividing and multiplying again rounds the target down to whole records. The area of 2^40
    // bytes is too large to limit the result. An area of 1000 bytes fits entirely, so the buffer
    // takes all of it, although 1000 is not a multiple of 247, and an empty area gets no buffer.
    const TCase cases[] = {{247, std::int64_t{1} << 40, kCopyChunkTarget / 247 * 247},
                           {1, std::int64_t{1} << 40, kCopyChunkTarget},
                           {65535, std::int64_t{1} << 40, kCopyChunkTarget / 65535 * 65535},
                           {247, 1000, 1000},
                           {247, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(copyBufferSize(c.recordLength, c.dataSize), c.expected) << c.recordLength << " " << c.dataSize;
    // Whatever the target is set to, the longest record must not push the buffer beyond 16 MiB.
    EXPECT_LE(copyBufferSize(65535, std::int64_t{1} << 40), std::size_t{16} << 20);
}

}  // namespace
}  // namespace dbf2ext
