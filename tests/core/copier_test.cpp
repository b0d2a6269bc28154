#include "copier.h"

#include <gtest/gtest.h>

#include <vector>

#include "dbf_image.h"
#include "fake_sinks.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TTempDir;

struct TCopyResult {
    std::string written;
    std::int64_t steps;
};

TCopyResult copy(const std::string& dataArea, std::size_t blockBytes, TRecodeMode mode = TRecodeMode::none,
                 const TDbfFieldList& fields = {}, std::uint16_t recordLength = 9)
{
    TTempDir dir;
    test::writeFile(dir.file("area"), dataArea);
    TBinaryFile source = TBinaryFile::openRead(dir.file("area"));
    TBinaryFile dataFile = TBinaryFile::create(dir.file("out.dat"));
    std::vector<std::byte> buffer(blockBytes);
    test::TRecordingProgress progress;
    copyDataArea(source, static_cast<std::int64_t>(dataArea.size()), buffer, dataFile, fields, recordLength, mode,
                 progress);
    dataFile.close();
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
        EXPECT_EQ(result.steps, static_cast<std::int64_t>(18 / blockBytes));
    }
}

TEST(Copier, EmptyDataAreaWritesNothingAndTakesNoStep)
{
    const TCopyResult result = copy("", 0);
    EXPECT_EQ(result.written, "");
    EXPECT_EQ(result.steps, 0);
}

TEST(Copier, RecodesEachBlockFromARecordBoundary)
{
    const TDbfFieldList fields{[] {
        TDbfField f;
        f.bytes[0] = std::byte{'C'};
        f.bytes[11] = std::byte{'C'};
        f.bytes[16] = std::byte{2};
        return f;
    }()};
    const std::string area = std::string(" \xC0\xC1") + "*\xEE\xEF" + " \xF0\xFF" + "\x1A";
    const std::string expected = std::string(" \x80\x81") + "*\xAE\xAF" + " \xE0\xEF";
    for (std::size_t blockBytes : {3u, 6u, 10u}) {
        EXPECT_EQ(copy(area, blockBytes, TRecodeMode::ansiToOem, fields, 3).written, expected) << blockBytes;
    }
}

TEST(Copier, ASourceThatEndsEarlyFailsInsteadOfWaiting)
{
    TTempDir dir;
    test::writeFile(dir.file("area"), "0123456789");
    TBinaryFile source = TBinaryFile::openRead(dir.file("area"));
    TBinaryFile dataFile = TBinaryFile::create(dir.file("out.dat"));
    std::vector<std::byte> buffer(4);
    test::TRecordingProgress progress;
    try {
        copyDataArea(source, 20, buffer, dataFile, {}, 4, TRecodeMode::none, progress);
        FAIL() << "expected a failure";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.code(), 100);
    }
}

}  // namespace
}  // namespace dbf2ext
