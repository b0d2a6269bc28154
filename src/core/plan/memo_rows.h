#pragma once

// The memo data file's rows: what the memo copier writes and the typed script reads, in one place.
//
// A row is kMemoRowBytes long: the number of pieces it holds in ASCII digits aligned right, then the pieces back
// to back, then NUL bytes. A piece is a header, then up to kMemoPieceBytes of one memo's bytes; a piece never
// crosses a row, so that a long memo goes on in the next row's first piece. The header holds the record's number
// in the data area (from 1, deleted records counted), the field's position among the descriptors (from 1) and
// the bytes that follow, each in ASCII digits aligned right, then 1 on a memo's last piece and 0 on the others.
// An empty memo is one last piece of 0 bytes; a memo found broken before its end has no last piece, so that it
// is never taken for a whole one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dbf2ext {

// One number of a header: where it starts (from 0) and how many digits it takes.
struct TMemoDigits {
    std::size_t offset = 0;
    std::size_t width = 0;
};

inline constexpr std::size_t kMemoRowBytes = 32768;
inline constexpr TMemoDigits kMemoRowPieces{0, 4};
// Where the pieces begin in a row, and how many bytes they share.
inline constexpr std::size_t kMemoRowPiecesAt = kMemoRowPieces.width;
inline constexpr std::size_t kMemoRowPieceBytes = kMemoRowBytes - kMemoRowPiecesAt;

inline constexpr TMemoDigits kMemoPieceRecord{0, 10};
inline constexpr TMemoDigits kMemoPieceField{kMemoPieceRecord.offset + kMemoPieceRecord.width, 4};
inline constexpr TMemoDigits kMemoPieceLength{kMemoPieceField.offset + kMemoPieceField.width, 5};
inline constexpr TMemoDigits kMemoPieceLast{kMemoPieceLength.offset + kMemoPieceLength.width, 1};
inline constexpr std::size_t kMemoPieceHeaderBytes = kMemoPieceLast.offset + kMemoPieceLast.width;
// The typed script gathers pieces in a varchar of 8,000 bytes at the least, so that no piece is longer.
inline constexpr std::size_t kMemoPieceBytes = 8000;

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
