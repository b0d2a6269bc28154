#pragma once

// The memo data file: every memo the records point to, cut into the fixed-length rows of plan/memo_rows.h that
// Firebird reads as an external table, from which the typed script assembles each memo into its BLOB column.

#include <cstddef>
#include <cstdint>

#include "files/binary_file.h"
#include "source/memo_file.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

// What copying the memos found.
struct TMemoCopy {
    std::int64_t memos = 0;
    // Memo fields that hold no block number, or one whose memo cannot be read whole.
    std::int64_t broken = 0;
};

// Writes the rows of every memo the records of `source` point to in `memo` to `out`, in record order and then
// field order, in writes of many rows; text memos (M fields not flagged binary) recoded as `mode` says, other
// memos as they are. Throws EInOutError when a read or a write fails.
TMemoCopy copyMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo, TRecodeMode mode,
                    TBinaryFile& out);

}  // namespace dbf2ext
