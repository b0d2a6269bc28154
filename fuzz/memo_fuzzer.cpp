// Reads arbitrary bytes as a memo file of each format and every block it has, and checks that a read ends, hands on
// no more bytes than the file holds, and says "read" only of a memo its format bounds: a counted memo delivers its
// length exactly, a dBASE III one stops before its first 0x1A.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "source/memo_file.h"
#include "temp_dir.h"

namespace {

using namespace dbf2ext;

void expect(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "memo_fuzzer: %s\n", what);
    std::abort();
}

void readEveryBlock(const std::string& path, TMemoFormat format, std::string_view bytes)
{
    TMemoFile memo(path, format);
    const std::uint32_t blockSize = memo.blockSize();
    // Every block a memo may start at, and a few past the end.
    const std::uint32_t blocks = blockSize == 0 ? 4 : static_cast<std::uint32_t>(bytes.size() / blockSize) + 3;
    for (std::uint32_t block = 0; block < blocks && block < 4096; ++block) {
        std::string got;
        const TMemoOutcome outcome = memo.read(block, [&got](std::span<const std::byte> piece) {
            got.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
        expect(got.size() <= bytes.size(), "a memo longer than its file");
        if (outcome != TMemoOutcome::read) continue;
        const std::size_t start = std::size_t{block} * blockSize;
        expect(block > 0 && blockSize > 0 && start < bytes.size(), "a memo read from no block of the file");
        if (format == TMemoFormat::dBase3) {
            expect(bytes.substr(start, got.size()) == got, "a dBASE III memo differs from its file's bytes");
            expect(got.find('\x1A') == std::string::npos, "a dBASE III memo holds its end marker");
        } else {
            expect(bytes.substr(start + 8, got.size()) == got, "a counted memo differs from its file's bytes");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const test::TTempDir scratch(test::memoryBackedFolder(), "dbf2ext-memo-fuzz");
    static const std::string path = scratch.file("memo");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    test::writeFile(path, std::string(bytes));
    for (const TMemoFormat format : {TMemoFormat::dBase3, TMemoFormat::dBase4, TMemoFormat::foxPro})
        readEveryBlock(path, format, bytes);
    return 0;
}
