#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "binary_file.h"
#include "mydbf.h"
#include "progress.h"
#include "source_layout.h"

namespace dbf2ext {

// Copies the data area, `dataSize` bytes from the source's current position, into `dataFile` in blocks
// of `buffer.size()` bytes (a whole number of records, or the whole area), recoding the character
// fields of each block by `mode` and stepping `progress` once a block. A final byte that is the
// end-of-file marker 0x1A is left out. Throws EInOutError when a read or write fails or the source
// ends early.
void copyDataArea(TBinaryFile& source, std::int64_t dataSize, std::span<std::byte> buffer,
                  TBinaryFile& dataFile, const TDbfFieldList& fields, std::uint16_t recordLength,
                  TRecodeMode mode, TProgressSink& progress);

}  // namespace dbf2ext
