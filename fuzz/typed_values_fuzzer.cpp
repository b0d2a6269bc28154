// Reads arbitrary bytes as a table (the first byte chooses the dialect, whether deleted records are kept and the
// character set rule; the rest is the source), decodes every record of its data area into the typed values and
// writes them in the external record layout, and checks that a column that cannot be NULL never is, that text
// points into its record, that every NULL is counted once, and that the typed file holds a record per record kept.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/binary_file.h"
#include "plan/table_columns.h"
#include "scripts/typed_script_writer.h"
#include "source/source_layout.h"
#include "temp_dir.h"
#include "typed/typed_file_writer.h"

namespace {

using namespace dbf2ext;

// Aborting is what makes libFuzzer report the input and keep it; a plain return would count as a
// pass.
void expect(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "typed_values_fuzzer: %s\n", what);
    std::abort();
}

// Adds up the decoder's own counts over all columns and kinds, for comparison with the tally
// checkRecords keeps value by value.
std::int64_t countedNulls(const TValueDecoder& decoder)
{
    std::int64_t total = 0;
    for (const TNullCounts& counts : decoder.nullCounts())
        for (const std::int64_t count : counts) total += count;
    return total;
}

// Decodes and lays out each whole record in memory, without the writer. recordLength must not be
// 0, or the loop would never advance.
void checkRecords(const TColumnPlan& plan, const TTypedScript& script, std::span<const std::byte> records,
                  std::uint16_t recordLength)
{
    TValueDecoder decoder(plan, script.columns);
    const TExternalLayout layout(script.columns, nullableColumns(decoder));
    std::vector<TTypedValue> values(script.columns.size());
    std::vector<std::byte> typed(static_cast<std::size_t>(layout.recordLength()));
    std::int64_t nulls = 0;
    // Bytes after the last whole record are ignored: 28 bytes in records of 9 give three records
    // and one byte over, which may be the end-of-file marker.
    for (std::size_t at = 0; at + recordLength <= records.size(); at += recordLength) {
        const std::span<const std::byte> record = records.subspan(at, recordLength);
        decoder.decode(record, values);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TTypedValue& value = values[i];
            nulls += value.null ? 1 : 0;
            expect(!value.null || decoder.canBeNull(i), "a NULL where the column cannot be NULL");
            // An empty text may point anywhere, so only a text with bytes is held to the record's
            // bounds.
            if (value.null || value.text.empty()) continue;
            // The end may equal the record's end, as it does for a last field filled to its full
            // width.
            expect(value.text.data() >= record.data()
                       && value.text.data() + value.text.size() <= record.data() + record.size(),
                   "text outside its record");
        }
        layout.write(values, typed);
    }
    expect(nulls == countedNulls(decoder), "NULLs counted otherwise than made");
}

// Sends the same records through the writer into a real file and checks the totals: rows written
// times the typed record length must be the file's size, and rows written plus deleted ones left
// out must be the number of whole records.
void checkWriter(const TColumnPlan& plan, const TTypedScript& script, std::span<const std::byte> records,
                 std::uint16_t recordLength, const std::string& path)
{
    TBinaryFile file = TBinaryFile::create(path);
    TTypedFileWriter writer(plan, script, recordLength, file);
    writer.addRecords(records);
    // The flush has to come before the size is read, or rows the writer still holds would be
    // missing from the file.
    writer.flush();
    const std::int64_t typedLength = writer.layout().recordLength();
    expect(file.size() == writer.rowsWritten() * typedLength, "a typed file of another size than its rows");
    expect(writer.rowsWritten() + writer.deletedLeftOut() == static_cast<std::int64_t>(records.size() / recordLength),
           "records neither written nor left out");
    file.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made at the first input and kept for the process, so later inputs reuse the same two paths.
    static const test::TTempDir scratch(test::memoryBackedFolder(), "dbf2ext-typed-fuzz");
    static const std::string sourcePath = scratch.file("source.dbf");
    static const std::string typedPath = scratch.file("typed.dat");
    // An empty input has no choice byte to read.
    if (size < 1) return 0;
    const unsigned choice = data[0];
    test::writeFile(sourcePath, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    TBinaryFile source = TBinaryFile::openRead(sourcePath);
    const TSourceLayout layout = readSourceLayout(source);
    // A refused source or plan is a proper end, not a failure; there are just no values to check.
    if (layout.refusal) return 0;
    TScriptOptions options;
    // The low three bits of the choice are independent: 1 picks dialect one, 2 keeps deleted
    // records, 4 names the character set. A choice of 5 thus gives dialect one with ASCII named
    // and deleted records left out.
    if ((choice & 4U) != 0) {
        options.charset = TCharsetRule::named;
        options.charsetName = "ASCII";
    }
    const TColumnPlan plan = planTableColumns(layout, TRecodeMode::none, options);
    if (plan.refusal) return 0;
    TTypedScriptOptions typedOptions;
    typedOptions.dialect = (choice & 1U) != 0 ? TSqlDialect::one : TSqlDialect::three;
    typedOptions.keepDeleted = (choice & 2U) != 0;
    const TTypedScript script = typedScriptOf(plan, typedOptions);

    const std::uint16_t recordLength = layout.header.recordLength();
    // Both checks rely on this: a length of 0 would keep checkRecords looping and make checkWriter
    // divide by zero.
    if (recordLength == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The offset is capped at the source's size because substr throws beyond it; at exactly the
    // size it gives an empty area, and both checks then run on no records.
    const auto offset =
        static_cast<std::size_t>(std::min<std::int64_t>(layout.dataOffset, static_cast<std::int64_t>(bytes.size())));
    // The records are a view of the fuzzer's own input, not of the file just written, and the
    // decoded texts point into it, so it must outlive both checks.
    const std::span<const std::byte> records = std::as_bytes(std::span(bytes.substr(offset)));
    checkRecords(plan, script, records, recordLength);
    checkWriter(plan, script, records, recordLength, typedPath);
    return 0;
}
