#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dbf2ext {

// The three ways xBase memo files keep their texts: dBASE III's .dbt (512-byte blocks, a text ended by
// 0x1A), dBASE IV's .dbt (a block size in the header, each memo led by FF FF 08 00 and a 4-byte length that
// counts those 8 bytes) and FoxPro's .fpt (a big-endian block size in the header, each memo led by a
// big-endian type and length).
enum class TMemoFormat { dBase3, dBase4, foxPro };

// The programs whose tables share a layout: dBASE IV's memo files and Visual FoxPro's field flags, backlink
// and binary B set them apart from the others; level-7 dBASE tables use 48-byte descriptors.
enum class TTableFamily { foxBase, dBase3, dBase4, dBaseLevel7, foxPro, visualFoxPro };

// What a version byte says about its table.
struct TTableVersion {
    std::uint8_t version = 0;
    // The kind in words ("dBASE III with memo", "Visual FoxPro").
    std::string_view name;
    TTableFamily family = TTableFamily::dBase3;
    // The format of the memo file its memo fields point into; nothing for a version that names none.
    std::optional<TMemoFormat> memoFormat;
    // Whether a run reads its records: every version whose files describe their fields in 32-byte
    // descriptors closed by 0x0D.
    bool readable = true;
};

// The row of the version byte; nothing for a byte that names no table.
const TTableVersion* tableVersion(std::uint8_t version);

// The xBase tables whose records a run reads.
bool isReadableVersion(std::uint8_t version);
// Whether the byte names a level-7 dBASE table, which a run refuses with its own text.
bool isLevel7Version(std::uint8_t version);

// Visual FoxPro tables keep each field's flags in descriptor byte 18, a 263-byte backlink after the
// descriptors, and give B the meaning of an 8-byte double, where other versions store a memo's block there.
bool isVisualFoxProVersion(std::uint8_t version);

// The table's kind in words; "" for a byte that names none.
std::string_view tableKindName(std::uint8_t version);

// The memo format a table of this version uses; nothing for a version that names none (a dBASE III table
// without the memo bit may still have memo fields).
std::optional<TMemoFormat> memoFormatOfVersion(std::uint8_t version);

}  // namespace dbf2ext
