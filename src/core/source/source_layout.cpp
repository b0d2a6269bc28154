#include "source/source_layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>

#include "messages.h"
#include "source/table_kind.h"

namespace dbf2ext {

namespace {

const char* versionRefusal(const TDbfHeader& header)
{
    if (header.bytesRead < kHeaderSize) return messages::kNotDbf;
    if (isReadableVersion(header.version())) return nullptr;
    return isLevel7Version(header.version()) ? messages::kUnsupportedDbf : messages::kNotDbf;
}

constexpr std::uint8_t kFoxBaseVersion = 0x02;

// Whether a step read past the declared header length can be one more descriptor: its name starts with a
// printable character, its type is a letter, and the fields still fit in the record.
bool looksLikeDescriptor(const TDbfField& field, std::int64_t widthsBefore, std::uint16_t recordLength)
{
    const auto first = std::to_integer<unsigned>(field.bytes[0]);
    const auto type = static_cast<unsigned char>(field.fieldType());
    const bool letter = (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z');
    return first > 0x20 && first != 0x7F && letter && 1 + widthsBefore + field.length() <= recordLength;
}

// The start of a source read in one call, then the rest straight from the file: the header and the
// descriptors of a small table cost one read instead of one per descriptor, which a batch of
// thousands of tables feels.
class TReadAhead {
public:
    explicit TReadAhead(TBinaryFile& file) : m_file(file) {}

    // Reads as TBinaryFile::read does.
    std::size_t read(std::span<std::byte> into)
    {
        if (!m_filled) {
            m_size = m_file.read(m_buffer);
            m_filled = true;
        }
        const std::size_t fromBuffer = std::min(into.size(), m_size - m_at);
        std::copy_n(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_at), fromBuffer, into.begin());
        m_at += fromBuffer;
        // A buffer read short met the end of the file.
        if (fromBuffer == into.size() || m_size < m_buffer.size()) return fromBuffer;
        return fromBuffer + m_file.read(into.subspan(fromBuffer));
    }

private:
    TBinaryFile& m_file;
    std::array<std::byte, 4096> m_buffer;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
    bool m_filled = false;
};

template <typename TReader>
TDbfHeader headerFrom(TReader& source)
{
    TDbfHeader header;
    header.bytesRead = source.read(header.bytes);
    return header;
}

// Where the descriptors end, and whether a 0x0D terminator ends them there.
struct TDescriptorsEnd {
    std::int64_t at = 0;
    bool terminated = false;
};

template <typename TReader>
std::optional<TDescriptorsEnd> descriptorsFrom(TReader& source, const TDbfHeader& header, std::int64_t fileSize,
                                               TDbfFieldList& fields)
{
    const std::int64_t declared = header.headerLength();
    const bool plausible = declared >= std::int64_t{kHeaderSize + kDescriptorSize + 1} && declared <= fileSize;
    const auto endAtDeclared = [&] {
        fields.resize(static_cast<std::size_t>((declared - std::int64_t{kHeaderSize}) / std::int64_t{kDescriptorSize}));
        return TDescriptorsEnd{declared, false};
    };
    std::int64_t widths = 0;
    // The bound keeps a file whose descriptors never end (a sparse file of zeros) from filling memory.
    for (auto at = std::int64_t{kHeaderSize}; at < kMaxHeaderLength; at += std::int64_t{kDescriptorSize}) {
        TDbfField field;
        const std::size_t delivered = source.read(field.bytes);
        // A terminator may start a short step: the data area can be shorter than 31 bytes.
        if (delivered > 0 && field.bytes[0] == kDescriptorTerminator) return TDescriptorsEnd{at + 1, true};
        const bool whole = delivered == kDescriptorSize;
        // Some writers end the descriptors with another byte (0x0A, 0x00) where the header length says; others
        // declare a header length too small for their descriptors. Past the header length only what looks like
        // a descriptor is read on, so that the records of the first kind are never taken for descriptors.
        if (plausible && at + std::int64_t{kDescriptorSize} > declared
            && (!whole || !looksLikeDescriptor(field, widths, header.recordLength())))
            return endAtDeclared();
        if (!whole || at + std::int64_t{kDescriptorSize} >= kMaxHeaderLength) {
            if (!plausible) return std::nullopt;
            return endAtDeclared();
        }
        fields.push_back(field);
        widths += field.length();
    }
    return std::nullopt;
}

// Marks the fields with what the table's version says about them, and takes the decimal-count byte of C
// fields as their length's high byte when only that makes the fields fill the record.
void settleFieldMeanings(TDbfFieldList& fields, const TDbfHeader& header)
{
    const bool visualFoxPro = isVisualFoxProVersion(header.version());
    std::int64_t shortWidth = 0;
    std::int64_t longWidth = 0;
    for (TDbfField& field : fields) {
        field.visualFoxPro = visualFoxPro;
        shortWidth += field.length();
        field.longCharacter = field.fieldType() == 'C';
        longWidth += field.length();
        field.longCharacter = false;
    }
    if (longWidth == shortWidth || 1 + longWidth != header.recordLength()) return;
    for (TDbfField& field : fields) field.longCharacter = field.fieldType() == 'C';
}

// A dBASE II table starts with 0x02 too, but its 16-byte descriptors follow an 8-byte header: a FoxBASE
// table is told from it by a terminator after whole 32-byte descriptors that fit in its record.
bool isFoxBaseLayout(const TDbfFieldList& fields, const TDescriptorsEnd& end, const TDbfHeader& header)
{
    return end.terminated && !fields.empty() && 1 + fieldsWidth(fields) <= header.recordLength();
}

// Where a Visual FoxPro table's records start: as for the others, but a header length past the end of the
// file leaves no records, where the 263-byte backlink after the descriptors would otherwise be read as
// records.
std::int64_t visualFoxProDataOffset(const TDbfHeader& header, std::int64_t terminatorEnd, std::int64_t fileSize)
{
    const std::int64_t offset = dataOffsetOf(header, terminatorEnd, fileSize);
    return header.headerLength() > fileSize ? fileSize : offset;
}

// Trusts the fields over a header whose record length is too small for them when the data area is whole records
// of the fields, a final end-of-file byte aside: other readers walk the fields, and such tables exist.
void trustFieldsOverShortRecordLength(TBinaryFile& source, TSourceLayout& layout)
{
    const std::uint16_t declared = layout.header.recordLength();
    const std::int64_t fieldsEnd = 1 + fieldsWidth(layout.fields);
    // A record length of 0 stays the copy's to refuse, as it always was.
    if (declared == 0 || declared >= fieldsEnd || fieldsEnd > std::numeric_limits<std::uint16_t>::max()) return;
    const std::int64_t dataSize = layout.dataSize();
    if (dataSize < fieldsEnd) return;
    bool whole = dataSize % fieldsEnd == 0;
    if (!whole && (dataSize - 1) % fieldsEnd == 0) {
        std::byte last{};
        source.seek(layout.fileSize - 1);
        whole = source.read(std::span(&last, 1)) == 1 && last == kEndOfFileMarker;
    }
    if (!whole) return;
    layout.declaredRecordLength = declared;
    layout.header.bytes[10] = std::byte(fieldsEnd & 0xFF);
    layout.header.bytes[11] = std::byte(fieldsEnd >> 8);
}

}  // namespace

bool TDbfField::holdsText() const
{
    const char type = fieldType();
    return (type == 'C' || type == 'V') && (flags() & kBinaryFieldFlag) == 0;
}

bool TDbfField::holdsBinary() const
{
    const char type = fieldType();
    if (type == 'C' || type == 'V') return (flags() & kBinaryFieldFlag) != 0;
    static constexpr std::string_view kBinaryTypes = "IYTBQWGPM0+@O^=";
    return kBinaryTypes.find(type) != std::string_view::npos;
}

bool TDbfField::holdsMemoText() const
{
    return fieldType() == 'M' && (flags() & kBinaryFieldFlag) == 0;
}

bool TDbfField::isMemo() const
{
    const char type = fieldType();
    return type == 'M' || type == 'G' || type == 'P' || type == 'W' || (type == 'B' && !visualFoxPro);
}

std::vector<std::int64_t> fieldOffsets(const TDbfFieldList& fields)
{
    std::vector<std::int64_t> offsets;
    offsets.reserve(fields.size());
    std::int64_t offset = 1;
    for (const TDbfField& field : fields) {
        offsets.push_back(offset);
        offset += field.length();
    }
    return offsets;
}

std::int64_t fieldsWidth(const TDbfFieldList& fields)
{
    std::int64_t width = 0;
    for (const TDbfField& field : fields) width += field.length();
    return width;
}

std::string TDbfField::name() const
{
    std::string text;
    for (std::size_t i = 0; i < 11 && bytes[i] != std::byte{0}; ++i) text.push_back(static_cast<char>(bytes[i]));
    return text;
}

TDbfHeader readSourceHeader(TBinaryFile& source)
{
    return headerFrom(source);
}

std::optional<std::int64_t> readFieldDescriptors(TBinaryFile& source, const TDbfHeader& header, std::int64_t fileSize,
                                                 TDbfFieldList& fields)
{
    const std::optional<TDescriptorsEnd> end = descriptorsFrom(source, header, fileSize, fields);
    return end ? std::optional(end->at) : std::nullopt;
}

std::int64_t dataOffsetOf(const TDbfHeader& header, std::int64_t terminatorEnd, std::int64_t fileSize)
{
    // The descriptors were read, so a smaller size means the file shrank meanwhile or reports no true
    // size (procfs); a negative data area would otherwise become a huge buffer.
    if (fileSize < terminatorEnd) throw EInOutError(kErrorReadBeyondEnd);
    const std::int64_t declared = header.headerLength();
    return declared >= terminatorEnd && declared <= fileSize ? declared : terminatorEnd;
}

std::int64_t TSourceLayout::recordsHeld() const
{
    const std::uint16_t recordLength = header.recordLength();
    return recordLength == 0 ? 0 : dataSize() / recordLength;
}

TSourceLayout readSourceLayout(TBinaryFile& source)
{
    TReadAhead reader(source);
    TSourceLayout layout;
    layout.header = headerFrom(reader);
    if ((layout.refusal = versionRefusal(layout.header))) return layout;
    layout.fileSize = source.size();
    const std::optional<TDescriptorsEnd> end = descriptorsFrom(reader, layout.header, layout.fileSize, layout.fields);
    if (!end || (layout.header.version() == kFoxBaseVersion && !isFoxBaseLayout(layout.fields, *end, layout.header))) {
        layout.refusal = messages::kNotDbf;
        return layout;
    }
    settleFieldMeanings(layout.fields, layout.header);
    layout.dataOffset = isVisualFoxProVersion(layout.header.version())
        ? visualFoxProDataOffset(layout.header, end->at, layout.fileSize)
        : dataOffsetOf(layout.header, end->at, layout.fileSize);
    trustFieldsOverShortRecordLength(source, layout);
    return layout;
}

TSourceLayout readSourceLayout(const std::string& path)
{
    TBinaryFile source = TBinaryFile::openRead(path);
    return readSourceLayout(source);
}

}  // namespace dbf2ext
