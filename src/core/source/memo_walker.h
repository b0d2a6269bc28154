#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// What a walk over the memos found.
struct TMemoCounts {
    // Memos read whole, and their bytes as the memo file holds them.
    std::int64_t memos = 0;
    std::int64_t bytes = 0;
    // Memo fields that hold no block number, or one whose memo cannot be read whole.
    std::int64_t broken = 0;
};

// Which memo fields a walk reads: those of the records the typed table gets, and no field its null bit marks.
struct TMemoSelection {
    // Whether records marked deleted are read too.
    bool deleted = true;
    // Per field, in descriptor order, the bit that makes it NULL (Visual FoxPro's nullable fields); a field
    // past the end or without one has none.
    std::vector<std::optional<TRecordBit>> nullBits;
};

// Takes the memos a walk reads, each as begin, its pieces in order, then end once it was read whole; a broken
// memo gets no end.
class TMemoReader {
public:
    virtual ~TMemoReader() = default;
    virtual void begin(const TMemoReference& reference) = 0;
    virtual void piece(std::span<const std::byte> bytes) = 0;
    virtual void end() = 0;
};

// Reads every record of `source` (laid out as `layout` says) in bounded blocks and, for each memo field of each
// record in record order and then field order, reads the memo it points to in `memo` into `reader`: a field that
// holds no memo (block 0), a record or a field `selection` leaves out is passed over, one that holds no number or a
// memo that cannot be read whole counts as broken. Throws EInOutError when a read fails.
TMemoCounts walkMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo,
                      const TMemoSelection& selection, TMemoReader& reader);

}  // namespace dbf2ext
