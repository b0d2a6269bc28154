#include "mydbf.h"

namespace dbf2ext {

namespace {

struct TRange {
    unsigned from;
    unsigned to;
    unsigned replacementOfFirst;
};

constexpr TRecodeRow makeRow(std::initializer_list<TRange> ranges)
{
    TRecodeRow row{};
    for (const TRange& range : ranges)
        for (unsigned byte = range.from; byte <= range.to; ++byte)
            row[byte] = static_cast<std::uint8_t>(range.replacementOfFirst + (byte - range.from));
    return row;
}

// Each pair joins the same character in the two code pages, but for the bullet, which goes to the
// bullet operator of 866.
constexpr TRecodeRow kAnsiToOem = makeRow({
    {0xC0, 0xEF, 0x80}, {0xF0, 0xFF, 0xE0},  // А to п, р to я
    {0xA1, 0xA1, 0xF6}, {0xA2, 0xA2, 0xF7},  // Ў ў
    {0xAA, 0xAA, 0xF2}, {0xBA, 0xBA, 0xF3},  // Є є
    {0xAF, 0xAF, 0xF4}, {0xBF, 0xBF, 0xF5},  // Ї ї
    {0xA8, 0xA8, 0xF0}, {0xB8, 0xB8, 0xF1},  // Ё ё
    {0xB0, 0xB0, 0xF8}, {0x95, 0x95, 0xF9},  // degree, bullet
    {0xA0, 0xA0, 0xFF}, {0xA4, 0xA4, 0xFD},  // no-break space, currency sign
    {0xB7, 0xB7, 0xFA}, {0xB9, 0xB9, 0xFC},  // middle dot, numero sign
});

constexpr TRecodeRow kOemToAnsi = makeRow({
    {0x80, 0xAF, 0xC0}, {0xE0, 0xEF, 0xF0},  // А to п, р to я
    {0xF6, 0xF6, 0xA1}, {0xF7, 0xF7, 0xA2},  // Ў ў
    {0xF2, 0xF2, 0xAA}, {0xF3, 0xF3, 0xBA},  // Є є
    {0xF4, 0xF4, 0xAF}, {0xF5, 0xF5, 0xBF},  // Ї ї
    {0xF0, 0xF0, 0xA8}, {0xF1, 0xF1, 0xB8},  // Ё ё
    {0xF8, 0xF8, 0xB0}, {0xF9, 0xF9, 0x95},  // degree, bullet
    {0xFF, 0xFF, 0xA0}, {0xFD, 0xFD, 0xA4},  // no-break space, currency sign
    {0xFA, 0xFA, 0xB7}, {0xFC, 0xFC, 0xB9},  // middle dot, numero sign
});

// The rows with their zero entries filled in as "unchanged", so that recoding is one lookup a byte.
constexpr TRecodeRow substitutionOf(const TRecodeRow& row)
{
    TRecodeRow full{};
    for (unsigned byte = 0; byte < 256; ++byte)
        full[byte] = row[byte] != 0 ? row[byte] : static_cast<std::uint8_t>(byte);
    return full;
}

constexpr std::array<TRecodeRow, 3> kSubstitution = {
    substitutionOf(TRecodeRow{}), substitutionOf(kAnsiToOem), substitutionOf(kOemToAnsi)};

}  // namespace

const std::array<TRecodeRow, 3> RecodeTable = {TRecodeRow{}, kAnsiToOem, kOemToAnsi};

void recodeBlock(std::span<std::byte> block, const TDbfFieldList& fields, std::uint16_t recordLength,
                 TRecodeMode mode)
{
    if (mode == TRecodeMode::none || recordLength == 0) return;
    const TRecodeRow& substitution = kSubstitution.at(static_cast<std::size_t>(mode));
    const std::size_t count = block.size();

    std::size_t offset = 1;  // byte 0 of each record is the deletion flag
    for (const TDbfField& field : fields) {
        if (field.fieldType() == 'C') {
            for (std::size_t record = 0; record + offset < count; record += recordLength) {
                const std::size_t end = std::min(record + offset + field.length(), count);
                for (std::size_t i = record + offset; i < end; ++i)
                    block[i] = std::byte{substitution[std::to_integer<std::uint8_t>(block[i])]};
            }
        }
        offset += field.length();
    }
}

}  // namespace dbf2ext
