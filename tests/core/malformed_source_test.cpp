/*
 * Feeds damaged or odd DBF images to the converter and pins down which it refuses and which it
 * completes, and with what output. A TDbfImage builds the bytes, TCheckedRun::run converts them
 * and returns an outcome with the failure text, warnings and progress, and the run object then
 * holds the data file, the script and whether the source stayed as it was. A test reuses one run
 * object for many inputs, so its checks belong right after the run they are about. Where a run
 * completes, the data is the image's data area without a final 0x1A, with text changed only when a
 * recode mode is passed.
 */
#include <gtest/gtest.h>

#include <string>

#include "checked_run.h"
#include "dbf_image.h"
#include "messages.h"
#include "plan/table_columns.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// Both records take 1 + 4 + 2 = 7 bytes: a deletion byte, NAME and AGE. The second one is deleted,
// so its first byte is '*' and not a space.
const TDbfImage kTwoFields =
    TDbfImage({{"NAME", 'C', 4}, {"AGE", 'N', 2}}).record({"\xC8\xE2\xE0\xED", "42"}).record({"Olga", "07"}, true);

TEST(MalformedSource, EveryCutBeforeTheTerminatorIsRefusedWithoutOutput)
{
    // Header 0..31, descriptors 32..95, terminator at 96: every shorter file, from empty to one
    // ending inside a descriptor or just before the terminator.
    const std::string whole = kTwoFields.bytes();
    // Guards the arithmetic of the loop: if the image were laid out otherwise, the cuts would no
    // longer stop just before the terminator.
    ASSERT_EQ(whole[96], '\x0D');
    test::TCheckedRun run;
    // The bound is inclusive because substr(0, 96) holds bytes 0 to 95, still without the
    // terminator at 96.
    for (std::size_t cut = 0; cut <= 96; ++cut) {
        SCOPED_TRACE(cut);
        const test::TRunOutcome outcome = run.run(whole.substr(0, cut));
        EXPECT_TRUE(outcome.refusedWith(messages::kNotDbf));
        EXPECT_FALSE(run.hasData());
        EXPECT_FALSE(run.hasScript());
        // The refusal has to come before any copying, so progress has not moved.
        EXPECT_EQ(outcome.progress.position, 0);
        EXPECT_TRUE(run.sourceUnchanged);
    }
    // One byte more than the longest refused cut: the terminator is now in the file and no record
    // follows it.
    const test::TRunOutcome outcome = run.run(whole.substr(0, 97));
    EXPECT_TRUE(outcome.completed()) << "a file ending right after its terminator has an empty data area";
    EXPECT_EQ(run.data(), "");
    // The numeric field is declared as text of its stored width, and the script is complete even
    // without records.
    EXPECT_NE(run.script().find("AGE char(2)"), std::string::npos);
    EXPECT_TRUE(run.sourceUnchanged);
}

// The area is 14 + 19 = 33 bytes, or 34 with the end marker, and neither is a multiple of 7. So
// the short lengths are refused here and do not give way to the fields' length as in the next
// test.
TEST(MalformedSource, RecordLengthBeyondTheFieldsIsDeclaredByAFillerAndBelowThemIsRefused)
{
    // The fields take 1 + 4 + 2 = 7 bytes a record; the header says otherwise.
    const std::string area = kTwoFields.records() + "tail of 19 bytes...";
    test::TCheckedRun run;
    // 1, 4 and 6 fall short of the fields' 7 bytes, 8 and 13 exceed them, and 65535 is the most a
    // 16-bit record length can hold.
    for (const int recordLength : {1, 4, 6, 8, 13, 65535}) {
        for (std::int32_t recordsPerBlock : {1, 2, 1000}) {
            SCOPED_TRACE(std::to_string(recordLength) + " x " + std::to_string(recordsPerBlock));
            const auto image = TDbfImage({{"NAME", 'C', 4}, {"AGE", 'N', 2}})
                                   .recordLength(static_cast<std::uint16_t>(recordLength))
                                   .rawData(area);
            const test::TRunOutcome outcome = run.run(image.bytes(), recordsPerBlock);
            EXPECT_TRUE(run.sourceUnchanged);
            if (recordLength < 7) {
                EXPECT_TRUE(outcome.refusedWith(messages::kRecordShorterThanFields)) << outcome.failureText;
                EXPECT_FALSE(run.hasData());
                EXPECT_FALSE(run.hasScript());
                continue;
            }
            // An ASSERT that fails leaves the whole test, not just this pair of values, so the
            // later pairs are not run.
            ASSERT_TRUE(outcome.completed()) << outcome.failureText;
            EXPECT_EQ(run.data(), area);
            // Rounds up to columns of at most 32767 bytes: length 8 leaves 1 byte and one filler,
            // 65535 leaves 65528 and needs two, of 32767 and 32761.
            const std::int64_t fillers = (recordLength - 7 + 32766) / 32767;
            EXPECT_NE(run.script().find("filler char(" + std::to_string(std::min(recordLength - 7, 32767))
                                        + ") character set OCTETS"),
                      std::string::npos)
                << run.script();
            // The first filler has no number and the second would be filler_2, so this looks for
            // the one after the last expected: filler_2 when one is enough, filler_3 for length
            // 65535.
            EXPECT_EQ(run.script().find("filler_" + std::to_string(fillers + 1)), std::string::npos);
            const std::int64_t blockBytes = std::int64_t{recordLength} * recordsPerBlock;
            // The one more byte is the end marker, which is read and counted though it does not
            // reach the data file.
            const auto areaBytes = static_cast<std::int64_t>(area.size() + 1);
            // Rounds up, as the last block may be partly filled: 34 bytes at length 8 make 5
            // blocks of one record or 3 blocks of two.
            const std::int64_t blocks = (areaBytes + blockBytes - 1) / blockBytes;
            // A vector of one element: the maximum is announced once, and the steps then reach
            // exactly that number.
            EXPECT_EQ(outcome.progress.maximums, std::vector<std::int64_t>{blocks});
            EXPECT_EQ(outcome.progress.steps, blocks);
        }
    }
}

// The header's length is set aside when the area, less one end marker, is one or more whole 7-byte
// records. The run then completes with a warning; otherwise it is refused as in the test above.
TEST(MalformedSource, ARecordLengthTooShortGivesWayToTheFieldsOnlyWhenTheRecordsAreWholeRecordsOfThem)
{
    // The fields take 1 + 4 + 2 = 7 bytes; the header says fewer, as a writer that forgot the deletion byte does.
    const std::string twoRecords = " Ivan42*Olga07";
    struct TCase {
        const char* what;
        std::uint16_t recordLength;
        std::string area;
        // Whether the image adds a 0x1A after the area. A 0x1A written in the area itself comes on
        // top of it.
        bool marker;
        // Whether the fields' length is expected to win over the header's.
        bool trusted;
    };
    // Areas of 14 and 7 bytes pass, with the marker or without. Refused are 15 bytes, 14 followed
    // by two 0x1A, 12, none and 4.
    const TCase cases[] = {
        {"one short, two records and the marker", 6, twoRecords, true, true},
        {"one short, two records without the marker", 6, twoRecords, false, true},
        {"two short, two records", 5, twoRecords, true, true},
        {"one short, one record", 6, " Anna11", true, true},
        {"one short, a byte after the records that is no marker", 6, twoRecords + "x", false, false},
        {"one short, the marker and one more byte", 6, twoRecords + "\x1A", true, false},
        {"one short, records of the header's length", 6, " Ivan4 Olga0", true, false},
        {"one short, no records", 6, "", true, false},
        {"one short, half a record", 6, " Iva", false, false},
    };
    test::TCheckedRun run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto image = TDbfImage({{"NAME", 'C', 4}, {"AGE", 'N', 2}})
                               .recordLength(c.recordLength)
                               .endOfFileMarker(c.marker)
                               .rawData(c.area);
        // One record a block makes the number of steps depend on the record length in use.
        const test::TRunOutcome outcome = run.run(image.bytes(), 1);
        EXPECT_TRUE(run.sourceUnchanged);
        if (!c.trusted) {
            EXPECT_TRUE(outcome.refusedWith(messages::kRecordShorterThanFields)) << outcome.failureText;
            // Completed cases come earlier in the table, so this also needs run() to leave nothing
            // behind from the run before.
            EXPECT_FALSE(run.hasData());
            continue;
        }
        ASSERT_TRUE(outcome.completed()) << outcome.failureText;
        EXPECT_EQ(run.data(), c.area);
        // Read as 7 bytes, a record has no bytes beyond its fields, so there is nothing for a
        // filler to declare.
        EXPECT_EQ(run.script().find("filler"), std::string::npos) << run.script();
        // The copy counts the final marker into its last block, as for any table.
        EXPECT_EQ(outcome.progress.steps, static_cast<std::int64_t>((c.area.size() + (c.marker ? 1 : 0) + 6) / 7))
            << "one block a record of the fields";
        // Must stop the test on failure, because the next check indexes the first warning.
        ASSERT_EQ(outcome.messages.warnings.size(), 1u);
        // In the text, 1 is the deletion byte and 6 the widths 4 + 2.
        EXPECT_EQ(outcome.messages.warnings[0],
                  "the header's record length " + std::to_string(c.recordLength)
                      + " is shorter than the fields' 1 + 6 = 7, but the data area holds whole records of 7 bytes: "
                        "they are read as the fields say");
    }
}

// Only the character field is recoded: C2 C3 and C6 C7 lie in the numeric field and come out
// unchanged, while C0 C1 becomes 80 81.
TEST(MalformedSource, RecodingFollowsTheRecordLengthAsTheStride)
{
    struct TCase {
        const char* what;
        std::uint16_t recordLength;
        std::string area;
        std::string expected;
    };
    // The character field sits at bytes 1 and 2 of every stride, whatever the fields add up to.
    const TCase cases[] = {{"fields shorter than the record", 5, " \xC0\xC1\xC2\xC3*\xC4\xC5\xC6\xC7",
                            " \x80\x81\xC2\xC3*\x84\x85\xC6\xC7"},
                           {"a last record cut short", 5, " \xC0\xC1\xC2\xC3 \xC4", " \x80\x81\xC2\xC3 \x84"}};
    test::TCheckedRun run;
    for (const auto& c : cases) {
        // One record a block starts each stride in a new block, and 1000 puts them all in one; the
        // bytes must come out the same.
        for (std::int32_t recordsPerBlock : {1, 1000}) {
            SCOPED_TRACE(std::string(c.what) + " x " + std::to_string(recordsPerBlock));
            const auto image =
                TDbfImage({{"NAME", 'C', 2}, {"AGE", 'N', 2}}).recordLength(c.recordLength).rawData(c.area);
            ASSERT_TRUE(run.run(image.bytes(), recordsPerBlock, TRecodeMode::ansiToOem).completed());
            EXPECT_EQ(run.data(), c.expected);
            EXPECT_TRUE(run.sourceUnchanged);
        }
    }
}

// A partial record is copied as it stands, and a final 0x1A is dropped even where it would
// complete the 7 bytes. The literals are split after \xED because the hex escape would otherwise
// take in the digit 4.
TEST(MalformedSource, DataAreasShorterThanOneRecord)
{
    // Records of 1 + 4 + 2 = 7 bytes.
    const std::pair<std::string, std::string> cases[] = {{" ", " "},  // one byte that is not the marker stays
                                                         {" \xC8\xE2\xE0\xED"
                                                          "4",
                                                          " \xC8\xE2\xE0\xED"
                                                          "4"},  // record length - 1
                                                         {" \xC8\xE2\xE0\xED"
                                                          "4\x1A",
                                                          " \xC8\xE2\xE0\xED"
                                                          "4"},
                                                         {" \xC8\xE2\xE0\xED"
                                                          "42 Ol",
                                                          " \xC8\xE2\xE0\xED"
                                                          "42 Ol"}};
    test::TCheckedRun run;
    for (const auto& [area, expected] : cases) {
        for (std::int32_t recordsPerBlock : {1, 1000}) {
            SCOPED_TRACE(area + " x " + std::to_string(recordsPerBlock));
            // No marker is added, so the area ends exactly where the case says; the third case
            // brings its own.
            const auto image = TDbfImage({{"NAME", 'C', 4}, {"AGE", 'N', 2}}).endOfFileMarker(false).rawData(area);
            const test::TRunOutcome outcome = run.run(image.bytes(), recordsPerBlock);
            ASSERT_TRUE(outcome.completed());
            EXPECT_EQ(run.data(), expected);
            // Only the 10-byte area outgrows one record: one record a block gives blocks of 7 and
            // 3 bytes. The 7-byte area, marker included, still fits in one.
            EXPECT_EQ(outcome.progress.steps, area.size() > 7 && recordsPerBlock == 1 ? 2 : 1);
            EXPECT_TRUE(run.sourceUnchanged);
        }
    }
    // The deletion byte and three of NAME's four bytes.
    const auto image = TDbfImage({{"NAME", 'C', 4}, {"AGE", 'N', 2}}).endOfFileMarker(false).rawData(" \xC8\xE2\xE0");
    ASSERT_TRUE(run.run(image.bytes(), 1, TRecodeMode::ansiToOem).completed());
    EXPECT_EQ(run.data(), " \x88\xA2\xA0") << "a record cut short is recoded up to its end";
}

// The bytes Firebird takes in an unquoted name, after its first letter.
bool isIdentifierByte(unsigned byte)
{
    // ASCII ranges only, so no byte from 0x80 on counts, whatever the locale.
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_'
        || byte == '$';
}

// The stricter rule for the first byte: digits, '_' and '$' may only come after it.
bool isLetter(unsigned byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// With names kept as stored, one that is unfit for the script cannot be mended, so the table is
// refused. The test after this one runs the same names under the default rule, where no table is
// refused.
TEST(MalformedSource, FieldNamesWithEveryByteValueKeptAsStored)
{
    test::TCheckedRun run;
    run.scriptOptions.names = TNameRule::keep;
    // The counter is wider than a byte, since an unsigned char would never reach 256 and the loop
    // would not end.
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char c = static_cast<char>(byte);

        // Inside the name: a zero ends it, anything else must be fit for an unquoted name.
        const std::string inner = std::string("A") + c + "B";
        // The byte was appended as a char, so a zero stays inside the string and reaches the
        // descriptor. A 0x0D in this place is just a bad name, as it ends the descriptors only at
        // the start of one.
        const auto image = TDbfImage({{inner, 'C', 2}}).record({"xy"});
        test::TRunOutcome outcome = run.run(image.bytes());
        if (byte == 0 || isIdentifierByte(byte)) {
            ASSERT_TRUE(outcome.completed());
            const std::string name = byte == 0 ? "A" : inner;
            // The line break and indent before the name and the bracket after the type pin the
            // whole column line, so a longer name that merely contains this one does not match.
            EXPECT_NE(run.script().find("\r\n       " + name + " char(2) character set NONE);\r\n"), std::string::npos);
            EXPECT_EQ(run.data(), image.records());
        } else {
            EXPECT_TRUE(outcome.refusedWith(messages::kBadFieldName));
            EXPECT_FALSE(run.hasData());
            EXPECT_FALSE(run.hasScript());
        }
        EXPECT_TRUE(run.sourceUnchanged);

        // First in the name: 0x0D is the terminator, the header length still finds the records, and a filler
        // declares the field's bytes.
        const std::string leading = std::string(1, c) + "B";
        const auto leadingImage = TDbfImage({{leading, 'C', 2}}).record({"xy"});
        outcome = run.run(leadingImage.bytes());
        if (byte == 0x0D) {
            ASSERT_TRUE(outcome.completed());
            EXPECT_EQ(run.data(), leadingImage.records());
            // The record is 3 bytes long, and without the deletion byte 2 are left for the filler.
            EXPECT_NE(run.script().find("\r\n       filler char(2) character set OCTETS);\r\n"), std::string::npos);
        } else if (isLetter(byte)) {
            EXPECT_TRUE(outcome.completed());
            EXPECT_NE(run.script().find("\r\n       " + leading + " char(2) character set NONE);\r\n"),
                      std::string::npos);
        } else {
            // A leading zero comes here too, as it leaves the name empty, and so do the digits,
            // '_' and '$' that are accepted further inside.
            EXPECT_TRUE(outcome.refusedWith(messages::kBadFieldName)) << "an unquoted name starts with a letter";
        }
        EXPECT_TRUE(run.sourceUnchanged);
    }
}

// The column line of a one-field script, or "" when there is none.
std::string columnName(const std::string& script)
{
    const std::string indent = "\r\n       ";
    // Searches from the end because the field's column is the last indented line of the script. If
    // there is none, start is npos, the next find gives npos as well, and the result is "".
    const std::size_t start = script.rfind(indent);
    const std::size_t end = script.find(" char(2)", start);
    return start == std::string::npos || end == std::string::npos
        ? ""
        : script.substr(start + indent.size(), end - start - indent.size());
}

// Under the default name rule every table must convert: bytes that do not fit are replaced, and
// the data is copied the same whatever the name.
TEST(MalformedSource, FieldNamesWithEveryByteValueBecomeLegalColumns)
{
    test::TCheckedRun run;
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char c = static_cast<char>(byte);
        const std::string inner = std::string("A") + c + "B";
        const auto image = TDbfImage({{inner, 'C', 2}}).record({"xy"});
        ASSERT_TRUE(run.run(image.bytes()).completed());
        EXPECT_EQ(run.data(), image.records());
        const std::string name = columnName(run.script());
        // A zero ends the name and other unfit ASCII bytes become '_', so "A#B" gives A_B. A byte
        // from 0x80 on may turn into up to four characters, hence the lengths 2 to 6.
        if (byte == 0)
            EXPECT_EQ(name, "A");
        else if (isIdentifierByte(byte))
            EXPECT_EQ(name, inner);
        else if (byte < 0x80)
            EXPECT_EQ(name, "A_B");
        else
            EXPECT_TRUE(name.starts_with("A") && name.ends_with("B") && name.size() >= 2 && name.size() <= 6) << name;
        // Covers the high bytes above all, for which no exact name is expected. The cast keeps a
        // negative char from widening to a huge unsigned value.
        for (const char n : name) EXPECT_TRUE(isIdentifierByte(static_cast<unsigned char>(n))) << name;

        const std::string leading = std::string(1, c) + "B";
        const auto leadingImage = TDbfImage({{leading, 'C', 2}}).record({"xy"});
        ASSERT_TRUE(run.run(leadingImage.bytes()).completed());
        EXPECT_EQ(run.data(), leadingImage.records());
        const std::string leadingName = columnName(run.script());
        // The order matters: 0x0D and zero are below 0x80 too and must be taken before that
        // branch. A name that would not start with a letter gets an F in front: "7B" gives F7B,
        // and "#B" becomes _B and then F_B. An empty name becomes FIELD1.
        if (byte == 0x0D)
            EXPECT_EQ(leadingName, "filler") << "0x0D is the terminator";
        else if (byte == 0)
            EXPECT_EQ(leadingName, "FIELD1");
        else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            EXPECT_EQ(leadingName, leading);
        else if (isIdentifierByte(byte))
            EXPECT_EQ(leadingName, "F" + leading);
        else if (byte < 0x80)
            EXPECT_EQ(leadingName, "F_B");
        else
            EXPECT_TRUE(leadingName.ends_with("B")) << leadingName;
        EXPECT_TRUE(run.sourceUnchanged);
    }
}

}  // namespace
}  // namespace dbf2ext
