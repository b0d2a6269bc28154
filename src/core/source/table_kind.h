#pragma once

#include <cstdint>
#include <string_view>

namespace dbf2ext {

// The xBase tables whose records a run reads: every version byte whose files describe their fields in
// 32-byte descriptors closed by 0x0D. Level-7 dBASE tables (0x04, 0x8C) use 48-byte descriptors.
bool isReadableVersion(std::uint8_t version);
// Whether the byte names a level-7 dBASE table, which a run refuses with its own text.
bool isLevel7Version(std::uint8_t version);

// Visual FoxPro tables keep each field's flags in descriptor byte 18, a 263-byte backlink after the
// descriptors, and give B the meaning of an 8-byte double, where other versions store a memo's block there.
bool isVisualFoxProVersion(std::uint8_t version);

// The table's kind in words ("dBASE III with memo", "Visual FoxPro"); "" for a byte that names none.
std::string_view tableKindName(std::uint8_t version);

}  // namespace dbf2ext
