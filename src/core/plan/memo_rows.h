#pragma once

// The memo data file's rows: what the memo copier writes and the typed script reads, in one place.
//
// A row is as long as memoRowBytesFor chooses for the memo file: the number of pieces it holds in ASCII digits
// aligned right, then the pieces back to back, then NUL bytes. A piece is a header, then up to kMemoPieceBytes of one
// memo's bytes; a piece never crosses a row, so that a long memo goes on in the next row's first piece. The header
// holds the record's number in the data area (from 1, deleted records counted), the field's position among the
// descriptors (from 1) and the bytes that follow, each in ASCII digits aligned right, then 1 on a memo's last piece and
// 0 on the others. An empty memo is one last piece of 0 bytes; a memo found broken before its end has no last piece, so
// that it is never taken for a whole one.

#include <cstddef>
#include <cstdint>
#include <span>

namespace dbf2ext {

// One number of a header: where it starts (from 0) and how many digits it takes.
struct TMemoDigits {
    std::size_t offset = 0;
    std::size_t width = 0;
};

inline constexpr std::size_t kMemoLongestRow = 32768;
inline constexpr std::size_t kMemoShortestRow = 512;
inline constexpr TMemoDigits kMemoRowPieces{0, 4};
// Where the pieces begin in a row.
inline constexpr std::size_t kMemoRowPiecesAt = kMemoRowPieces.width;

inline constexpr TMemoDigits kMemoPieceRecord{0, 10};
inline constexpr TMemoDigits kMemoPieceField{kMemoPieceRecord.offset + kMemoPieceRecord.width, 4};
inline constexpr TMemoDigits kMemoPieceLength{kMemoPieceField.offset + kMemoPieceField.width, 5};
inline constexpr TMemoDigits kMemoPieceLast{kMemoPieceLength.offset + kMemoPieceLength.width, 1};
inline constexpr std::size_t kMemoPieceHeaderBytes = kMemoPieceLast.offset + kMemoPieceLast.width;
// The typed script gathers pieces in a varchar of 8,000 bytes at the least, so that no piece is longer.
inline constexpr std::size_t kMemoPieceBytes = 8000;

// The row length for the memos of a memo file of `memoFileBytes` bytes, which hold at most about as many: the
// longest power of two up to a sixteenth of them, from kMemoShortestRow to kMemoLongestRow, so that the last row's
// padding stays small beside the memos and long memos take few rows.
constexpr std::size_t memoRowBytesFor(std::int64_t memoFileBytes)
{
    std::size_t row = kMemoShortestRow;
    while (row < kMemoLongestRow && static_cast<std::int64_t>(row) * 2 * 16 <= memoFileBytes) row *= 2;
    return row;
}

// What a run wrote to its memo data file: the memos it holds whole (those of the records the typed table gets,
// empty ones included), their bytes as the memo file holds them, and the length of its rows.
struct TMemoData {
    std::int64_t memos = 0;
    std::int64_t bytes = 0;
    std::size_t rowBytes = kMemoShortestRow;
};

// Writes `value` into `header` at `digits`, in ASCII digits aligned right after spaces; a value wider than the
// digits keeps its lowest ones.
inline void putMemoDigits(std::span<std::byte> header, TMemoDigits digits, std::uint64_t value)
{
    for (std::size_t i = digits.width; i-- > 0;) {
        const bool blank = value == 0 && i + 1 < digits.width;
        header[digits.offset + i] = std::byte(blank ? ' ' : '0' + value % 10);
        value /= 10;
    }
}

}  // namespace dbf2ext
