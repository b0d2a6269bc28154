#pragma once

#include <cstdint>

#include "files/binary_file.h"
#include "source/memo_file.h"
#include "source/source_layout.h"

namespace dbf2ext {

// What the memo fields of a source's records point to in its memo file.
struct TMemoCensus {
    // Memos read whole, and their bytes.
    std::int64_t memos = 0;
    std::int64_t bytes = 0;
    // Fields that hold no block number, or one whose memo cannot be read whole.
    std::int64_t broken = 0;
};

// Reads every memo the records' memo fields point to, those of deleted records too, counting them. Throws EInOutError
// when a read fails.
TMemoCensus takeMemoCensus(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo);

}  // namespace dbf2ext
