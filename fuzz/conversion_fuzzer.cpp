// Runs the whole conversion, typed script included, on arbitrary bytes and checks that every run ends in
// one of the four outcomes a user may see: a refusal, an input/output failure, a division failure, or a
// data file that holds exactly the source's data area. The first byte of an input chooses the mode (its
// value mod 3) and the typed script's dialect (3 when its value / 3 is even, else 1), the next four the
// records per block; the rest is the source file.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "conversion.h"
#include "copy/field_recoder.h"
#include "fake_sinks.h"
#include "files/binary_file.h"
#include "messages.h"
#include "temp_dir.h"

namespace {

using namespace dbf2ext;

constexpr std::size_t kParameterBytes = 5;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "conversion_fuzzer: %s\n", what);
    std::abort();
}

void expect(bool condition, const char* what)
{
    if (!condition) fail(what);
}

std::optional<std::string> readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) fail("cannot write the source");
}

unsigned byteAt(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// The version bytes of tables with 32-byte descriptors: dBASE III and IV, FoxBASE, FoxPro, Visual FoxPro.
bool isReadableVersion(unsigned version)
{
    for (const unsigned readable : {0x02U, 0x03U, 0x30U, 0x31U, 0x32U, 0x43U, 0x63U, 0x83U, 0x8BU, 0xCBU, 0xF5U, 0xFBU})
        if (version == readable) return true;
    return false;
}

// The source's layout worked out here, apart from the core, from the bytes alone.
struct TExpectedLayout {
    bool complete = false;    // a terminator was found
    bool terminated = false;  // by a 0x0D byte, not by the header length
    std::size_t fieldCount = 0;
    std::uint16_t recordLength = 0;
    std::string dataArea;              // what the data file must hold in mode none
    std::vector<bool> characterBytes;  // data-area bytes that a text field may cover
};

// The fields' lengths: a C field's decimal count is its length's high byte when that, and only that,
// makes the fields fill the record.
std::vector<std::size_t> fieldLengths(std::string_view source, std::size_t fieldCount, std::size_t recordLength)
{
    std::vector<std::size_t> lengths;
    std::size_t shortSum = 0;
    std::size_t longSum = 0;
    for (std::size_t field = 0; field < fieldCount; ++field) {
        const std::size_t descriptor = 32 + 32 * field;
        lengths.push_back(byteAt(source, descriptor + 16));
        shortSum += lengths.back();
        longSum += lengths.back() + (source[descriptor + 11] == 'C' ? byteAt(source, descriptor + 17) << 8 : 0);
    }
    if (longSum != shortSum && 1 + longSum == recordLength)
        for (std::size_t field = 0; field < fieldCount; ++field)
            if (source[32 + 32 * field + 11] == 'C') lengths[field] += byteAt(source, 32 + 32 * field + 17) << 8;
    return lengths;
}

TExpectedLayout expectedLayout(std::string_view source)
{
    TExpectedLayout layout;
    if (source.size() < 32) return layout;
    // Descriptors end at a 0x0D that starts a step, or, when the header length lies between 65 and the
    // file's size, where it says, unless the steps past it look like descriptors (a printable first byte,
    // a letter as type, room in the record); never past byte 65535. Steps read on past it that meet no
    // terminator are not descriptors: the fields are then the whole steps the header length holds.
    const std::size_t declared = byteAt(source, 8) | byteAt(source, 9) << 8;
    const bool plausible = declared >= 65 && declared <= source.size();
    const std::size_t recordLength = byteAt(source, 10) | byteAt(source, 11) << 8;
    const auto looksLikeDescriptor = [&](std::size_t at, std::size_t widths) {
        const unsigned first = byteAt(source, at);
        const auto type = static_cast<unsigned char>(source[at + 11]);
        return first > 0x20 && first != 0x7F && std::isalpha(type) != 0
            && 1 + widths + byteAt(source, at + 16) <= recordLength;
    };
    std::size_t fieldCount = 0;
    std::size_t widths = 0;
    std::size_t descriptorsEnd = 0;
    for (std::size_t at = 32; at < 65535 && descriptorsEnd == 0; at += 32) {
        const bool whole = source.size() >= at + 32;
        if (at < source.size() && byteAt(source, at) == 0x0D) {
            descriptorsEnd = at + 1;
            layout.terminated = true;
        } else if (plausible && at + 32 > declared && (!whole || !looksLikeDescriptor(at, widths))) {
            descriptorsEnd = declared;
            fieldCount = (declared - 32) / 32;
        } else if (!whole || at + 32 >= 65535) {
            if (!plausible) return layout;
            descriptorsEnd = declared;
            fieldCount = (declared - 32) / 32;
        } else {
            ++fieldCount;
            widths += byteAt(source, at + 16);
        }
    }
    if (descriptorsEnd == 0) return layout;
    layout.complete = true;
    layout.fieldCount = fieldCount;
    layout.recordLength = static_cast<std::uint16_t>(byteAt(source, 10) | byteAt(source, 11) << 8);

    const bool visualFoxPro = byteAt(source, 0) >= 0x30 && byteAt(source, 0) <= 0x32;
    std::size_t dataOffset = declared >= descriptorsEnd && declared <= source.size() ? declared : descriptorsEnd;
    // Visual FoxPro's backlink follows the descriptors: a header past the file's end leaves no records.
    if (visualFoxPro && declared > source.size()) dataOffset = source.size();
    std::string_view data = source.substr(dataOffset);
    if (!data.empty() && data.back() == '\x1A') data.remove_suffix(1);
    layout.dataArea = std::string(data);

    layout.characterBytes.assign(data.size(), false);
    if (layout.recordLength == 0) return layout;
    std::size_t fieldOffset = 1;
    const std::vector<std::size_t> lengths = fieldLengths(source, fieldCount, layout.recordLength);
    // A record length too small for the fields gives way to them when the data area is whole records of the
    // fields, a final 0x1A aside.
    std::size_t fieldsEnd = 1;
    for (const std::size_t length : lengths) fieldsEnd += length;
    const std::size_t dataSize = source.size() - dataOffset;
    if (layout.recordLength < fieldsEnd && fieldsEnd <= 65535 && dataSize >= fieldsEnd
        && (dataSize % fieldsEnd == 0 || ((dataSize - 1) % fieldsEnd == 0 && source.back() == '\x1A')))
        layout.recordLength = static_cast<std::uint16_t>(fieldsEnd);
    for (std::size_t field = 0; field < fieldCount; ++field) {
        const std::size_t descriptor = 32 + 32 * field;
        const std::size_t length = lengths[field];
        const char type = source[descriptor + 11];
        const bool binary = visualFoxPro && (byteAt(source, descriptor + 18) & 0x04) != 0;
        if ((type == 'C' || type == 'V') && !binary)
            for (std::size_t record = 0; record + fieldOffset < data.size(); record += layout.recordLength)
                for (std::size_t i = record + fieldOffset; i < record + fieldOffset + length && i < data.size(); ++i)
                    layout.characterBytes[i] = true;
        fieldOffset += length;
    }
    return layout;
}

bool isRefusal(const std::string& text)
{
    for (const char* known :
         {messages::kNotDbf, messages::kUnsupportedDbf, messages::kBadFieldName, messages::kRecordShorterThanFields,
          messages::kOutputIsSource, messages::kOutputsCoincide, messages::kSourceNotRegular})
        if (text == known) return true;
    return false;
}

// The outputs of one run.
struct TOutputPaths {
    std::string data;
    std::string script;
    std::string typedScript;
};

void checkCompletedRun(std::string_view source, TRecodeMode mode, const test::TRecordingProgress& progress,
                       const TOutputPaths& outputs)
{
    const TExpectedLayout layout = expectedLayout(source);
    expect(source.size() >= 32 && isReadableVersion(byteAt(source, 0)), "a source of another version was converted");
    expect(layout.complete, "a source without a terminator was converted");
    // dBASE II starts with 0x02 too: a FoxBASE table is told from it by its 0x0D after whole descriptors.
    if (byteAt(source, 0) == 0x02)
        expect(layout.terminated && layout.fieldCount > 0, "a dBASE II table was converted as FoxBASE");
    expect(layout.recordLength != 0, "a record length of 0 was converted");
    expect(progress.maximums.size() == 1 && progress.steps == progress.maximums.front(),
           "the progress did not end full");

    const std::optional<std::string> data = readWhole(outputs.data);
    expect(data.has_value(), "a completed run left no data file");
    if (mode == TRecodeMode::none) {
        expect(*data == layout.dataArea, "the data file differs from the data area");
    } else {
        expect(data->size() == layout.dataArea.size(), "the recoded data file has the wrong length");
        for (std::size_t i = 0; i < data->size(); ++i)
            if (!layout.characterBytes[i])
                expect((*data)[i] == layout.dataArea[i], "a byte outside the character fields changed");
    }
    const std::optional<std::string> script = readWhole(outputs.script);
    expect(script.has_value() && script->starts_with("Create table et external file "),
           "a completed run left no script");
    const std::optional<std::string> typedScript = readWhole(outputs.typedScript);
    expect(typedScript.has_value() && typedScript->find("et_data") != std::string::npos,
           "a completed run left no typed script");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // libFuzzer's own exits skip the folder's removal and leave it, empty but for the last input's files.
    static const test::TTempDir scratch(test::memoryBackedFolder(), "dbf2ext-fuzz");
    static const std::string sourcePath = scratch.file("source.dbf");
    static const std::string dataPath = scratch.file("source.dat");
    static const std::string scriptPath = scratch.file("source.sql");
    static const std::string typedScriptPath = scratch.file("source-typed.sql");

    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    std::uint8_t parameters[kParameterBytes] = {};
    for (std::size_t i = 0; i < kParameterBytes && i < size; ++i) parameters[i] = bytes[i];
    const std::string_view source = input.substr(std::min(size, kParameterBytes));

    std::uint32_t wanted = 0;
    for (std::size_t i = kParameterBytes - 1; i >= 1; --i) wanted = wanted << 8 | parameters[i];
    const TConversionJob job{
        .sourcePath = sourcePath,
        .dataPath = dataPath,
        .scriptPath = scriptPath,
        .mode = static_cast<TRecodeMode>(parameters[0] % 3),
        .recordsPerBlock = static_cast<std::int32_t>(wanted % static_cast<std::uint32_t>(kMaxRecordsPerBlock)) + 1,
        .typedScriptPath = typedScriptPath,
        .typedScript = {.dialect = (parameters[0] / 3) % 2 == 0 ? TSqlDialect::three : TSqlDialect::one}};

    writeWhole(sourcePath, source);
    ::unlink(dataPath.c_str());
    ::unlink(scriptPath.c_str());
    ::unlink(typedScriptPath.c_str());

    test::TRecordingProgress progress;
    test::TRecordingMessages messages;
    enum class TOutcome { completed, refused, inOutError, divisionFailure } outcome = TOutcome::completed;
    try {
        runConversion(job, progress, messages);
        outcome = messages.errors.empty() ? TOutcome::completed : TOutcome::refused;
    } catch (const EInOutError& error) {
        outcome = TOutcome::inOutError;
        // A failed output puts its path in front of the message.
        std::string text = error.what();
        for (const std::string& output : {dataPath, scriptPath, typedScriptPath})
            if (text.starts_with(output + ": ")) text.erase(0, output.size() + 2);
        expect(error.code() != kErrorOther ? text == ioErrorMessage(error.code())
                                           : text == "I/O error " + std::to_string(error.systemError()),
               "an input/output failure with a foreign message");
    } catch (const EDivisionFailure& failure) {
        outcome = TOutcome::divisionFailure;
        const std::string text = failure.what();
        expect(text == messages::kDivisionByZero || text == messages::kInvalidFloatingOperation,
               "a division failure with a foreign message");
        expect(source.size() >= 12 && byteAt(source, 10) == 0 && byteAt(source, 11) == 0,
               "a division failure with a record length other than 0");
    }

    expect(progress.resets >= 1 && progress.position == 0, "the progress was not reset");
    expect(readWhole(sourcePath) == std::string(source), "the source was modified");

    switch (outcome) {
    case TOutcome::completed:
        expect(messages.errors.empty() && messages.dones.size() == 1 && messages.dones[0] == messages::kDone,
               "a completed run without its one completion message");
        checkCompletedRun(source, job.mode, progress, {dataPath, scriptPath, typedScriptPath});
        break;
    case TOutcome::refused:
        expect(messages.errors.size() == 1 && isRefusal(messages.errors[0]) && messages.dones.empty(),
               "a refusal that is not one of the run's messages");
        expect(!std::filesystem::exists(dataPath) && !std::filesystem::exists(scriptPath)
                   && !std::filesystem::exists(typedScriptPath),
               "a refused source left an output");
        break;
    case TOutcome::divisionFailure:
        expect(!std::filesystem::exists(dataPath), "a division failure left a data file");
        [[fallthrough]];
    case TOutcome::inOutError:
        expect(messages.dones.empty(), "a failed run reported completion");
        expect(!std::filesystem::exists(scriptPath) && !std::filesystem::exists(typedScriptPath),
               "a failed run left a script");
        break;
    }
    if (source.size() < 32 || !isReadableVersion(byteAt(source, 0)))
        expect(outcome == TOutcome::refused, "a source of another version was not refused");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(sourcePath).parent_path()))
        ++entries;
    expect(entries <= 4, "a run left a temporary file");
    return 0;
}
