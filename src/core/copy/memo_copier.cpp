#include "copy/memo_copier.h"

#include <algorithm>
#include <array>
#include <memory>

#include "copy/field_recoder.h"
#include "copy/recode_kernels.h"
#include "plan/memo_rows.h"
#include "source/memo_walker.h"

namespace dbf2ext {

namespace {

// Bytes of rows gathered before a write: 1 MiB, as the data area's copy moves it.
constexpr std::size_t kWriteBytes = 32 * kMemoLongestRow;

// Every byte of a memo is recoded: a mask of one byte's period that selects it.
constexpr auto kEveryByte = [] {
    std::array<std::uint8_t, 1 + kRecodeMaskSlack> mask{};
    mask.fill(0xFF);
    return mask;
}();

// Packs the pieces of the memos into rows, in a buffer of many rows that is written when full.
class TMemoRows {
public:
    TMemoRows(TBinaryFile& out, std::size_t rowBytes)
        : m_out(out), m_rowBytes(rowBytes), m_rowsPerWrite(kWriteBytes / rowBytes),
          m_buffer(std::make_unique<std::byte[]>(kWriteBytes))
    {
    }

    // Starts a memo; a piece left open by a memo that broke off is closed as not the last.
    void begin(std::int64_t record, std::size_t field, const TRecodeRow* substitution)
    {
        if (m_open) closePiece(false);
        m_record = record;
        m_field = field;
        m_substitution = substitution;
    }

    void append(std::span<const std::byte> bytes)
    {
        while (!bytes.empty()) {
            if (!m_open) openPiece();
            const std::size_t room = std::min(kMemoPieceBytes - m_pieceUsed, m_rowBytes - m_rowUsed);
            const std::size_t taken = std::min(bytes.size(), room);
            const std::span<std::byte> to(row() + m_rowUsed, taken);
            std::copy_n(bytes.begin(), taken, to.begin());
            if (m_substitution) availableRecodeKernels().front().apply(to, *m_substitution, kEveryByte, 1, 0);
            m_pieceUsed += taken;
            m_rowUsed += taken;
            bytes = bytes.subspan(taken);
            if (taken == room) closePiece(false);
        }
    }

    // Closes the memo's last piece: also its only one, of 0 bytes, when the memo is empty.
    void end()
    {
        if (!m_open) openPiece();
        closePiece(true);
    }

    // Writes what the buffer holds, the row being filled padded to its length.
    void finish()
    {
        if (m_open) closePiece(false);
        if (m_pieces > 0) closeRow();
        if (m_rows > 0) m_out.write(std::span(m_buffer.get(), m_rows * m_rowBytes));
        m_rows = 0;
    }

private:
    std::byte* row() const { return m_buffer.get() + m_rows * m_rowBytes; }

    // A piece starts where its header and a byte of it fit, else in the next row.
    void openPiece()
    {
        if (m_rowBytes - m_rowUsed < kMemoPieceHeaderBytes + 1) closeRow();
        m_pieceAt = m_rowUsed;
        m_pieceUsed = 0;
        m_rowUsed += kMemoPieceHeaderBytes;
        m_open = true;
    }

    void closePiece(bool last)
    {
        const std::span<std::byte> header(row() + m_pieceAt, kMemoPieceHeaderBytes);
        putMemoDigits(header, kMemoPieceRecord, static_cast<std::uint64_t>(m_record));
        putMemoDigits(header, kMemoPieceField, m_field);
        putMemoDigits(header, kMemoPieceLength, m_pieceUsed);
        putMemoDigits(header, kMemoPieceLast, last ? 1 : 0);
        ++m_pieces;
        m_open = false;
    }

    void closeRow()
    {
        putMemoDigits(std::span(row(), kMemoRowPiecesAt), kMemoRowPieces, m_pieces);
        std::fill(row() + m_rowUsed, row() + m_rowBytes, std::byte{0});
        m_pieces = 0;
        m_rowUsed = kMemoRowPiecesAt;
        if (++m_rows == m_rowsPerWrite) {
            m_out.write(std::span(m_buffer.get(), m_rows * m_rowBytes));
            m_rows = 0;
        }
    }

    TBinaryFile& m_out;
    std::size_t m_rowBytes;
    std::size_t m_rowsPerWrite;
    std::unique_ptr<std::byte[]> m_buffer;
    // Rows complete in the buffer, and the row being filled: its bytes used and pieces closed.
    std::size_t m_rows = 0;
    std::size_t m_rowUsed = kMemoRowPiecesAt;
    std::size_t m_pieces = 0;
    // The open piece: where its header lies in the row, and its bytes.
    bool m_open = false;
    std::size_t m_pieceAt = 0;
    std::size_t m_pieceUsed = 0;
    std::int64_t m_record = 0;
    std::size_t m_field = 0;
    const TRecodeRow* m_substitution = nullptr;
};

// Writes each memo the walk reads as pieces: text memos through the recoding's substitution, others as they are.
class TMemoRowWriter : public TMemoReader {
public:
    TMemoRowWriter(TBinaryFile& out, const TSourceLayout& layout, TRecodeMode mode, std::size_t rowBytes)
        : m_layout(layout), m_rows(out, rowBytes),
          m_substitution(mode == TRecodeMode::none ? nullptr : &substitutionRow(mode))
    {
    }

    void begin(const TMemoReference& reference) override
    {
        const bool text = m_layout.fields[reference.field].holdsMemoText();
        m_rows.begin(reference.record, reference.field + 1, text ? m_substitution : nullptr);
    }
    void piece(std::span<const std::byte> bytes) override { m_rows.append(bytes); }
    void end() override { m_rows.end(); }
    void finish() { m_rows.finish(); }

private:
    const TSourceLayout& m_layout;
    TMemoRows m_rows;
    const TRecodeRow* m_substitution;
};

}  // namespace

TMemoCounts copyMemos(TBinaryFile& source, const TSourceLayout& layout, TMemoFile& memo, const TMemoCopyRule& rule,
                      TBinaryFile& out)
{
    TMemoRowWriter writer(out, layout, rule.mode, rule.rowBytes);
    const TMemoCounts counts = walkMemos(source, layout, memo, rule.selection, writer);
    writer.finish();
    return counts;
}

}  // namespace dbf2ext
