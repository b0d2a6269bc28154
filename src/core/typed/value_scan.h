#pragma once

// The look at every value a typed script's copy will cast, taken while the data file is written: which guards
// each column's expression needs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "copy/copier.h"
#include "plan/table_columns.h"
#include "scripts/typed_columns.h"
#include "typed/value_decoder.h"

namespace dbf2ext {

// Decodes the records of the data file as the copy writes them, by the typed script's rules, and gathers per
// typed column what its values hold; records the typed script leaves out (those marked deleted, unless kept) are
// passed over, and so is a last record cut short, which Firebird does not read.
class TValueScan : public TCopyWatcher {
public:
    // The scan for `typedColumns` (those of typedScriptOf for `plan`) over records of `recordLength` bytes.
    TValueScan(const TColumnPlan& plan, const std::vector<TTypedColumn>& typedColumns, std::uint16_t recordLength);

    void written(std::span<const std::byte> bytes) override;

    // What the records seen so far hold, one per typed column in their order.
    std::vector<TValueFindings> findings() const;

private:
    // What one column's values have shown so far.
    struct TColumnSeen {
        // The reasons of the NULLs, a bit each.
        unsigned reasons = 0;
        bool nulBytes = false;
        // The distinct dirty fields, while they can be listed.
        std::vector<std::string> dirtyTexts;
        bool tooDirtyToList = false;
    };

    void scanRecord(std::span<const std::byte> record);
    void noteDirt(TColumnSeen& seen, std::span<const std::byte> field) const;

    TValueDecoder m_decoder;
    std::size_t m_recordLength;
    bool m_keepsDeleted;
    std::vector<TColumnSeen> m_seen;
    // The start of a record whose end is still to come.
    std::vector<std::byte> m_partial;
};

}  // namespace dbf2ext
