/*
 * Checks the recoding of character data between the ANSI and OEM code pages at four levels: the
 * table of byte pairs, recodeBlock() on one block, the kernels that do the substitution, and
 * TRecoder on pieces of a data area. RecodeTable is indexed by mode, and an entry of 0 means that
 * the byte stays. The kernels are compared with a plain lookup written out in the test, and
 * TRecoder with test::referenceDataFile(), so faster code has to give the same bytes as simple
 * code.
 */
#include "mydbf.h"

#include <gtest/gtest.h>

#include <string>

#include "dbf_field.h"
#include "dbf_image.h"
#include "recode_kernels.h"
#include "reference_copy.h"

namespace dbf2ext {
namespace {

// The string is taken by value because recodeBlock() works in place; the caller's original stays
// as it was for the next call.
std::string recoded(std::string bytes, const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode)
{
    recodeBlock(std::as_writable_bytes(std::span(bytes)), fields, recordLength, mode);
    return bytes;
}

int nonZeroEntries(const TRecodeRow& row)
{
    int count = 0;
    for (auto entry : row) count += entry != 0;
    return count;
}

TEST(RecodeTable, RowsHoldTheListedPairs)
{
    struct TCase {
        std::size_t row;
        unsigned from;
        unsigned to;
    };
    // Each case is row, byte and expected entry. An expected 0 says that the byte has no entry and
    // passes unchanged.
    const TCase cases[] = {
        {1, 0xC0, 0x80}, {1, 0xEF, 0xAF}, {1, 0xF0, 0xE0}, {1, 0xFF, 0xEF}, {1, 0xA1, 0xF6}, {1, 0xA2, 0xF7},
        {1, 0xAA, 0xF2}, {1, 0xBA, 0xF3}, {1, 0xAF, 0xF4}, {1, 0xBF, 0xF5}, {1, 0xB8, 0xF1}, {1, 0xB0, 0xF8},
        {1, 0x95, 0xF9}, {1, 0xA0, 0xFF}, {1, 0xA4, 0xFD}, {1, 0xA8, 0xF0}, {1, 0xB7, 0xFA}, {1, 0xB9, 0xFC},
        {2, 0x80, 0xC0}, {2, 0xAF, 0xEF}, {2, 0xE0, 0xF0}, {2, 0xEF, 0xFF}, {2, 0xF1, 0xB8}, {2, 0xF2, 0xAA},
        {2, 0xF4, 0xAF}, {2, 0xF5, 0xBF}, {2, 0xF6, 0xA1}, {2, 0xF7, 0xA2}, {2, 0xF8, 0xB0}, {2, 0xF9, 0x95},
        {2, 0xF0, 0xA8}, {2, 0xF3, 0xBA}, {2, 0xFA, 0xB7}, {2, 0xFC, 0xB9}, {2, 0xFD, 0xA4}, {2, 0xFF, 0xA0},
        // pseudo-graphics of 866 and ASCII pass unchanged
        {2, 0xB0, 0x00}, {2, 0xDF, 0x00}, {1, 0x41, 0x00}, {2, 0x7F, 0x00}};
    for (const auto& c : cases)
        EXPECT_EQ(RecodeTable[c.row][c.from], c.to) << "row " << c.row << " byte " << std::hex << c.from;
    EXPECT_EQ(nonZeroEntries(RecodeTable[0]), 0);
    // 78 is the 64 bytes from 0xC0 to 0xFF plus the fourteen single bytes listed above, so an
    // extra or lost entry shows even where no case names it.
    EXPECT_EQ(nonZeroEntries(RecodeTable[1]), 78);
    EXPECT_EQ(nonZeroEntries(RecodeTable[2]), 78);
}

TEST(RecodeTable, OemToAnsiUndoesEveryByteAnsiToOemChanges)
{
    // A byte goes there and back: 0xC0 gives 0x80, and row 2 turns 0x80 into 0xC0. As this holds
    // for 78 bytes and row 2 has 78 entries, no entry of row 2 is left without its partner.
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto oem = RecodeTable[1][byte];
        if (oem == 0) continue;
        EXPECT_EQ(RecodeTable[2][oem], byte) << std::hex << byte;
    }
}

TEST(RecodeBlock, RecodesCharacterFieldsOnly)
{
    // The record is 1 flag byte + 5 + 3 + 2 = 11 bytes. SUM starts at byte 6, and its three 0xC8
    // must survive both directions.
    const TDbfFieldList fields{test::makeField("NAME", 'C', 5), test::makeField("SUM", 'N', 3), test::makeField("CITY", 'C', 2)};
    // flag, "Иван ", Cyrillic bytes in the numeric field, "Ёж"
    const std::string ansi = "*\xC8\xE2\xE0\xED \xC8\xC8\xC8\xA8\xE6";
    const std::string oem = "*\x88\xA2\xA0\xAD \xC8\xC8\xC8\xF0\xA6";
    EXPECT_EQ(recoded(ansi, fields, 11, TRecodeMode::ansiToOem), oem);
    EXPECT_EQ(recoded(oem, fields, 11, TRecodeMode::oemToAnsi), ansi);
    EXPECT_EQ(recoded(ansi, fields, 11, TRecodeMode::none), ansi);
}

TEST(RecodeBlock, EveryRecordOfTheBlockIsRecodedAndTheLastMayBeCut)
{
    // Records are 4 bytes, but the third has only 3: its character field is cut to one byte, which
    // is recoded without touching anything past the end.
    const TDbfFieldList fields{test::makeField("N", 'N', 1), test::makeField("C", 'C', 2)};
    const std::string block = std::string(" 1\xC0\xC1") + " 2\xC2\xC3" + "*3\xC4";
    const std::string expected = std::string(" 1\x80\x81") + " 2\x82\x83" + "*3\x84";
    EXPECT_EQ(recoded(block, fields, 4, TRecodeMode::ansiToOem), expected);
}

TEST(RecodeBlock, RecordLengthIsTheStrideAndOffsetsAreTheFieldSums)
{
    // The fields cover 3 bytes of a 5-byte record: the two bytes after them are never recoded.
    const TDbfFieldList fields{test::makeField("C", 'C', 2)};
    // The second record starts at byte 5, not at byte 3 where the fields end, so its flag must be
    // found by the record length.
    const std::string block = std::string(" \xC0\xC0\xC0\xC0") + "*\xC0\xC0\xC0\xC0";
    const std::string expected = std::string(" \x80\x80\xC0\xC0") + "*\x80\x80\xC0\xC0";
    EXPECT_EQ(recoded(block, fields, 5, TRecodeMode::ansiToOem), expected);
}

TEST(RecodeKernels, EveryKernelOfThisProcessorMatchesTheTableLookup)
{
    const auto kernels = availableRecodeKernels();
    ASSERT_FALSE(kernels.empty());
    // The portable kernel comes last in the list.
    EXPECT_STREQ(kernels.back().name, "portable");
    const std::string data = test::varietyBytes(1000);
    for (const std::size_t period : {1u, 2u, 13u, 31u, 32u, 33u, 64u, 65u, 247u}) {
        // Every other byte of the period, and a run at its end, are to be recoded.
        std::vector<std::uint8_t> mask(period + kRecodeMaskSlack);
        for (std::size_t j = 0; j < mask.size(); ++j)
            mask[j] = (j % period) % 2 == 1 || (j % period) + 3 >= period ? 0xFF : 0;
        // The lengths lie on and around multiples of 32 and 64, where a kernel working in wide
        // steps changes over to its remainder; 0 must do nothing.
        for (const std::size_t length : {0u, 1u, 31u, 63u, 64u, 65u, 129u, 1000u}) {
            // The phase is the place in the period where the first byte falls, as when a piece
            // starts in the middle of a record.
            for (const std::size_t phase : {std::size_t{0}, period / 2, period - 1}) {
                for (int mode = 1; mode <= 2; ++mode) {
                    // Kernels take a full substitution, in which an unchanged byte maps to itself.
                    // Handing them RecodeTable's row as it is would turn each byte without an
                    // entry into 0.
                    TRecodeRow substitution{};
                    for (unsigned b = 0; b < 256; ++b) {
                        const auto entry = RecodeTable[static_cast<std::size_t>(mode)][b];
                        substitution[b] = entry != 0 ? entry : static_cast<std::uint8_t>(b);
                    }
                    std::string expected = data.substr(0, length);
                    for (std::size_t i = 0; i < length; ++i)
                        if (mask[(phase + i) % period] != 0)
                            expected[i] = static_cast<char>(substitution[static_cast<unsigned char>(expected[i])]);
                    for (const TRecodeKernel& kernel : kernels) {
                        // Each kernel gets a fresh copy, since recoding bytes that another kernel
                        // has already changed would give other results.
                        std::string bytes = data.substr(0, length);
                        kernel.apply(std::as_writable_bytes(std::span(bytes)), substitution, mask, period, phase);
                        EXPECT_EQ(bytes, expected) << kernel.name << " period " << period << " length " << length
                                                   << " phase " << phase << " mode " << mode;
                    }
                }
            }
        }
    }
}

TEST(Recoder, FieldsRunningPastTheirRecordRecodeEachByteOnce)
{
    // Records of 4 bytes, one character field of 7: each record's field reaches 3 bytes into the next
    // record, where the next record's own field lies too. Recoding "а" (0xE0) twice would give 0xFF.
    const TDbfFieldList fields{test::makeField("A", 'C', 7)};
    struct TCase {
        std::size_t blockBytes;
        std::string expected;
    };
    const std::string area(12, '\xE0');
    // In a 12-byte block the field of record 0 covers bytes 1 to 7 and that of record 1 bytes 5 to
    // 11, so the flags at 4 and 8 are recoded too. With 8-byte blocks record 1's field stops at
    // byte 7, and byte 8 keeps its 0xE0.
    const TCase cases[] = {{12, "\xE0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0"},
                           {8, "\xE0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xE0\xA0\xA0\xA0"},
                           {4, "\xE0\xA0\xA0\xA0\xE0\xA0\xA0\xA0\xE0\xA0\xA0\xA0"}};
    for (const auto& c : cases) {
        std::string bytes = area;
        // One call covers the whole area, so the recoder itself has to stop fields at the block
        // borders.
        TRecoder(fields, 4, TRecodeMode::ansiToOem, static_cast<std::int64_t>(c.blockBytes))
            .recode(std::as_writable_bytes(std::span(bytes)), 0);
        EXPECT_EQ(bytes, c.expected) << c.blockBytes << "-byte blocks";
        // The reference gets one byte more than the area, and substr() leaves it out of the
        // comparison.
        EXPECT_EQ(test::referenceDataFile(area + 'x', fields, 4, c.blockBytes, TRecodeMode::ansiToOem).substr(0, 12),
                  c.expected)
            << "the reference agrees, " << c.blockBytes << "-byte blocks";
    }
}

TEST(Recoder, PiecesOfABlockRecodedAnyWayGiveTheWholeBlock)
{
    const std::string area = test::varietyBytes(600);
    struct TLayout {
        const char* what;
        TDbfFieldList fields;
        std::uint16_t recordLength;
    };
    const TLayout layouts[] = {
        {"fields filling the record", {test::makeField("A", 'C', 5), test::makeField("N", 'N', 3), test::makeField("B", 'C', 4)}, 13},
        {"record longer than its fields", {test::makeField("A", 'C', 2)}, 5},
        {"fields overhanging the record", {test::makeField("A", 'C', 7), test::makeField("B", 'C', 3)}, 4},
        {"only other types", {test::makeField("N", 'N', 3), test::makeField("D", 'D', 8)}, 12}};
    for (const auto& [what, fields, recordLength] : layouts) {
        for (const std::size_t recordsPerBlock : {1u, 3u, 1000u}) {
            // 1000 records would be longer than the 600-byte area, so the block is capped and the
            // whole area is one block.
            const std::size_t blockBytes = std::min<std::size_t>(recordsPerBlock * recordLength, area.size());
            for (TRecodeMode mode : {TRecodeMode::ansiToOem, TRecodeMode::oemToAnsi}) {
                const std::string expected = test::referenceDataFile(area + 'x', fields, recordLength, blockBytes, mode)
                                                 .substr(0, area.size());
                // The recoder is const and is told where each piece lies, so the result cannot
                // hang on what it was given before.
                const TRecoder recoder(fields, recordLength, mode, static_cast<std::int64_t>(blockBytes));
                for (const std::size_t piece : {1u, 7u, 64u, 600u}) {
                    std::string bytes = area;
                    for (std::size_t at = 0; at < bytes.size(); at += piece) {
                        const std::size_t size = std::min(piece, bytes.size() - at);
                        // The second argument is the offset in the whole area. Pieces of 7 bytes
                        // start in the middle of records and cross block borders, and the offset
                        // alone tells which bytes belong to a field.
                        recoder.recode(std::as_writable_bytes(std::span(bytes)).subspan(at, size),
                                       static_cast<std::int64_t>(at));
                    }
                    EXPECT_EQ(bytes, expected) << what << ", " << recordsPerBlock << " records a block, pieces of "
                                               << piece << ", mode " << static_cast<int>(mode);
                }
            }
        }
    }
}

}  // namespace
}  // namespace dbf2ext
