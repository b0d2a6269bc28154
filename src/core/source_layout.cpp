#include "source_layout.h"

#include <algorithm>

#include "messages.h"

namespace dbf2ext {

namespace {

constexpr std::uint8_t kSupportedVersion = 3;
constexpr std::uint8_t kUnsupportedVersion = 4;

const char* versionRefusal(const TDbfHeader& header)
{
    if (header.bytesRead < kHeaderSize) return messages::kNotDbf;
    if (header.version() == kSupportedVersion) return nullptr;
    return header.version() == kUnsupportedVersion ? messages::kUnsupportedDbf : messages::kNotDbf;
}

// Whether a step read past the declared header length can be one more descriptor: its name starts with a
// printable character, its type is a letter, and the fields still fit in the record.
bool looksLikeDescriptor(const TDbfField& field, std::int64_t widthsBefore, std::uint16_t recordLength)
{
    const auto first = std::to_integer<unsigned>(field.bytes[0]);
    const auto type = static_cast<unsigned char>(field.fieldType());
    const bool letter = (type >= 'A' && type <= 'Z') || (type >= 'a' && type <= 'z');
    return first > 0x20 && first != 0x7F && letter && 1 + widthsBefore + field.length() <= recordLength;
}

}  // namespace

std::string TDbfField::name() const
{
    std::string text;
    for (std::size_t i = 0; i < 11 && bytes[i] != std::byte{0}; ++i) text.push_back(static_cast<char>(bytes[i]));
    return text;
}

TDbfHeader readSourceHeader(TBinaryFile& source)
{
    TDbfHeader header;
    header.bytesRead = source.read(header.bytes);
    return header;
}

std::optional<std::int64_t> readFieldDescriptors(TBinaryFile& source, const TDbfHeader& header, std::int64_t fileSize,
                                                 TDbfFieldList& fields)
{
    const std::int64_t declared = header.headerLength();
    const bool plausible = declared >= std::int64_t{kHeaderSize + kDescriptorSize + 1} && declared <= fileSize;
    const auto endAtDeclared = [&] {
        fields.resize(static_cast<std::size_t>((declared - std::int64_t{kHeaderSize}) / std::int64_t{kDescriptorSize}));
        return declared;
    };
    std::int64_t widths = 0;
    // The bound keeps a file whose descriptors never end (a sparse file of zeros) from filling memory.
    for (auto at = std::int64_t{kHeaderSize}; at < kMaxHeaderLength; at += std::int64_t{kDescriptorSize}) {
        TDbfField field;
        const std::size_t delivered = source.read(field.bytes);
        // A terminator may start a short step: the data area can be shorter than 31 bytes.
        if (delivered > 0 && field.bytes[0] == kDescriptorTerminator) return at + 1;
        const bool whole = delivered == kDescriptorSize;
        // Some writers end the descriptors with another byte (0x0A, 0x00) where the header length says; others
        // declare a header length too small for their descriptors. Past the header length only what looks like
        // a descriptor is read on, so that the records of the first kind are never taken for descriptors.
        if (plausible && at + std::int64_t{kDescriptorSize} > declared
            && (!whole || !looksLikeDescriptor(field, widths, header.recordLength())))
            return endAtDeclared();
        if (!whole || at + std::int64_t{kDescriptorSize} >= kMaxHeaderLength)
            return plausible ? std::optional(endAtDeclared()) : std::nullopt;
        fields.push_back(field);
        widths += field.length();
    }
    return std::nullopt;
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
    TSourceLayout layout;
    layout.header = readSourceHeader(source);
    if ((layout.refusal = versionRefusal(layout.header))) return layout;
    layout.fileSize = source.size();
    const std::optional<std::int64_t> terminatorEnd =
        readFieldDescriptors(source, layout.header, layout.fileSize, layout.fields);
    if (!terminatorEnd) {
        layout.refusal = messages::kNotDbf;
        return layout;
    }
    layout.dataOffset = dataOffsetOf(layout.header, *terminatorEnd, layout.fileSize);
    return layout;
}

TSourceLayout readSourceLayout(const std::string& path)
{
    TBinaryFile source = TBinaryFile::openRead(path);
    return readSourceLayout(source);
}

}  // namespace dbf2ext
