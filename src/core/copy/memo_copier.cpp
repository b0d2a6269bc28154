#include "copy/memo_copier.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "copy/field_recoder.h"
#include "source/memo_walker.h"

namespace dbf2ext {

namespace {

// Fills one row at a time and writes it when full or when its memo ends.
class TMemoRows {
public:
    TMemoRows(TBinaryFile& out, const TRecodeRow* substitution) : m_out(out), m_substitution(substitution) {}

    void begin(std::int64_t record, std::size_t field)
    {
        m_record = record;
        m_field = field;
        m_used = 0;
    }

    void append(std::span<const std::byte> bytes)
    {
        while (!bytes.empty()) {
            if (m_used == kMemoChunkBytes) flush(false);
            const std::size_t taken = std::min(bytes.size(), kMemoChunkBytes - m_used);
            std::byte* chunk = m_row.data() + kMemoRowBytes - kMemoChunkBytes;
            std::copy_n(bytes.begin(), taken, chunk + m_used);
            if (m_substitution)
                for (std::size_t i = m_used; i < m_used + taken; ++i)
                    chunk[i] = std::byte{(*m_substitution)[std::to_integer<std::uint8_t>(chunk[i])]};
            m_used += taken;
            bytes = bytes.subspan(taken);
        }
    }

    // Writes the last row of the memo: also the only one, of 0 bytes, of an empty memo.
    void end() { flush(true); }

private:
    void flush(bool last)
    {
        char digits[kMemoRowBytes - kMemoChunkBytes + 1];
        std::snprintf(digits, sizeof digits, "%10lld%4zu%5zu%c", static_cast<long long>(m_record), m_field, m_used,
                      last ? '1' : '0');
        std::copy_n(reinterpret_cast<const std::byte*>(digits), sizeof digits - 1, m_row.begin());
        std::fill(m_row.begin() + static_cast<std::ptrdiff_t>(kMemoRowBytes - kMemoChunkBytes + m_used), m_row.end(),
                  std::byte{0});
        m_out.write(m_row);
        m_used = 0;
    }

    TBinaryFile& m_out;
    const TRecodeRow* m_substitution;
    std::array<std::byte, kMemoRowBytes> m_row{};
    std::int64_t m_record = 0;
    std::size_t m_field = 0;
    std::size_t m_used = 0;
};

// Writes each memo the walk reads as rows: text memos through the recoding's substitution, others as they are.
class TMemoRowWriter : public TMemoReader {
public:
    TMemoRowWriter(TBinaryFile& out, const TSourceLayout& layout, TRecodeMode mode)
        : m_layout(layout), m_textRows(out, mode == TRecodeMode::none ? nullptr : &substitutionRow(mode)),
          m_binaryRows(out, nullptr)
    {
    }

    void begin(const TMemoReference& reference) override
    {
        const TDbfField& field = m_layout.fields[reference.field];
        m_rows = field.holdsMemoText() ? &m_textRows : &m_binaryRows;
        m_rows->begin(reference.record, reference.field + 1);
    }
    void piece(std::span<const std::byte> bytes) override { m_rows->append(bytes); }
    void end() override { m_rows->end(); }

private:
    const TSourceLayout& m_layout;
    TMemoRows m_textRows;
    TMemoRows m_binaryRows;
    TMemoRows* m_rows = &m_binaryRows;
};

}  // namespace

TMemoCounts copyMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo, const TMemoCopyRule& rule,
                      TBinaryFile& out)
{
    TMemoRowWriter writer(out, layout, rule.mode);
    return walkMemos(source, layout, memo, rule.selection, writer);
}

}  // namespace dbf2ext
