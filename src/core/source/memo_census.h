#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "files/binary_file.h"
#include "source/memo_file.h"
#include "source/source_layout.h"

namespace dbf2ext {

// One memo field of one record: the record's number in the data area (from 1), the field's index among the
// descriptors (from 0), and the block number it holds (0 for none; nothing when it holds no number).
struct TMemoReference {
    std::int64_t record = 0;
    std::size_t field = 0;
    std::optional<std::uint32_t> block;
};

// Reads every record of `source` (laid out as `layout` says) in bounded blocks and hands each memo field of
// each record to `visit`, in record order and then field order. Throws EInOutError when a read fails.
void walkMemoFields(TBinaryFile& source, const TSourceLayout& layout,
                    const std::function<void(const TMemoReference&)>& visit);

// What the memo fields of a source's records point to in its memo file.
struct TMemoCensus {
    // Memos read whole, and their bytes.
    std::int64_t memos = 0;
    std::int64_t bytes = 0;
    // Fields that hold no block number, or one whose memo cannot be read whole.
    std::int64_t broken = 0;
};

// Reads every memo the records' memo fields point to, counting them. Throws EInOutError when a read fails.
TMemoCensus takeMemoCensus(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo);

}  // namespace dbf2ext
