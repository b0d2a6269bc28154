#include "source_layout.h"

#include <algorithm>

namespace dbf2ext {

std::string TDbfField::name() const
{
    std::string text;
    for (std::size_t i = 0; i < 11 && bytes[i] != std::byte{0}; ++i)
        text.push_back(static_cast<char>(bytes[i]));
    return text;
}

TDbfHeader readSourceHeader(TBinaryFile& source)
{
    TDbfHeader header;
    header.bytesRead = source.read(header.bytes);
    return header;
}

std::optional<std::int64_t> readFieldDescriptors(TBinaryFile& source, TDbfFieldList& fields)
{
    for (;;) {
        TDbfField field;
        const std::size_t delivered = source.read(field.bytes);
        // A terminator may start a short step: the data area can be shorter than 31 bytes.
        if (delivered > 0 && field.bytes[0] == kDescriptorTerminator) break;
        if (delivered < kDescriptorSize) return std::nullopt;
        fields.push_back(field);
    }
    return static_cast<std::int64_t>(kHeaderSize + kDescriptorSize * fields.size() + 1);
}

bool isAcceptableFieldName(const std::string& name)
{
    const auto acceptable = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '_' || byte == '$' || byte == ' ';
    };
    const bool onlySpaces = std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
    return !onlySpaces && std::all_of(name.begin(), name.end(), acceptable);
}

std::int64_t dataOffsetOf(const TDbfHeader& header, std::int64_t terminatorEnd, std::int64_t fileSize)
{
    // The descriptors were read, so a smaller size means the file shrank meanwhile or reports no true
    // size (procfs); a negative data area would otherwise become a huge buffer.
    if (fileSize < terminatorEnd) throw EInOutError(kErrorReadBeyondEnd);
    const std::int64_t declared = header.headerLength();
    return declared >= terminatorEnd && declared <= fileSize ? declared : terminatorEnd;
}

}  // namespace dbf2ext
