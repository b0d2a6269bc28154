// Writes the seed corpus of conversion_fuzzer into the folder given: small valid and broken xBase
// files, each preceded by the five parameter bytes the target reads (the mode, then records per block
// minus one, little-endian).
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dbf_image.h"
#include "temp_dir.h"

namespace {

using dbf2ext::test::TDbfImage;
using dbf2ext::test::TFieldSpec;

// A table of `fields` whose data area is `rows`, each row the raw bytes of one record.
TDbfImage table(const std::vector<TFieldSpec>& fields, const std::vector<std::string>& rows)
{
    // The header's record count is set from the rows given, so a seed that is to disagree with its
    // data must change the image after this returns.
    TDbfImage image(fields);
    for (const std::string& row : rows) image.rawData(row);
    image.recordCount(static_cast<std::uint32_t>(rows.size()));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_corpus FOLDER\n";
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    // Missing parent folders are made too and an existing folder is accepted; a failure throws and
    // ends the program before a seed is written.
    std::filesystem::create_directories(folder);
    // Writes one seed, the five parameter bytes and then the body. The mode byte carries the
    // dialect as well: 5 gives mode 5 % 3 = 2 and, as 5 / 3 = 1 is odd, dialect 1. perBlock must
    // be at least 1, since 0 would wrap to 0xFFFFFFFF.
    const auto seed = [&](const char* name, std::uint8_t mode, std::uint32_t perBlock, const std::string& body) {
        std::string bytes(1, static_cast<char>(mode));
        // The lowest byte goes first, and the target adds the 1 back: 1000 is stored as 999, the
        // bytes E7 03 00 00.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(((perBlock - 1) >> (8 * i)) & 0xFF);
        dbf2ext::test::writeFile((folder / name).string(), bytes + body);
    };

    const std::vector<TFieldSpec> people{{"NAME", 'C', 5}, {"AGE", 'N', 3}};
    const std::vector<std::string> rows{" Ivan 42", "*Olga 07", " \xC8\xE2\xE0\xED 99"};
    const std::string valid = table(people, rows).bytes();
    seed("valid-none-1", 0, 1, valid);
    seed("valid-ansi-oem-2", 1, 2, valid);
    // A block of 1000 records is far larger than the two rows, so one short block covers the data
    // area.
    seed("valid-oem-ansi-1000", 2, 1000,
         table({{"AGE", 'N', 2}, {"CITY", 'C', 4}}, {" 12\x8C\xAE\xE1\xAA", " 34\xF0\xF1\xF2\xF3"}).bytes());
    seed("no-fields", 0, 3, table({}, {" ", "*", " "}).bytes());
    seed("no-marker", 1, 1, table(people, rows).endOfFileMarker(false).bytes());
    seed("empty-data-area", 0, 1, table(people, {}).endOfFileMarker(false).bytes());
    seed("only-marker", 0, 1, table(people, {}).bytes());
    seed("header-padding", 1, 2, table(people, rows).padding(std::string(7, '\0')).bytes());
    // 0xFFFF lies past the file's end and, in the next seed, 0 lies before the descriptors' end.
    // In both cases the target expects the data area right after the 0x0D.
    seed("header-past-end", 0, 1, table(people, rows).headerLength(0xFFFF).bytes());
    seed("header-zero", 0, 1, table(people, rows).headerLength(0).bytes());
    // The target accepts a division failure only for this record length, and never a completed
    // run.
    seed("record-length-zero", 0, 1, table(people, rows).recordLength(0).bytes());
    // One record is longer than the data area, so even the first is cut short, and five of them
    // make a block of 327675 bytes.
    seed("record-length-max", 1, 5, table(people, rows).recordLength(0xFFFF).bytes());
    // The deletion flag and the fields need 1 + 5 + 3 = 9 bytes: 5 is too few for them, and the 12
    // of the next seed leaves three bytes that belong to no field.
    seed("fields-longer-than-record", 1, 1, table(people, rows).recordLength(5).bytes());
    seed("fields-shorter-than-record", 2, 1, table(people, rows).recordLength(12).bytes());
    seed("partial-last-record", 1, 2, table(people, {rows[0], rows[1], rows[2], " Pe"}).endOfFileMarker(false).bytes());
    // 4 is not among the target's readable versions, so only a refusal passes; 0x83 is among them.
    seed("version-4", 0, 1, table(people, rows).version(4).bytes());
    seed("version-83", 0, 1, table(people, rows).version(0x83).bytes());
    // Other xBase versions. Parameter byte 3 to 5 write the typed script in dialect 1.
    const std::string backlink(263, '\0');
    // The length is given because the value holds zero bytes, and a string built from the bare
    // literal would end at the first.
    const std::string dateTime("\x8C\x84\x25\x00\x80\xEE\x36\x00", 8);
    // Each row is 1 + 4 + 2 + 4 + 8 + 8 + 8 + 4 + 1 = 40 bytes. RAW has the binary flag 0x04, so
    // its two bytes must come through mode 1 unchanged although its type is C.
    seed("visual-foxpro-types", 1, 2,
         table({{"NAME", 'C', 4, 0, 0x02},
                {"RAW", 'C', 2, 0, 0x04},
                {"QTY", 'I', 4},
                {"PRICE", 'Y', 8},
                {"WHEN", 'T', 8, 0, 0x02},
                {"RATE", 'B', 8},
                {"NOTE", 'M', 4},
                {"_NullFlags", '0', 1, 0, 0x05}},
               {std::string(" Ivan\xC0\xC1\x2A\0\0\0\x10\x27\0\0\0\0\0\0", 19) + dateTime
                    + std::string("\0\0\0\0\0\0\xF8\x3F\x01\0\0\0\x00", 13),
                std::string(" \xC8\xE2\xE0\xED\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 19)
                    + std::string(8, '\xFF') + std::string(8, '\xFF') + std::string("\0\0\0\0\x03", 5)})
             .version(0x30)
             .padding(backlink)
             .bytes());
    // A V or Q field has a bit in _NullFlags that says its last byte is its length. The first row
    // sets those bits with 0x05, for lengths 4 and 2; the second sets none, so both fields are
    // full; the third sets every bit.
    seed("visual-foxpro-varchar", 5, 1,
         table({{"NICK", 'V', 6, 0, 0x02}, {"BLOB", 'Q', 4}, {"_NullFlags", '0', 1, 0, 0x05}},
               {std::string(" \xD9\xF3\xEA\xE0 \x04\xC0\x00\x00\x02\x05", 12), std::string(" abcdefwxyz\x00", 12),
                " " + std::string(11, '\xFF')})
             .version(0x32)
             .padding(backlink)
             .bytes());
    seed("visual-foxpro-null-flags-too-short", 3, 1,
         table({{"A", 'I', 4, 0, 0x02},
                {"B", 'V', 3, 0, 0x02},
                {"C", 'N', 3, 0, 0x02},
                {"D", 'T', 8, 0, 0x02},
                {"E", 'Y', 8, 0, 0x02},
                {"F", 'Q', 2, 0, 0x02},
                {"_NullFlags", '0', 1, 0, 0x05}},
               {std::string(" ", 1) + std::string(28, '\x01') + "\xFF"})
             .version(0x31)
             .padding(backlink)
             .bytes());
    // Under a Visual FoxPro version a header length past the file's end leaves no records, so the
    // data file must be empty, unlike header-past-end, where the data still follows the 0x0D.
    seed("visual-foxpro-backlink-past-end", 0, 1,
         table({{"NAME", 'C', 4}}, {}).version(0x30).headerLength(0xFFFF).endOfFileMarker(false).bytes());
    // The decimal count is the length's high byte: 1 * 256 + 0x2C = 300, and 1 + 300 + 2 = 303
    // fills the record. The record length must stay 303, or the field is read as 44 bytes.
    seed("long-character-field", 2, 1,
         table({{"NOTE", 'C', 0x2C, 1}, {"QTY", 'N', 2}}, {" " + std::string(300, '\xE0') + "12"})
             .recordLength(303)
             .bytes());
    seed("foxbase", 1, 1, table(people, rows).version(0x02).bytes());
    // An 8-byte header and 16-byte descriptors put the 0x0D at offset 24, where no 32-byte step
    // starts. That is what tells this table from the FoxBASE one above, which has the same version
    // byte; the target fails if it is converted.
    seed("dbase-ii", 0, 1,
         std::string("\x02\x01\x00\x50\x01\x01\x0E\x00NAME\0\0\0\0\0\0\0C\x0A\0\0\0\x0D", 25) + std::string(496, '\0')
             + " Ivan     42\x1A");
    seed("version-8c", 0, 1, table(people, rows).version(0x8C).bytes());
    seed("foxpro-2-memo", 1, 1,
         table({{"NAME", 'C', 5}, {"NOTE", 'M', 10}}, {" \xC8\xE2\xE0\xED          1"})
             .version(0xF5)
             .padding(backlink)
             .bytes());
    // Type B is ten characters wide here, against eight binary bytes in visual-foxpro-types.
    seed("dbase-iv-memo", 3, 1,
         table({{"NAME", 'C', 5}, {"NOTE", 'B', 10}}, {" Ivan          7"}).version(0x8B).bytes());
    seed("bad-field-name", 0, 1, table({{"A-B", 'C', 2}}, {" xy"}).bytes());
    // Eleven characters fill the descriptor's name bytes up to the type, so no zero ends the name.
    seed("full-length-name", 1, 1, table({{"ABCDEFGHIJK", 'C', 2}}, {" \xC0\xFF"}).bytes());
    // Keeps one whole descriptor and 8 bytes of the second. The next seed keeps both but loses the
    // 0x0D; in each the header length points past the cut, so the target allows no conversion.
    seed("cut-in-descriptor", 0, 1, valid.substr(0, 32 + 40));
    seed("no-terminator", 0, 1, valid.substr(0, 32 + 64));
    seed("header-only", 0, 1, valid.substr(0, 32));
    // Below 32 bytes there is no whole header, and the target demands a refusal, as it does for
    // the empty source.
    seed("short-file", 0, 1, valid.substr(0, 17));
    seed("empty", 0, 1, "");
    return 0;
}
