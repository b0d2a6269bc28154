#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "copy/field_recoder.h"
#include "source/source_layout.h"

namespace dbf2ext::test {

// Recodes in place, the plain way the recoding was first written, the bytes of `block` (which starts at
// a record boundary and may end inside a record) that a character field of one of its records reaches,
// each once, one table lookup a byte. Mode none changes nothing.
inline void referenceRecodeBlock(std::string& block, const TDbfFieldList& fields, std::uint16_t recordLength,
                                 TRecodeMode mode)
{
    if (mode == TRecodeMode::none) return;
    // A byte that several records' fields reach is recoded once.
    std::vector<bool> reached(block.size(), false);
    std::size_t offset = 1;
    for (const TDbfField& field : fields) {
        if (field.fieldType() == 'C')
            for (std::size_t record = 0; record + offset < block.size(); record += recordLength)
                for (std::size_t i = record + offset; i < std::min(record + offset + field.length(), block.size()); ++i)
                    reached[i] = true;
        offset += field.length();
    }
    const TRecodeRow& row = RecodeTable[static_cast<std::size_t>(mode)];
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto entry = row[static_cast<unsigned char>(block[i])];
        if (reached[i] && entry != 0) block[i] = static_cast<char>(entry);
    }
}

// What the data file must hold, computed the plain way the copy was first written: the data area
// block by block, the last block without a final 0x1A, each block recoded by referenceRecodeBlock.
inline std::string referenceDataFile(const std::string& area, const TDbfFieldList& fields, std::uint16_t recordLength,
                                     std::size_t blockBytes, TRecodeMode mode)
{
    std::string out;
    for (std::size_t start = 0; start < area.size(); start += blockBytes) {
        std::string block = area.substr(start, blockBytes);
        if (start + blockBytes >= area.size() && block.back() == '\x1A') block.pop_back();
        referenceRecodeBlock(block, fields, recordLength, mode);
        out += block;
    }
    return out;
}

// The progress steps of that copy: one a block, the last block possibly shorter.
inline std::int64_t referenceSteps(std::size_t areaBytes, std::size_t blockBytes)
{
    return static_cast<std::int64_t>((areaBytes + blockBytes - 1) / blockBytes);
}

// Every byte value in turn, then pseudo-random bytes: `size` bytes that reach every recoding entry.
inline std::string varietyBytes(std::size_t size, std::uint32_t seed = 7)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i < 256 ? i : (seed >> 16) & 0xFF);
    }
    return bytes;
}

}  // namespace dbf2ext::test
