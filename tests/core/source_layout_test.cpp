#include "source/source_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "dbf_image.h"
#include "files/binary_file.h"
#include "messages.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;
using test::TTempDir;

struct TLayout {
    TDbfHeader header;
    std::optional<std::int64_t> terminatorEnd;
    TDbfFieldList fields;
};

TLayout layoutOf(const std::string& bytes)
{
    TTempDir dir;
    test::writeFile(dir.file("s.dbf"), bytes);
    TBinaryFile source = TBinaryFile::openRead(dir.file("s.dbf"));
    TLayout layout;
    layout.header = readSourceHeader(source);
    layout.terminatorEnd = readFieldDescriptors(source, layout.header, source.size(), layout.fields);
    return layout;
}

TEST(SourceLayout, ReadsHeaderAndDescriptorsInFileOrder)
{
    const auto image = TDbfImage({{"NAME", 'C', 10}, {"SUM", 'N', 8}, {"BORN", 'D', 8}, {"OK", 'L', 1}})
                           .record({"Ivan", "12.50", "20240131", "T"});
    const TLayout layout = layoutOf(image.bytes());
    EXPECT_EQ(layout.header.version(), 3);
    EXPECT_EQ(layout.header.recordLength(), 28);
    EXPECT_EQ(layout.header.bytesRead, 32u);
    ASSERT_EQ(layout.terminatorEnd, 32 + 32 * 4 + 1);
    ASSERT_EQ(layout.fields.size(), 4u);
    EXPECT_EQ(layout.fields[0].name(), "NAME");
    EXPECT_EQ(layout.fields[1].fieldType(), 'N');
    EXPECT_EQ(layout.fields[1].length(), 8);
    EXPECT_EQ(layout.fields[3].name(), "OK");
    EXPECT_EQ(layout.fields[3].length(), 1);
}

TEST(SourceLayout, NoFieldsGivesAnEmptyListAndOffset33)
{
    const TLayout layout = layoutOf(TDbfImage({}).bytes());
    EXPECT_TRUE(layout.fields.empty());
    EXPECT_EQ(layout.terminatorEnd, 33);
}

TEST(SourceLayout, TerminatorInAShortLastStepEndsTheList)
{
    const std::string bytes = TDbfImage({{"A", 'C', 2}}).record({"xy"}).bytes();
    ASSERT_LT(bytes.size() - 64, 32u);
    const TLayout layout = layoutOf(bytes);
    EXPECT_EQ(layout.fields.size(), 1u);
    EXPECT_EQ(layout.terminatorEnd, 65);
}

TEST(SourceLayout, ElevenCharacterNameWithoutZeroIsReadWhole)
{
    const TLayout layout = layoutOf(TDbfImage({{"ABCDEFGHIJK", 'C', 1}}).bytes());
    ASSERT_EQ(layout.fields.size(), 1u);
    EXPECT_EQ(layout.fields[0].name(), "ABCDEFGHIJK");
}

TEST(SourceLayout, FilesEndingBeforeTheTerminatorAreReported)
{
    const std::string whole = TDbfImage({{"A", 'C', 2}, {"B", 'C', 3}}).bytes();
    // Cut right after the header, inside the first and second descriptor, and just before the terminator.
    for (std::size_t cut : {32u, 40u, 64u, 90u, 96u}) {
        const TLayout layout = layoutOf(whole.substr(0, cut));
        EXPECT_FALSE(layout.terminatorEnd.has_value()) << cut;
        EXPECT_LE(layout.fields.size(), 2u);
    }
}

TEST(SourceLayout, ShortFileGivesAShortHeader)
{
    EXPECT_EQ(layoutOf("").header.bytesRead, 0u);
    EXPECT_EQ(layoutOf(std::string(31, '\x03')).header.bytesRead, 31u);
}

TEST(SourceLayout, DataOffsetTrustsTheHeaderLengthOnlyWithinBounds)
{
    struct TCase {
        std::uint16_t headerLength;
        std::int64_t terminatorEnd;
        std::int64_t fileSize;
        std::int64_t expected;
    };
    const TCase cases[] = {{97, 97, 200, 97},    // the usual agreement
                           {98, 97, 200, 98},    // one byte of padding after the terminator
                           {96, 97, 200, 97},    // pointing inside the descriptors
                           {0, 97, 200, 97},     // not filled in
                           {201, 97, 200, 97},   // past the end of the file
                           {200, 97, 200, 200},  // exactly at the end: an empty data area
                           {65535, 33, 40, 33}};
    for (const auto& c : cases) {
        TDbfHeader header;
        header.bytes[8] = std::byte(c.headerLength & 0xFF);
        header.bytes[9] = std::byte(c.headerLength >> 8);
        EXPECT_EQ(dataOffsetOf(header, c.terminatorEnd, c.fileSize), c.expected) << c.headerLength;
    }
}

TEST(SourceLayout, FileShorterThanItsDescriptorsIsAReadBeyondItsEnd)
{
    // A file that shrank after its descriptors were read, or a procfs file that reports a size of 0.
    for (std::int64_t fileSize : {0, 1, 96}) {
        try {
            dataOffsetOf(TDbfHeader{}, 97, fileSize);
            ADD_FAILURE() << "expected a failure for size " << fileSize;
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.code(), 100) << fileSize;
        }
    }
    EXPECT_EQ(dataOffsetOf(TDbfHeader{}, 97, 97), 97) << "a file ending at its terminator is whole";
}

TEST(SourceLayout, LayoutDescribesWhatTheSourceHolds)
{
    // The header declares five records, the data area holds two and a half; byte 29 names 866.
    auto image = TDbfImage({{"NAME", 'C', 4}, {"QTY", 'N', 3}}).languageDriver(0x65);
    image.record({"Ivan", "12"}).record({"Olga", "7"}).rawData("half");
    std::string bytes = image.bytes();
    bytes[4] = 5;
    TTempDir dir;
    test::writeFile(dir.file("s.dbf"), bytes);

    const TSourceLayout layout = readSourceLayout(dir.file("s.dbf"));
    ASSERT_EQ(layout.refusal, nullptr);
    EXPECT_EQ(layout.header.recordCount(), 5u);
    EXPECT_EQ(layout.header.languageDriver(), 0x65);
    EXPECT_EQ(layout.fields.size(), 2u);
    EXPECT_EQ(layout.dataOffset, 32 + 2 * 32 + 1);
    EXPECT_EQ(layout.fileSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(layout.recordsHeld(), 2) << "8 + 8 + 4 bytes and the marker hold two whole records";
}

TEST(SourceLayout, LayoutOfAFileThatIsNoTableCarriesTheRunsRefusal)
{
    const struct {
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {TDbfImage({}).version(4).bytes(), messages::kUnsupportedDbf},
        {TDbfImage({}).version(0x8C).bytes(), messages::kUnsupportedDbf},
        {TDbfImage({}).version(0x05).bytes(), messages::kNotDbf},
        {std::string(20, '\x03'), messages::kNotDbf},
        {TDbfImage({{"A", 'C', 1}}).bytes().substr(0, 50), messages::kNotDbf},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        test::writeFile(dir.file("s.dbf"), c.bytes);
        const TSourceLayout layout = readSourceLayout(dir.file("s.dbf"));
        ASSERT_NE(layout.refusal, nullptr) << c.bytes.size();
        EXPECT_STREQ(layout.refusal, c.refusal) << c.bytes.size();
    }
}

TEST(SourceLayout, WhereTheDescriptorsEndAndTheRecordsStart)
{
    // Fields of 2, 3 and 4 bytes; records of 1 + 2 + 3 (+ 4) bytes. Every case names the number of fields,
    // the byte after the descriptors, the header-length field (0 for the usual one), the bytes between
    // that byte and the records, and what a reader must find: the descriptors and the records' offset.
    struct TCase {
        const char* what;
        std::size_t fieldCount;
        char terminator;
        std::uint16_t headerLength;
        std::string padding;
        std::size_t fields;  // 0 for a refused source
        std::int64_t dataOffset;
        // Whether the last record holds 0x0D where a descriptor could start (byte 128, with two fields).
        bool carriageReturns = false;
    };
    const TCase cases[] = {
        {"the usual header", 2, '\x0D', 0, "", 2, 97},
        {"a header length that declares a byte of padding", 2, '\x0D', 98, std::string(1, '\0'), 2, 98},
        {"a header length at the terminator itself", 2, '\x0D', 96, "", 2, 97},
        {"a header length inside the descriptors", 2, '\x0D', 65, "", 2, 97},
        {"a header length that counts one descriptor of three", 3, '\x0D', 65, "", 3, 129},
        {"a header length that counts two descriptors of three", 3, '\x0D', 96, "", 3, 129},
        {"a header length of 0", 2, '\x0D', 0xFFFF, "", 2, 97},
        {"a header length past the end of the file", 2, '\x0D', 60000, "", 2, 97},
        {"descriptors ended by 0x0A", 2, '\x0A', 97, "", 2, 97},
        {"descriptors ended by 0x0A and records holding 0x0D", 2, '\x0A', 97, "", 2, 97, true},
        {"a header length at the terminator and records holding 0x0D", 2, '\x0D', 96, "", 2, 97, true},
        {"descriptors ended by 0x00", 2, '\x00', 97, "", 2, 97},
        {"descriptors ended by a space", 2, ' ', 97, "", 2, 97},
        {"descriptors ended by 0x0A and padded to a header length no multiple of 32", 2, '\x0A', 117,
         std::string(20, '\0'), 2, 117},
        {"descriptors ended by 0x0A and a header length of 0", 2, '\x0A', 0xFFFF, "", 0, 0},
        {"descriptors ended by 0x0A and a header length inside them", 2, '\x0A', 64, "", 0, 0},
        {"descriptors ended by 0x0A and a header length past the end of the file", 2, '\x0A', 60000, "", 0, 0},
    };
    const std::vector<test::TFieldSpec> specs{{"A", 'C', 2}, {"B", 'C', 3}, {"C", 'C', 4}};
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDbfImage image(std::vector(specs.begin(), specs.begin() + static_cast<std::ptrdiff_t>(c.fieldCount)));
        image.padding(c.padding);
        for (int i = 0; i < 5; ++i) image.record({"xy", "abc", "defg"});
        if (c.carriageReturns)
            image.record({"\r\r", "\r\r\r", "\r\r\r\r"});
        else
            image.record({"xy", "abc", "defg"});
        if (c.headerLength == 0xFFFF)
            image.headerLength(0);
        else if (c.headerLength != 0)
            image.headerLength(c.headerLength);
        std::string bytes = image.bytes();
        bytes[32 + 32 * c.fieldCount] = c.terminator;
        test::writeFile(dir.file("s.dbf"), bytes);
        const TSourceLayout layout = readSourceLayout(dir.file("s.dbf"));
        if (c.fields == 0) {
            EXPECT_STREQ(layout.refusal, messages::kNotDbf);
            continue;
        }
        ASSERT_EQ(layout.refusal, nullptr);
        ASSERT_EQ(layout.fields.size(), c.fields);
        EXPECT_EQ(layout.fields.back().name(), std::string(1, static_cast<char>('A' + c.fields - 1)));
        EXPECT_EQ(layout.dataOffset, c.dataOffset);
        EXPECT_EQ(layout.recordsHeld(), 6);
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(layout.dataOffset)), image.records() + '\x1A')
            << "the records start where the data area does";
    }

    // A file that ends inside its descriptors is refused, whatever its header length says.
    const std::string good = TDbfImage({{"A", 'C', 2}, {"B", 'C', 3}}).record({"xy", "abc"}).bytes();
    for (const std::size_t cut : {40u, 64u, 90u}) {
        test::writeFile(dir.file("s.dbf"), good.substr(0, cut));
        EXPECT_STREQ(readSourceLayout(dir.file("s.dbf")).refusal, messages::kNotDbf) << cut;
    }
}

TEST(SourceLayout, LookAlikeStepsPastTheHeaderLengthWithoutATerminatorAreNoDescriptors)
{
    // Two fields, the header length 97 and no terminator: the step at byte 96 looks like a third descriptor
    // (a letter as name and type, a length of 0 that fits the record), the next runs past the end of the
    // file. No terminator follows, so the fields are the two the header length holds and the records start
    // at 97, as GDAL reads these bytes.
    const TDbfImage image = TDbfImage({{"A", 'C', 2}, {"B", 'C', 3}})
                                .record({"xy", "abc"})
                                .record({"de", "fgh"})
                                .record({"ij", "klm"})
                                .record({"no", "pqr"})
                                .record({"st", "uvw"})
                                .record({"yz", "ABC"});
    std::string bytes = image.bytes();
    ASSERT_EQ(bytes.size(), 97u + 6 * 6 + 1);
    std::string lookAlike(32, '\0');
    lookAlike[0] = 'C';
    lookAlike[11] = 'C';
    bytes.replace(96, 32, lookAlike);
    TTempDir dir;
    test::writeFile(dir.file("s.dbf"), bytes);
    const TSourceLayout layout = readSourceLayout(dir.file("s.dbf"));
    ASSERT_EQ(layout.refusal, nullptr);
    ASSERT_EQ(layout.fields.size(), 2u);
    EXPECT_EQ(layout.fields[0].name(), "A");
    EXPECT_EQ(layout.fields[1].name(), "B");
    EXPECT_EQ(layout.dataOffset, 97);
    EXPECT_EQ(layout.recordsHeld(), 6);
}

TEST(SourceLayout, DescriptorsNeverReachPastTheLargestHeaderLength)
{
    // 70,000 bytes of descriptors and no terminator, then data; the header length says nothing useful.
    std::string bytes = TDbfImage({}).headerLength(0).bytes().substr(0, 32);
    std::string descriptor(32, '\0');
    descriptor.replace(0, 4, "NAME");
    descriptor[11] = 'C';
    descriptor[16] = 1;
    while (bytes.size() < 32 + 70000) bytes += descriptor;
    bytes += std::string(100, 'x');
    TTempDir dir;
    test::writeFile(dir.file("s.dbf"), bytes);
    TBinaryFile source = TBinaryFile::openRead(dir.file("s.dbf"));
    const TDbfHeader header = readSourceHeader(source);
    TDbfFieldList fields;
    EXPECT_FALSE(readFieldDescriptors(source, header, source.size(), fields).has_value());
    EXPECT_EQ(fields.size(), 2046u) << "no descriptor after the last place a terminator fits before byte 65535";
    EXPECT_STREQ(readSourceLayout(dir.file("s.dbf")).refusal, messages::kNotDbf);

    // The last step that can still hold the terminator: descriptors up to byte 65504, 0x0D there.
    std::string longest = bytes.substr(0, 32 + 32 * 2046);
    longest += '\x0D';
    longest += "abc";
    test::writeFile(dir.file("s.dbf"), longest);
    const TSourceLayout layout = readSourceLayout(dir.file("s.dbf"));
    ASSERT_EQ(layout.refusal, nullptr);
    EXPECT_EQ(layout.fields.size(), 2046u);
    EXPECT_EQ(layout.dataOffset, 65505);
}

TEST(SourceLayout, SparseFileOfFiveGibibytesIsRefusedAtOnce)
{
    // Zeros from byte 32 on: descriptors that never end. Reading must stop at the bound, not at the end:
    // the marker at 1 MiB, far past any header, must still lie ahead of the reader.
    TTempDir dir;
    const std::string marker(32, 'X');
    test::writeFile(dir.file("s.dbf"),
                    TDbfImage({}).headerLength(0).bytes().substr(0, 32) + std::string((std::size_t{1} << 20) - 32, '\0')
                        + marker);
    std::filesystem::resize_file(dir.file("s.dbf"), std::uintmax_t{5} << 30);
    TBinaryFile source = TBinaryFile::openRead(dir.file("s.dbf"));
    const TSourceLayout layout = readSourceLayout(source);
    EXPECT_STREQ(layout.refusal, messages::kNotDbf);
    std::string ahead(std::size_t{2} << 20, '\0');
    ahead.resize(source.read(std::as_writable_bytes(std::span(ahead))));
    EXPECT_NE(ahead.find(marker), std::string::npos) << "the reader went past the 64 KiB a header can take";
}

}  // namespace
}  // namespace dbf2ext
