// Runs the copier on arbitrary data areas, layouts, block sizes and buffer sizes, and checks it against
// the plain block-by-block copy it replaces: one read per block, each byte of the block that a character
// field of one of its records reaches recoded once, a final end-of-file marker left out, one step per block.
// Buffers of a few records send the copy through many chunks and through the kernel's own copy.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "binary_file.h"
#include "copier.h"
#include "dbf_field.h"
#include "mydbf.h"
#include "scratch_folder.h"

namespace {

using namespace dbf2ext;

void expect(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "copier_fuzzer: %s\n", what);
    std::abort();
}

class TCountingProgress : public TProgressSink {
public:
    void setMaximum(std::int64_t) override {}
    void step() override { ++steps; }
    void reset() noexcept override {}
    std::int64_t steps = 0;
};

// Takes bytes from the front of the input; zeros once it is used up.
class TInput {
public:
    explicit TInput(std::string_view bytes) : m_bytes(bytes) {}
    unsigned byte()
    {
        if (m_bytes.empty()) return 0;
        const auto value = static_cast<unsigned char>(m_bytes.front());
        m_bytes.remove_prefix(1);
        return value;
    }
    unsigned word() { return byte() | byte() << 8; }
    std::string_view rest() const { return m_bytes; }

private:
    std::string_view m_bytes;
};

// The block-by-block copy, written from the rules alone.
std::string referenceCopy(std::string_view area, std::size_t blockBytes, const TDbfFieldList& fields,
                          std::size_t recordLength, TRecodeMode mode, std::int64_t& steps)
{
    std::string out;
    for (std::size_t start = 0; start < area.size(); start += blockBytes) {
        std::string block(area.substr(start, blockBytes));
        const bool last = start + blockBytes >= area.size();
        if (mode != TRecodeMode::none) {
            // A byte that several records' fields reach is recoded once.
            std::vector<bool> reached(block.size(), false);
            std::size_t offset = 1;
            for (const TDbfField& field : fields) {
                if (field.fieldType() == 'C')
                    for (std::size_t record = 0; record + offset < block.size(); record += recordLength)
                        for (std::size_t i = record + offset;
                             i < record + offset + field.length() && i < block.size(); ++i)
                            reached[i] = true;
                offset += field.length();
            }
            const TRecodeRow& row = RecodeTable.at(static_cast<std::size_t>(mode));
            for (std::size_t i = 0; i < block.size(); ++i) {
                const auto entry = row[static_cast<unsigned char>(block[i])];
                if (reached[i] && entry != 0) block[i] = static_cast<char>(entry);
            }
        }
        if (last && block.back() == '\x1A') block.pop_back();
        out += block;
        ++steps;
    }
    return out;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const fuzz::TScratchFolder scratch("dbf2ext-copier-fuzz");
    static const std::string areaPath = scratch.file("area");
    static const std::string dataPath = scratch.file("area.dat");

    TInput input(std::string_view(reinterpret_cast<const char*>(bytes), size));
    const auto mode = static_cast<TRecodeMode>(input.byte() % 3);
    TDbfFieldList fields;
    for (unsigned count = input.byte() % 8; count > 0; --count) {
        const unsigned kind = input.byte();
        fields.push_back(test::makeField("F", kind % 2 == 0 ? 'C' : 'N', static_cast<std::uint8_t>(input.byte() % 64)));
    }
    const unsigned recordLength = input.word() % 200 + 1;
    const std::size_t blockBytes = (input.word() % 300 + 1) * recordLength;
    const std::size_t bufferRecords = input.byte() % 16 + 1;
    const std::string_view area = input.rest();
    if (area.empty()) return 0;

    {
        std::ofstream out(areaPath, std::ios::binary | std::ios::trunc);
        out.write(area.data(), static_cast<std::streamsize>(area.size()));
        expect(static_cast<bool>(out.flush()), "cannot write the data area");
    }
    ::unlink(dataPath.c_str());

    // Whole records, never more than the data area: as the run sizes its buffer.
    const std::size_t bufferSize = std::min(bufferRecords * recordLength, area.size());
    std::vector<std::byte> buffer(bufferSize);
    TCountingProgress progress;
    {
        TBinaryFile source = TBinaryFile::openRead(areaPath);
        TBinaryFile dataFile = TBinaryFile::create(dataPath);
        copyDataArea(source, static_cast<std::int64_t>(area.size()), static_cast<std::int64_t>(blockBytes), buffer,
                     dataFile, fields, static_cast<std::uint16_t>(recordLength), mode, progress);
        dataFile.close();
    }

    std::int64_t expectedSteps = 0;
    const std::string expected = referenceCopy(area, blockBytes, fields, recordLength, mode, expectedSteps);
    expect(readWhole(dataPath) == expected, "the chunked copy differs from the block-by-block copy");
    expect(progress.steps == expectedSteps, "the chunked copy stepped a different number of times");
    return 0;
}
