#include "copy/field_recoder.h"

#include <algorithm>

#include "copy/recode_kernels.h"

namespace dbf2ext {

namespace {

constexpr TRecodeRow substitutionOf(const TRecodeRow& row)
{
    TRecodeRow full{};
    for (unsigned byte = 0; byte < 256; ++byte)
        full[byte] = row[byte] != 0 ? row[byte] : static_cast<std::uint8_t>(byte);
    return full;
}

constexpr std::array<TRecodeRow, 3> kSubstitution = {substitutionOf(RecodeTable[0]), substitutionOf(RecodeTable[1]),
                                                     substitutionOf(RecodeTable[2])};

constexpr bool leavesAsciiAlone(const TRecodeRow& row)
{
    for (unsigned byte = 0; byte < 0x80; ++byte)
        if (row[byte] != byte) return false;
    return true;
}
static_assert(leavesAsciiAlone(kSubstitution[1]) && leavesAsciiAlone(kSubstitution[2]),
              "the vector kernels look at bytes from 0x80 up only");

}  // namespace

const TRecodeRow& substitutionRow(TRecodeMode mode)
{
    return kSubstitution.at(static_cast<std::size_t>(mode));
}

TFieldRecoder::TFieldRecoder(const TDbfFieldList& fields, std::uint16_t recordLength, TRecodeMode mode,
                             std::int64_t blockBytes)
    : m_recordLength(recordLength), m_blockBytes(blockBytes)
{
    if (mode == TRecodeMode::none || recordLength == 0 || blockBytes <= 0) return;
    m_substitution = &substitutionRow(mode);

    struct TCharacterField {
        std::int64_t offset;
        std::int64_t length;
    };
    std::vector<TCharacterField> characterFields;
    bool withinRecords = true;
    const std::vector<std::int64_t> offsets = fieldOffsets(fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].holdsText() && fields[i].length() > 0) {
            characterFields.push_back({offsets[i], fields[i].length()});
            if (offsets[i] + fields[i].length() > recordLength) withinRecords = false;
        }
    }
    if (characterFields.empty()) return;

    // A byte at offset o of a block lies in field f of some record of the block when o >= f.offset and
    // (o - f.offset) mod recordLength < f.length. From the last field's offset on, the first condition
    // always holds and the pattern repeats with the record; before it, the fields join it one by one.
    const auto period = static_cast<std::size_t>(recordLength);
    std::vector<std::uint8_t> periodic(period, 0);
    const auto addField = [&](const TCharacterField& field) {
        const std::int64_t reach = std::min<std::int64_t>(field.length, recordLength);
        for (std::int64_t j = 0; j < reach; ++j)
            periodic[static_cast<std::size_t>((field.offset + j) % recordLength)] = 0xFF;
    };
    if (!withinRecords) {
        const auto blockStart = static_cast<std::size_t>(std::min(characterFields.back().offset, blockBytes));
        m_blockStartMask.assign(blockStart, 0);
        std::size_t next = 0;
        for (std::size_t o = 0; o < blockStart; ++o) {
            while (next < characterFields.size() && characterFields[next].offset <= static_cast<std::int64_t>(o))
                addField(characterFields[next++]);
            m_blockStartMask[o] = periodic[o % period];
        }
    }
    for (const TCharacterField& field : characterFields) addField(field);
    m_mask.resize(period + kRecodeMaskSlack);
    for (std::size_t j = 0; j < m_mask.size(); ++j) m_mask[j] = periodic[j % period];
}

void TFieldRecoder::recode(std::span<std::byte> bytes, std::int64_t position) const
{
    if (!changesAnything() || bytes.empty()) return;
    if (m_blockStartMask.empty()) {
        recodeWithinBlock(bytes, position % m_blockBytes);
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t offsetInBlock = (position + static_cast<std::int64_t>(done)) % m_blockBytes;
        const auto piece = static_cast<std::size_t>(
            std::min<std::int64_t>(m_blockBytes - offsetInBlock, static_cast<std::int64_t>(bytes.size() - done)));
        recodeWithinBlock(bytes.subspan(done, piece), offsetInBlock);
        done += piece;
    }
}

void TFieldRecoder::recodeWithinBlock(std::span<std::byte> bytes, std::int64_t offsetInBlock) const
{
    // Blocks are whole records, so past the block's first bytes a byte's offset in its record follows
    // from its offset in the block; bytes may run on into the next blocks when no field passes its record.
    const auto size = static_cast<std::int64_t>(bytes.size());
    const auto startBytes = static_cast<std::size_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(m_blockStartMask.size()) - offsetInBlock, 0, size));
    for (std::size_t i = 0; i < startBytes; ++i)
        if (m_blockStartMask[static_cast<std::size_t>(offsetInBlock) + i] != 0)
            bytes[i] = std::byte{(*m_substitution)[std::to_integer<std::uint8_t>(bytes[i])]};
    if (startBytes == bytes.size()) return;
    static const TRecodeKernel kernel = availableRecodeKernels().front();
    const auto phase =
        static_cast<std::size_t>((offsetInBlock + static_cast<std::int64_t>(startBytes)) % m_recordLength);
    kernel.apply(bytes.subspan(startBytes), *m_substitution, m_mask, static_cast<std::size_t>(m_recordLength), phase);
}

}  // namespace dbf2ext
