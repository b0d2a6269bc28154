// Runs the copier on arbitrary data areas, layouts, block sizes and buffer sizes, and checks it against
// the plain block-by-block copy it replaces: one read per block, each byte of the block that a character
// field of one of its records reaches recoded once, a final end-of-file marker left out, one step per block.
// Buffers of a few records send the copy through many chunks and through the kernel's own copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "area_copy.h"
#include "dbf_field.h"
#include "fake_sinks.h"
#include "reference_copy.h"
#include "temp_dir.h"

namespace {

using namespace dbf2ext;

void expect(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "copier_fuzzer: %s\n", what);
    std::abort();
}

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // libFuzzer's own exits skip the folder's removal and leave it, empty but for the last input's files.
    static const test::TTempDir scratch(test::memoryBackedFolder(), "dbf2ext-copier-fuzz");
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
    const std::string area(input.rest());
    if (area.empty()) return 0;

    test::writeFile(areaPath, area);
    ::unlink(dataPath.c_str());
    test::TRecordingProgress progress;
    // Whole records, never more than the data area: as the run sizes its buffer.
    test::copyAreaFile(areaPath, dataPath,
                       {.fields = fields,
                        .recordLength = static_cast<std::uint16_t>(recordLength),
                        .mode = mode,
                        .blockBytes = static_cast<std::int64_t>(blockBytes),
                        .bufferBytes = std::min(bufferRecords * recordLength, area.size())},
                       progress);

    const std::string expected =
        test::referenceDataFile(area, fields, static_cast<std::uint16_t>(recordLength), blockBytes, mode);
    expect(test::readFile(dataPath) == expected, "the chunked copy differs from the block-by-block copy");
    expect(progress.steps == test::referenceSteps(area.size(), blockBytes),
           "the chunked copy stepped a different number of times");
    return 0;
}
