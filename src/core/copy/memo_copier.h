#pragma once

// The memo data file: every memo the records point to, cut into fixed-length rows that Firebird reads as an
// external table, from which the typed script assembles each memo into its BLOB column.

#include <cstddef>
#include <cstdint>

#include "files/binary_file.h"
#include "source/memo_file.h"
#include "source/memo_walker.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

// A row: the record's number in the data area (from 1, deleted records counted), the field's position among
// the descriptors (from 1) and the bytes of the chunk used, each in ASCII digits aligned right, 1 on the last
// row of a memo and 0 on the others, then the chunk, padded with NUL bytes. An empty memo has one row of 0
// bytes; a memo found broken before its end has no last row, so that it is never taken for a whole one.
inline constexpr std::size_t kMemoRecordDigits = 10;
inline constexpr std::size_t kMemoFieldDigits = 4;
inline constexpr std::size_t kMemoLengthDigits = 5;
inline constexpr std::size_t kMemoLastDigits = 1;
inline constexpr std::size_t kMemoChunkBytes = 1004;
inline constexpr std::size_t kMemoRowBytes =
    kMemoRecordDigits + kMemoFieldDigits + kMemoLengthDigits + kMemoLastDigits + kMemoChunkBytes;

// Which memos are copied and how their text is recoded.
struct TMemoCopyRule {
    TRecodeMode mode = TRecodeMode::none;
    TMemoSelection selection = {};
};

// Writes the rows of every memo the records of `source` point to in `memo` and `rule.selection` selects to
// `out`, in record order and then field order; text memos (see TDbfField::holdsMemoText) recoded as `rule.mode`
// says, other memos as they are. Throws EInOutError when a read or a write fails.
TMemoCounts copyMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo, const TMemoCopyRule& rule,
                      TBinaryFile& out);

}  // namespace dbf2ext
