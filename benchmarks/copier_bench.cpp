// Throughput of the recoding (the reference, field by field, against the kernels) and of the copier on data held in
// memory (memfd files), in bytes per second of data area. Not a test: run build-bench/benchmarks/copier_bench by hand.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "area_copy.h"
#include "copy/copier.h"
#include "copy/field_recoder.h"
#include "copy/recode_kernels.h"
#include "dbf_field.h"
#include "fake_sinks.h"
#include "files/binary_file.h"
#include "reference_copy.h"

namespace dbf2ext {
namespace {

// Each field gets the same name; the benchmarks vary only type and length.
TDbfField makeField(char type, std::uint8_t length)
{
    return test::makeField("F", type, length);
}

// The layout make_source writes: 200 bytes of text in four fields, then numbers, dates, logicals.
const TDbfFieldList kFields{makeField('C', 40), makeField('C', 30), makeField('C', 80), makeField('C', 50),
                            makeField('N', 10), makeField('N', 6),  makeField('N', 12), makeField('D', 8),
                            makeField('D', 8),  makeField('L', 1),  makeField('L', 1)};
// The deletion flag and the fields: 1 + 200 of text + 28 of numbers + 16 of dates + 2 of logicals.
// It must change together with kFields, and so must the bound of 200 used for the text below.
constexpr std::uint16_t kRecordLength = 247;

// Records whose text is mostly Cyrillic letters of 1251 with spaces, the rest digits.
std::vector<std::byte> makeRecords(std::size_t bytes)
{
    std::vector<std::byte> data(bytes);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < bytes; ++i) {
        // A linear congruential step that relies on unsigned wrap-around. The fixed start gives
        // every run the same data, and the draw below skips the low 16 bits, which repeat soonest.
        state = state * 1103515245u + 12345u;
        const std::size_t inRecord = i % kRecordLength;
        const unsigned r = (state >> 16) % 100;
        unsigned value = '0' + r % 10;
        // Offset 0 is the deletion flag, set in about 3 of 100 records. Offsets 1 to 200 are text:
        // a quarter spaces, the rest from 0xC0 to 0xFF, so r = 99 gives 0xC0 + 35 = 0xE3. Beyond
        // them the digit stays, even in dates and logicals.
        if (inRecord == 0)
            value = r < 3 ? '*' : ' ';
        else if (inRecord <= 200)
            value = r < 25 ? ' ' : 0xC0 + r % 64;
        data[i] = std::byte(value);
    }
    return data;
}

// The whole records that fit in one MiB: 4245 of 247 bytes, or 1,048,515 bytes.
constexpr std::size_t kChunk = 1024 * 1024 / kRecordLength * kRecordLength;

void BM_RecodeFieldByField(benchmark::State& state)
{
    const std::vector<std::byte> records = makeRecords(kChunk);
    std::string data(reinterpret_cast<const char*>(records.data()), records.size());
    for (auto _ : state) {
        test::referenceRecodeBlock(data, kFields, kRecordLength, TRecodeMode::ansiToOem);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_RecodeFieldByField);

void BM_RecodeKernel(benchmark::State& state)
{
    const auto kernels = availableRecodeKernels();
    const auto index = static_cast<std::size_t>(state.range(0));
    // The registration below asks for indexes 0 to 2 whatever the processor offers; an index past
    // the list is skipped instead of read.
    if (index >= kernels.size()) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    state.SetLabel(kernels[index].name);
    std::vector<std::byte> data = makeRecords(kChunk);
    // The mask is longer than a record by the slack, and the pattern carries on into it: entry 247
    // is again a flag byte, entry 248 again text.
    std::vector<std::uint8_t> mask(kRecordLength + kRecodeMaskSlack, 0);
    for (std::size_t j = 0; j < mask.size(); ++j) {
        const std::size_t inRecord = j % kRecordLength;
        // Only the four character fields are marked for recoding; the flag byte, numbers, dates
        // and logicals keep 0.
        if (inRecord >= 1 && inRecord <= 200) mask[j] = 0xFF;
    }
    const TRecodeRow& substitution = substitutionRow(TRecodeMode::ansiToOem);
    for (auto _ : state) {
        kernels[index].apply(data, substitution, mask, kRecordLength, 0);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_RecodeKernel)->DenseRange(0, 2);

// A file in memory, reachable by path like any other.
class TMemoryFile {
public:
    // The name is a mere label for memfd_create and need not be unique, so two of these can exist
    // at once.
    TMemoryFile() : m_descriptor(::memfd_create("dbf2ext-bench", 0)) {}
    // A copy would close the same descriptor a second time.
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;
    ~TMemoryFile() { ::close(m_descriptor); }
    // Opening this path gives a new descriptor on the same memory. It works only inside this
    // process and while the object lives.
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_descriptor); }

private:
    int m_descriptor;
};

void BM_CopyDataArea(benchmark::State& state)
{
    const auto mode = static_cast<TRecodeMode>(state.range(0));
    // Computed in 64 bits: 99,999,999 records are about 24.7 billion bytes, more than the whole
    // area, so that case never reaches a block's end.
    const std::int64_t blockBytes = state.range(1) * kRecordLength;
    // Whole records within 64 MiB, plus one byte that the next line turns into the end-of-file
    // marker.
    std::vector<std::byte> area = makeRecords(64u * 1024 * 1024 / kRecordLength * kRecordLength + 1);
    area.back() = kEndOfFileMarker;
    const TMemoryFile sourceFile;
    const TMemoryFile dataFile;
    {
        // The source is filled and closed before the timed loop, so its writing is not measured.
        TBinaryFile writer = TBinaryFile::create(sourceFile.path());
        writer.write(area);
        writer.close();
    }
    const auto dataSize = static_cast<std::int64_t>(area.size());
    const test::TAreaCopySetup setup{.fields = kFields,
                                     .recordLength = kRecordLength,
                                     .mode = mode,
                                     .blockBytes = blockBytes,
                                     .bufferBytes = copyBufferSize(kRecordLength, dataSize)};
    test::TRecordingProgress progress;
    for (auto _ : state) test::copyAreaFile(sourceFile.path(), dataFile.path(), setup, progress);
    state.SetBytesProcessed(state.iterations() * dataSize);
}
// Each of the three modes runs with blocks of one record, of 1000 records and of more records than
// there are.
BENCHMARK(BM_CopyDataArea)
    ->ArgNames({"mode", "records"})
    ->ArgsProduct({{0, 1, 2}, {1, 1000, 99999999}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dbf2ext

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
