// Writes a dBASE III table of about the requested size for benchmarks: character fields of Cyrillic
// text in code page 1251 (or 866), numeric, date and logical fields, and about one record in thirty
// deleted. The content is pseudo-random but the same for the same arguments.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "dbf_image.h"

namespace {

using dbf2ext::test::TFieldSpec;

// With the deletion flag these fields make records of 247 bytes. The types used here are the ones
// the switch in main fills.
const std::vector<TFieldSpec> kFields{{"NAME", 'C', 40}, {"CITY", 'C', 30},  {"ADDRESS", 'C', 80}, {"NOTE", 'C', 50},
                                      {"ID", 'N', 10},   {"CODE", 'N', 6},   {"AMOUNT", 'N', 12},  {"BORN", 'D', 8},
                                      {"HIRED", 'D', 8}, {"ACTIVE", 'L', 1}, {"MARRIED", 'L', 1}};

// Held as UTF-8 and recoded once at the start of main. Letters outside the Russian alphabet would
// come out as question marks.
constexpr std::array<std::string_view, 16> kWords{
    "Иванов",   "Петрова", "Сидоренко", "Александр", "Мария",  "Ёлкин",       "улица",   "Ленина",
    "проспект", "Мира",    "дом",       "квартира",  "Москва", "Новосибирск", "Юрьевич", "Щукина"};

// UTF-8 Cyrillic to code page 1251; ASCII passes.
std::string toAnsi(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Joins the five low bits of the lead byte with the six of the next, which ++i consumes.
        // "И" is D0 98: 0x10 << 6 | 0x18 = 0x418, which becomes 0xC0 + 8 = 0xC8. Only two-byte
        // sequences are decoded, which covers Cyrillic.
        const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        // The 64 letters from А to я stand in the same order in both sets, so one offset serves
        // them all; Ё and ё lie outside that run.
        if (code >= 0x410 && code <= 0x44F)
            out += static_cast<char>(0xC0 + (code - 0x410));
        else if (code == 0x401)
            out += '\xA8';
        else if (code == 0x451)
            out += '\xB8';
        else
            out += '?';
    }
    return out;
}

// Code page 1251 Cyrillic letters to 866.
char toOem(char ansi)
{
    const auto byte = static_cast<unsigned char>(ansi);
    // Code page 866 splits the alphabet: А to п move to 0x80-0xAF, while р to я land at 0xE0-0xEF,
    // hence two offsets.
    if (byte >= 0xC0 && byte <= 0xEF) return static_cast<char>(byte - 0x40);
    if (byte >= 0xF0) return static_cast<char>(byte - 0x10);
    if (byte == 0xA8) return '\xF0';
    if (byte == 0xB8) return '\xF1';
    return ansi;
}

// A linear congruential generator modulo 2^64 with a fixed start, so each run draws the same
// sequence. One more or one fewer call changes everything drawn after it.
class TRandom {
public:
    std::uint32_t next(std::uint32_t bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The high bits are used, as the low ones repeat soonest. The result runs from 0 to bound
        // - 1, and bound must not be 0.
        return static_cast<std::uint32_t>((m_state >> 33) % bound);
    }

private:
    std::uint64_t m_state = 42;
};

void putText(std::string& record, std::size_t at, std::size_t width, TRandom& random,
             const std::vector<std::string>& words)
{
    std::string text;
    // Wider fields get more words: a width of 40 gives 1 + next(4), so one to four.
    const std::uint32_t wordCount = 1 + random.next(static_cast<std::uint32_t>(width / 12 + 1));
    for (std::uint32_t w = 0; w < wordCount; ++w) {
        if (!text.empty()) text += ' ';
        text += words[random.next(static_cast<std::uint32_t>(words.size()))];
        if (random.next(4) == 0) text += ", " + std::to_string(random.next(200));
    }
    // Cuts or fills to exactly the field's width, so the replacement never changes the record's
    // length. The words hold one byte per letter by now, so a cut cannot split a letter.
    text.resize(width, ' ');
    record.replace(at, width, text);
}

void putNumber(std::string& record, std::size_t at, std::size_t width, std::uint64_t value)
{
    std::string text = std::to_string(value);
    // Keeps the last digits of a number too long for its field: 123456789 in a width of 6 becomes
    // 456789.
    if (text.size() > width) text = text.substr(text.size() - width);
    record.replace(at + width - text.size(), text.size(), text);
}

void putDate(std::string& record, std::size_t at, TRandom& random)
{
    char date[9];
    // Days stop at 28, so every date exists in any month; years run from 1940 to 2019. The text is
    // always eight digits, and the buffer's ninth byte holds the null.
    std::snprintf(date, sizeof date, "%04u%02u%02u", 1940 + random.next(80), 1 + random.next(12), 1 + random.next(28));
    record.replace(at, 8, date);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: make_source OUTPUT MEBIBYTES [oem]\n";
        return 64;
    }
    const std::string path = argv[1];
    const std::uint64_t wanted = std::stoull(argv[2]) * 1024 * 1024;
    const bool oem = argc > 3 && std::string_view(argv[3]) == "oem";

    std::vector<std::string> words;
    for (std::string_view word : kWords) {
        std::string ansi = toAnsi(word);
        // Recoding goes by way of 1251, and is done here once per word so that filling the records
        // only copies bytes.
        if (oem) std::transform(ansi.begin(), ansi.end(), ansi.begin(), toOem);
        words.push_back(ansi);
    }

    dbf2ext::test::TDbfImage image(kFields);
    const std::uint16_t recordLength = image.recordLengthValue();
    // The header is built twice: first to learn its size, which the number of records depends on,
    // then with that number in it.
    const std::uint64_t headerLength = image.header().size();
    // One byte is kept for the end marker. The comparison keeps the unsigned subtraction from
    // wrapping, so a size of 0 gives a table without records.
    const std::uint64_t records = wanted > headerLength + 1u ? (wanted - headerLength - 1) / recordLength : 0;
    const std::string header = image.recordCount(static_cast<std::uint32_t>(records)).header();

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    TRandom random;
    std::string batch;
    std::string record(recordLength, ' ');
    for (std::uint64_t r = 0; r < records; ++r) {
        record[0] = random.next(30) == 0 ? '*' : ' ';
        // Fields start after the deletion flag at offset 0.
        std::size_t at = 1;
        for (const TFieldSpec& field : kFields) {
            switch (field.type) {
            case 'C': putText(record, at, field.length, random, words); break;
            // Values stay below a billion, nine digits at most, so only CODE with its width of 6
            // has digits cut.
            case 'N': putNumber(record, at, field.length, random.next(1000000000)); break;
            case 'D': putDate(record, at, random); break;
            // Logical fields: true, false or the question mark dBASE uses for a value not set.
            default: record[at] = "TF?"[random.next(3)]; break;
            }
            at += field.length;
        }
        batch += record;
        // Records are gathered to about 1 MiB per write instead of being written one by one.
        if (batch.size() >= (1u << 20)) {
            out.write(batch.data(), static_cast<std::streamsize>(batch.size()));
            batch.clear();
        }
    }
    // The end-of-file marker goes out with the last partial batch, so it is written even when
    // there are no records.
    batch += '\x1A';
    out.write(batch.data(), static_cast<std::streamsize>(batch.size()));
    // Closing flushes what is still buffered, so the test comes after it. It also catches a failed
    // open, since the stream stays in its failed state through the writes.
    out.close();
    if (!out) {
        std::cerr << "cannot write " << path << '\n';
        return 1;
    }
    return 0;
}
