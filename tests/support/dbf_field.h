#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "source/source_layout.h"

namespace dbf2ext::test {

// A field descriptor as a dBASE file stores it: the name (at most 11 bytes, zero-filled), the type
// character, the length and the decimal count.
inline TDbfField makeField(std::string_view name, char type, std::uint8_t length, std::uint8_t decimals = 0)
{
    TDbfField field;
    for (std::size_t i = 0; i < std::min<std::size_t>(name.size(), 11); ++i) field.bytes[i] = std::byte(name[i]);
    field.bytes[11] = std::byte(type);
    field.bytes[16] = std::byte{length};
    field.bytes[17] = std::byte{decimals};
    return field;
}

}  // namespace dbf2ext::test
