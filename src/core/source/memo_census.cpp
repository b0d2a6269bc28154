/*
 * Counts a table's memos by walking them with a reader that only adds up sizes; a memo's bytes
 * join the total in end(), so those of a memo that breaks off partway are dropped.
 */
#include "source/memo_census.h"

#include "source/memo_walker.h"

namespace dbf2ext {

namespace {

// Counts the bytes of the memos read whole.
class TByteCounter : public TMemoReader {
public:
    void begin(const TMemoReference& /*reference*/) override { m_memo = 0; }
    void piece(std::span<const std::byte> bytes) override { m_memo += static_cast<std::int64_t>(bytes.size()); }
    void end() override { m_total += m_memo; }
    std::int64_t total() const { return m_total; }

private:
    std::int64_t m_memo = 0;
    std::int64_t m_total = 0;
};

}  // namespace

TMemoCensus takeMemoCensus(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo)
{
    TByteCounter counter;
    // The empty selection takes deleted records too and has no null bits.
    const TMemoCounts counts = walkMemos(source, layout, memo, {}, counter);
    return {counts.memos, counter.total(), counts.broken};
}

}  // namespace dbf2ext
