#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbf2ext::test {

// A field of a dBASE table built in memory.
struct TFieldSpec {
    std::string name;
    char type = 'C';
    std::uint8_t length = 1;
    // Descriptor bytes 17 and 18: the decimal count (a long C field's high length byte) and Visual
    // FoxPro's flags.
    std::uint8_t decimals = 0;
    std::uint8_t flags = 0;
};

// The bytes of an xBase file (dBASE III unless told otherwise): header, descriptors, terminator, records and the
// end-of-file marker, with every part adjustable so that tests can build broken files too.
class TDbfImage {
public:
    explicit TDbfImage(std::vector<TFieldSpec> fields) : m_fields(std::move(fields))
    {
        m_recordLength = 1;
        for (const auto& field : m_fields) m_recordLength = static_cast<std::uint16_t>(m_recordLength + field.length);
    }

    // Appends one record: the deletion flag and the field values, each padded with spaces.
    TDbfImage& record(const std::vector<std::string>& values, bool deleted = false)
    {
        std::string bytes(1, deleted ? '*' : ' ');
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            std::string value = i < values.size() ? values[i] : "";
            value.resize(m_fields[i].length, ' ');
            bytes += value;
        }
        m_records += bytes;
        ++m_recordCount;
        return *this;
    }

    TDbfImage& version(std::uint8_t value)
    {
        m_version = value;
        return *this;
    }
    TDbfImage& languageDriver(std::uint8_t value)
    {
        m_languageDriver = value;
        return *this;
    }
    TDbfImage& recordLength(std::uint16_t value)
    {
        m_recordLength = value;
        return *this;
    }
    TDbfImage& endOfFileMarker(bool present)
    {
        m_marker = present;
        return *this;
    }
    // Bytes between the terminator and the first record, declared in the header-length field.
    TDbfImage& padding(std::string bytes)
    {
        m_padding = std::move(bytes);
        return *this;
    }
    TDbfImage& headerLength(std::uint16_t value)
    {
        m_headerLength = value;
        return *this;
    }
    // The record count the header declares, in place of the number of records appended.
    TDbfImage& recordCount(std::uint32_t value)
    {
        m_declaredCount = value;
        return *this;
    }
    // Raw bytes appended to the data area in place of records.
    TDbfImage& rawData(const std::string& bytes)
    {
        m_records += bytes;
        return *this;
    }

    // The data area as the data file must hold it: the records, without the marker.
    const std::string& records() const { return m_records; }
    std::uint16_t recordLengthValue() const { return m_recordLength; }

    std::string bytes() const
    {
        std::string out = header();
        out += m_records;
        if (m_marker) out += '\x1A';
        return out;
    }

    // The bytes before the data area: header, descriptors, terminator and padding.
    std::string header() const
    {
        std::string out(32, '\0');
        out[0] = static_cast<char>(m_version);
        out[1] = 126;
        out[2] = 1;
        out[3] = 1;
        put32(out, 4, m_declaredCount.value_or(m_recordCount));
        const auto declaredHeader =
            m_headerLength.value_or(static_cast<std::uint16_t>(32 + 32 * m_fields.size() + 1 + m_padding.size()));
        put16(out, 8, declaredHeader);
        put16(out, 10, m_recordLength);
        out[29] = static_cast<char>(m_languageDriver);
        for (const auto& field : m_fields) {
            std::string descriptor(32, '\0');
            descriptor.replace(0, std::min<std::size_t>(field.name.size(), 11), field.name.substr(0, 11));
            descriptor[11] = field.type;
            descriptor[16] = static_cast<char>(field.length);
            descriptor[17] = static_cast<char>(field.decimals);
            descriptor[18] = static_cast<char>(field.flags);
            out += descriptor;
        }
        out += '\x0D';
        out += m_padding;
        return out;
    }

private:
    static void put16(std::string& out, std::size_t at, std::uint32_t value)
    {
        out[at] = static_cast<char>(value & 0xFF);
        out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    static void put32(std::string& out, std::size_t at, std::uint32_t value)
    {
        put16(out, at, value & 0xFFFF);
        put16(out, at + 2, value >> 16);
    }

    std::vector<TFieldSpec> m_fields;
    std::string m_records;
    std::string m_padding;
    std::optional<std::uint16_t> m_headerLength;
    std::optional<std::uint32_t> m_declaredCount;
    std::uint32_t m_recordCount = 0;
    std::uint16_t m_recordLength = 1;
    std::uint8_t m_version = 3;
    std::uint8_t m_languageDriver = 0;
    bool m_marker = true;
};

}  // namespace dbf2ext::test
