/*
 * Checks the recoding of character fields between code pages 1251 and 866, from single byte values
 * up to pieces of blocks. The substitutions are compared with tables of Unicode characters, the
 * position logic with strings written by hand and with the reference copy, and each kernel the
 * processor offers with a plain lookup. A recoder is built from fields, record length, mode and
 * block size, and is then given bytes together with their position in the data area. From that
 * position it works out which bytes are text, so pieces need not start at a record.
 */
#include "copy/field_recoder.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "copy/recode_kernels.h"
#include "dbf_field.h"
#include "dbf_image.h"
#include "reference_copy.h"

namespace dbf2ext {
namespace {

// Treats the whole string as a single block that starts at position 0. The string is taken by
// value, so recoding it in place leaves the caller's copy alone.
std::string recoded(std::string bytes, const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode)
{
    TFieldRecoder(fields, recordLength, mode, static_cast<std::int64_t>(bytes.size()))
        .recode(std::as_writable_bytes(std::span(bytes)), 0);
    return bytes;
}

// The characters of the upper halves of the two code pages (bytes 0x80 to 0xFF) as Unicode code
// points, 0 where a page has none; both pages hold ASCII below.
constexpr std::array<char32_t, 128> kAnsiCharacters = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // А to я follow in alphabetical order
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};
// Place i stands for byte 0x80 + i. The letter 0x0410 is at place 64 of the ANSI table and at
// place 0 here, so 0xC0 has to become 0x80.
constexpr std::array<char32_t, 128> kOemCharacters = {
    // А to п
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // shades and box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C,
    0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // р to я, then Ё ё Є є Ї ї Ў ў, degree, bullet operator, middle dot, square root, numero, currency,
    // black square, no-break space
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

// The two signs are different characters, 0x2022 and 0x2219, so a search by character cannot pair
// them. They are passed to the comparison as a special case.
constexpr unsigned kAnsiBullet = 0x95;
constexpr unsigned kOemBulletOperator = 0xF9;

// The byte of `page` that holds `character`, or nothing.
std::optional<unsigned> byteOf(const std::array<char32_t, 128>& page, char32_t character)
{
    // Gives the first match. The caller must not look up 0, which marks an unused place: it would
    // find byte 0x98 of the ANSI page.
    for (unsigned i = 0; i < page.size(); ++i)
        if (page[i] == character) return 0x80 + i;
    return std::nullopt;
}

// What `mode` makes of each byte value standing in a character field.
std::array<unsigned, 256> recodedByteValues(TRecodeMode mode)
{
    // One-byte character fields: the deletion flag, then the byte.
    std::string area;
    // Makes 256 records of 2 bytes, so the text byte for value b stands at 2 * b + 1, where it is
    // picked up again below.
    for (unsigned byte = 0; byte < 256; ++byte) area += std::string(1, ' ') + static_cast<char>(byte);
    const std::string out = recoded(area, {test::makeField("C", 'C', 1)}, 2, mode);
    std::array<unsigned, 256> values{};
    // Goes through unsigned char, since a plain char above 0x7F may be negative and would turn
    // into a huge number.
    for (unsigned byte = 0; byte < 256; ++byte) values[byte] = static_cast<unsigned char>(out[2 * byte + 1]);
    return values;
}

// Where `from` holds a character that `to` holds too, the byte becomes that character's byte in `to`;
// the bullet, missing from 866, becomes the bullet operator and back; every other byte stays.
void expectSameCharacters(TRecodeMode mode, const std::array<char32_t, 128>& from, const std::array<char32_t, 128>& to,
                          unsigned bullet, unsigned bulletInTo)
{
    const std::array<unsigned, 256> values = recodedByteValues(mode);
    int changed = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned expected = byte;
        // Has to come before the lookup, which finds no partner for the bullet and would expect
        // the byte to stay.
        if (byte == bullet)
            expected = bulletInTo;
        else if (byte >= 0x80 && from[byte - 0x80] != 0)
            expected = byteOf(to, from[byte - 0x80]).value_or(byte);
        EXPECT_EQ(values[byte], expected) << "mode " << static_cast<int>(mode) << " byte " << std::hex << byte;
        changed += values[byte] != byte;
    }
    // Counting the changes also guards the tables above: a wrong entry that turned a character
    // into one with no partner would lower the expected number.
    EXPECT_EQ(changed, 78) << "64 letters, 8 Ukrainian and Belarusian letters, 5 signs and the bullet";
}

TEST(RecodeTable, AnsiToOemGivesEachCharacterTheOemByteOfTheSameCharacter)
{
    expectSameCharacters(TRecodeMode::ansiToOem, kAnsiCharacters, kOemCharacters, kAnsiBullet, kOemBulletOperator);
}

TEST(RecodeTable, OemToAnsiGivesEachCharacterTheAnsiByteOfTheSameCharacter)
{
    expectSameCharacters(TRecodeMode::oemToAnsi, kOemCharacters, kAnsiCharacters, kOemBulletOperator, kAnsiBullet);
}

TEST(RecodeTable, OemToAnsiUndoesAnsiToOemAndNoneChangesNothing)
{
    const std::array<unsigned, 256> toOem = recodedByteValues(TRecodeMode::ansiToOem);
    const std::array<unsigned, 256> toAnsi = recodedByteValues(TRecodeMode::oemToAnsi);
    const std::array<unsigned, 256> none = recodedByteValues(TRecodeMode::none);
    for (unsigned byte = 0; byte < 256; ++byte) {
        // Only bytes that change can be traced back, because the mapping is not one to one: 0xC0
        // becomes 0x80, and 0x80 itself, a letter missing from 866, stays 0x80. Going back, 0x80
        // gives 0xC0.
        if (toOem[byte] != byte) {
            EXPECT_EQ(toAnsi[toOem[byte]], byte) << std::hex << byte;
        }
        if (toAnsi[byte] != byte) {
            EXPECT_EQ(toOem[toAnsi[byte]], byte) << std::hex << byte;
        }
        EXPECT_EQ(none[byte], byte) << std::hex << byte;
    }
}

TEST(FieldRecoder, RecodesCharacterFieldsOnly)
{
    const TDbfFieldList fields{test::makeField("NAME", 'C', 5), test::makeField("SUM", 'N', 3),
                               test::makeField("CITY", 'C', 2)};
    // flag, "Иван ", Cyrillic bytes in the numeric field, "Ёж"
    const std::string ansi = "*\xC8\xE2\xE0\xED \xC8\xC8\xC8\xA8\xE6";
    const std::string oem = "*\x88\xA2\xA0\xAD \xC8\xC8\xC8\xF0\xA6";
    // The three 0xC8 bytes in SUM would be letters in a text field, but have to survive in both
    // directions. The flag and the three fields fill the 11 bytes of the record.
    EXPECT_EQ(recoded(ansi, fields, 11, TRecodeMode::ansiToOem), oem);
    EXPECT_EQ(recoded(oem, fields, 11, TRecodeMode::oemToAnsi), ansi);
    EXPECT_EQ(recoded(ansi, fields, 11, TRecodeMode::none), ansi);
}

TEST(FieldRecoder, EveryRecordOfTheBlockIsRecodedAndTheLastMayBeCut)
{
    const TDbfFieldList fields{test::makeField("N", 'N', 1), test::makeField("C", 'C', 2)};
    // Two whole records of 4 bytes and one of 3. The text field of the last would reach one byte
    // beyond the block, so recoding has to stop at the end of the bytes, not of the field.
    const std::string block = std::string(" 1\xC0\xC1") + " 2\xC2\xC3" + "*3\xC4";
    const std::string expected = std::string(" 1\x80\x81") + " 2\x82\x83" + "*3\x84";
    EXPECT_EQ(recoded(block, fields, 4, TRecodeMode::ansiToOem), expected);
}

TEST(FieldRecoder, RecordLengthIsTheStrideAndOffsetsAreTheFieldSums)
{
    // The fields cover 3 bytes of a 5-byte record: the two bytes after them are never recoded.
    const TDbfFieldList fields{test::makeField("C", 'C', 2)};
    const std::string block = std::string(" \xC0\xC0\xC0\xC0") + "*\xC0\xC0\xC0\xC0";
    const std::string expected = std::string(" \x80\x80\xC0\xC0") + "*\x80\x80\xC0\xC0";
    EXPECT_EQ(recoded(block, fields, 5, TRecodeMode::ansiToOem), expected);
}

TEST(RecodeKernels, EveryKernelOfThisProcessorMatchesTheTableLookup)
{
    const auto kernels = availableRecodeKernels();
    // Must stop the test when the list is empty, since `back` on an empty list is undefined.
    ASSERT_FALSE(kernels.empty());
    EXPECT_STREQ(kernels.back().name, "portable");
    const std::string data = test::varietyBytes(1000);
    // Periods and lengths lie around 32 and 64, where a kernel that handles many bytes at a time
    // goes over to its remainder.
    for (const std::size_t period : {1u, 2u, 13u, 31u, 32u, 33u, 64u, 65u, 247u}) {
        // Every other byte of the period, and a run at its end, are to be recoded.
        std::vector<std::uint8_t> mask(period + kRecodeMaskSlack);
        // With a period of 13, places 1, 3, 5, 7, 9, 10, 11 and 12 are recoded. With a period of 1
        // or 2 the run at the end covers everything.
        for (std::size_t j = 0; j < mask.size(); ++j)
            mask[j] = (j % period) % 2 == 1 || (j % period) + 3 >= period ? 0xFF : 0;
        for (const std::size_t length : {0u, 1u, 31u, 63u, 64u, 65u, 129u, 1000u}) {
            // The phase is the place in the period at which the first byte stands: the start, the
            // middle and the last place.
            for (const std::size_t phase : {std::size_t{0}, period / 2, period - 1}) {
                for (int mode = 1; mode <= 2; ++mode) {
                    const TRecodeRow& substitution = substitutionRow(static_cast<TRecodeMode>(mode));
                    std::string expected = data.substr(0, length);
                    // The plain rule the kernels must match: byte i follows the mask at (phase +
                    // i) modulo the period. With period 13 and phase 6, byte 7 is back at place 0
                    // and stays as it is.
                    for (std::size_t i = 0; i < length; ++i)
                        if (mask[(phase + i) % period] != 0)
                            expected[i] = static_cast<char>(substitution[static_cast<unsigned char>(expected[i])]);
                    for (const TRecodeKernel& kernel : kernels) {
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

TEST(FieldRecoder, FieldsRunningPastTheirRecordRecodeEachByteOnce)
{
    // Records of 4 bytes, one character field of 7: each record's field reaches 3 bytes into the next
    // record, where the next record's own field lies too. Recoding "а" (0xE0) twice would give 0xFF.
    const TDbfFieldList fields{test::makeField("A", 'C', 7)};
    struct TCase {
        std::size_t blockBytes;
        std::string expected;
    };
    const std::string area(12, '\xE0');
    // The first byte of a block is a flag that no earlier field can reach, so it stays 0xE0. In
    // one block of 12 the flags at 4 and 8 are covered by the text of the records before them and
    // are recoded. Blocks of 8 spare the flag at 8, blocks of 4 spare all three.
    const TCase cases[] = {{12, "\xE0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xA0"},
                           {8, "\xE0\xA0\xA0\xA0\xA0\xA0\xA0\xA0\xE0\xA0\xA0\xA0"},
                           {4, "\xE0\xA0\xA0\xA0\xE0\xA0\xA0\xA0\xE0\xA0\xA0\xA0"}};
    for (const auto& c : cases) {
        std::string bytes = area;
        TFieldRecoder(fields, 4, TRecodeMode::ansiToOem, static_cast<std::int64_t>(c.blockBytes))
            .recode(std::as_writable_bytes(std::span(bytes)), 0);
        EXPECT_EQ(bytes, c.expected) << c.blockBytes << "-byte blocks";
        // The added 'x' is cut off again, so special treatment of a file's last byte cannot touch
        // the 12 bytes compared.
        EXPECT_EQ(test::referenceDataFile(area + 'x', fields, 4, c.blockBytes, TRecodeMode::ansiToOem).substr(0, 12),
                  c.expected)
            << "the reference agrees, " << c.blockBytes << "-byte blocks";
    }
}

TEST(FieldRecoder, PiecesOfABlockRecodedAnyWayGiveTheWholeBlock)
{
    const std::string area = test::varietyBytes(600);
    struct TLayout {
        const char* what;
        TDbfFieldList fields;
        std::uint16_t recordLength;
    };
    // The flag counts in each layout: 1 + 5 + 3 + 4 fill 13 bytes, 1 + 2 leave two of 5 unused,
    // and 1 + 7 + 3 overhang a record of 4 by 7. The last layout has no text, so its bytes must
    // come back unchanged.
    const TLayout layouts[] = {
        {"fields filling the record",
         {test::makeField("A", 'C', 5), test::makeField("N", 'N', 3), test::makeField("B", 'C', 4)},
         13},
        {"record longer than its fields", {test::makeField("A", 'C', 2)}, 5},
        {"fields overhanging the record", {test::makeField("A", 'C', 7), test::makeField("B", 'C', 3)}, 4},
        {"only other types", {test::makeField("N", 'N', 3), test::makeField("D", 'D', 8)}, 12}};
    for (const auto& [what, fields, recordLength] : layouts) {
        for (const std::size_t recordsPerBlock : {1u, 3u, 1000u}) {
            const std::size_t blockBytes = std::min<std::size_t>(recordsPerBlock * recordLength, area.size());
            for (TRecodeMode mode : {TRecodeMode::ansiToOem, TRecodeMode::oemToAnsi}) {
                const std::string expected =
                    test::referenceDataFile(area + 'x', fields, recordLength, blockBytes, mode).substr(0, area.size());
                // One recoder serves all the piece sizes. It must not depend on the calls before,
                // as each call brings its own position.
                const TFieldRecoder recoder(fields, recordLength, mode, static_cast<std::int64_t>(blockBytes));
                for (const std::size_t piece : {1u, 7u, 64u, 600u}) {
                    std::string bytes = area;
                    // Pieces of 1 and 7 bytes start in the middle of records and blocks. The
                    // position passed along is the one thing that tells the recoder where flags,
                    // fields and block ends lie.
                    for (std::size_t at = 0; at < bytes.size(); at += piece) {
                        // The last piece may be shorter: 600 bytes in pieces of 7 are 85 pieces
                        // and 5 bytes more.
                        const std::size_t size = std::min(piece, bytes.size() - at);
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
