// Writes the seed corpus of conversion_fuzzer into the folder given: small valid and broken dBASE III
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
    std::filesystem::create_directories(folder);
    const auto seed = [&](const char* name, std::uint8_t mode, std::uint32_t perBlock, const std::string& body) {
        std::string bytes(1, static_cast<char>(mode));
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(((perBlock - 1) >> (8 * i)) & 0xFF);
        dbf2ext::test::writeFile((folder / name).string(), bytes + body);
    };

    const std::vector<TFieldSpec> people{{"NAME", 'C', 5}, {"AGE", 'N', 3}};
    const std::vector<std::string> rows{" Ivan 42", "*Olga 07", " \xC8\xE2\xE0\xED 99"};
    const std::string valid = table(people, rows).bytes();
    seed("valid-none-1", 0, 1, valid);
    seed("valid-ansi-oem-2", 1, 2, valid);
    seed("valid-oem-ansi-1000", 2, 1000,
         table({{"AGE", 'N', 2}, {"CITY", 'C', 4}}, {" 12\x8C\xAE\xE1\xAA", " 34\xF0\xF1\xF2\xF3"}).bytes());
    seed("no-fields", 0, 3, table({}, {" ", "*", " "}).bytes());
    seed("no-marker", 1, 1, table(people, rows).endOfFileMarker(false).bytes());
    seed("empty-data-area", 0, 1, table(people, {}).endOfFileMarker(false).bytes());
    seed("only-marker", 0, 1, table(people, {}).bytes());
    seed("header-padding", 1, 2, table(people, rows).padding(std::string(7, '\0')).bytes());
    seed("header-past-end", 0, 1, table(people, rows).headerLength(0xFFFF).bytes());
    seed("header-zero", 0, 1, table(people, rows).headerLength(0).bytes());
    seed("record-length-zero", 0, 1, table(people, rows).recordLength(0).bytes());
    seed("record-length-max", 1, 5, table(people, rows).recordLength(0xFFFF).bytes());
    seed("fields-longer-than-record", 1, 1, table(people, rows).recordLength(5).bytes());
    seed("fields-shorter-than-record", 2, 1, table(people, rows).recordLength(12).bytes());
    seed("partial-last-record", 1, 2, table(people, {rows[0], rows[1], rows[2], " Pe"}).endOfFileMarker(false).bytes());
    seed("version-4", 0, 1, table(people, rows).version(4).bytes());
    seed("version-83", 0, 1, table(people, rows).version(0x83).bytes());
    seed("bad-field-name", 0, 1, table({{"A-B", 'C', 2}}, {" xy"}).bytes());
    seed("full-length-name", 1, 1, table({{"ABCDEFGHIJK", 'C', 2}}, {" \xC0\xFF"}).bytes());
    seed("cut-in-descriptor", 0, 1, valid.substr(0, 32 + 40));
    seed("no-terminator", 0, 1, valid.substr(0, 32 + 64));
    seed("header-only", 0, 1, valid.substr(0, 32));
    seed("short-file", 0, 1, valid.substr(0, 17));
    seed("empty", 0, 1, "");
    return 0;
}
