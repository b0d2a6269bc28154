#pragma once

#include <cstdint>

namespace dbf2ext {

// A bit of a record, such as one of Visual FoxPro's _NullFlags: the byte's offset in the record (the deletion flag
// is byte 0) and the bit's mask.
struct TRecordBit {
    std::int64_t offset = 0;
    std::uint8_t mask = 0;
};

}  // namespace dbf2ext
