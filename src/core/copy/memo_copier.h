#pragma once

// The memo data file: every memo the records point to, cut into the fixed-length rows of plan/memo_rows.h that
// Firebird reads as an external table, from which the typed script assembles each memo into its BLOB column.

#include <cstddef>
#include <cstdint>

#include "files/binary_file.h"
#include "plan/memo_rows.h"
#include "source/memo_file.h"
#include "source/memo_walker.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

// Which memos are copied, how their text is recoded and how long the rows are (see memoRowBytesFor).
struct TMemoCopyRule {
    TRecodeMode mode = TRecodeMode::none;
    TMemoSelection selection = {};
    std::size_t rowBytes = kMemoLongestRow;
};

// Writes the rows of every memo the records of `source` point to in `memo` and `rule.selection` selects to
// `out`, in record order and then field order, in writes of many rows; text memos (see TDbfField::holdsMemoText)
// recoded as `rule.mode` says, other memos as they are. Throws EInOutError when a read or a write fails.
TMemoCounts copyMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo, const TMemoCopyRule& rule,
                      TBinaryFile& out);

}  // namespace dbf2ext
