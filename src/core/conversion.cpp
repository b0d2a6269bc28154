#include "conversion.h"

#include <memory>
#include <optional>

#include "binary_file.h"
#include "block_counter.h"
#include "copier.h"
#include "field_recoder.h"
#include "messages.h"
#include "output_file.h"
#include "same_file.h"
#include "script_writer.h"
#include "source_layout.h"
#include "table_columns.h"
#include "typed_script_writer.h"

namespace dbf2ext {

namespace {

class TProgressResetter {
public:
    explicit TProgressResetter(TProgressSink& progress) : m_progress(progress) {}
    TProgressResetter(const TProgressResetter&) = delete;
    TProgressResetter& operator=(const TProgressResetter&) = delete;
    ~TProgressResetter() { m_progress.reset(); }

private:
    TProgressSink& m_progress;
};

// The refusal that protects the source and the outputs from being overwritten, if any. Each path is
// resolved once: a batch of thousands of sources pays for every call.
const char* pathConflict(const TConversionJob& job)
{
    const std::string source = fileIdentity(job.sourcePath);
    const std::string data = fileIdentity(job.dataPath);
    const std::string script = fileIdentity(job.scriptPath);
    if (data == source || script == source) return messages::kOutputIsSource;
    if (data == script) return messages::kOutputsCoincide;
    if (job.typedScriptPath) {
        const std::string typed = fileIdentity(*job.typedScriptPath);
        if (typed == source) return messages::kOutputIsSource;
        if (typed == data || typed == script) return messages::kOutputsCoincide;
    }
    return nullptr;
}

// Blocks of 0 bytes (a record length of 0) leave the block count undefined.
void requireBlockBytes(std::int64_t dataSize, std::int64_t blockBytes)
{
    if (blockBytes == 0)
        throw EDivisionFailure(dataSize == 0 ? messages::kInvalidFloatingOperation : messages::kDivisionByZero);
}

void tellAboutColumns(const TColumnPlan& plan, const std::string& dataPath, TMessageSink& messages)
{
    for (const TRunNote& note : plan.renames) messages.note(note);
    for (const TRunNote& note : plan.warnings) messages.note(note);
    for (const TRunNote& note : dataPathWarnings(dataPath)) messages.note(note);
}

// Returns how many columns got which type, for the user once the outputs are in place.
std::string writeTypedScriptStep(TOutputFile& output, const TColumnPlan& plan, const TTypedScriptOptions& options,
                                 TMessageSink& messages)
{
    const TTypedScript typed = typedScriptOf(plan, options);
    for (const TRunNote& note : typedScriptWarnings(typed)) messages.note(note);
    output.writeWith([&](const std::string& path) { writeTypedScript(path, typed); });
    return typeCounts(typed);
}

}  // namespace

// Memory runs short only on a hostile source; its own type says so in words wherever it is shown.
void runConversion(const TConversionJob& job, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script)
try {
    if (job.recordsPerBlock < kMinRecordsPerBlock || job.recordsPerBlock > kMaxRecordsPerBlock)
        throw std::invalid_argument("records per block must lie between 1 and 99999999");
    TProgressResetter resetOnExit(progress);

    TBinaryFile source = TBinaryFile::openRead(job.sourcePath);
    // A pipe or a device has no size and cannot be positioned at the data area.
    if (!source.isRegularFile()) return messages.error(messages::kSourceNotRegular);
    if (const char* refusal = pathConflict(job)) return messages.error(refusal);

    const TSourceLayout layout = readSourceLayout(source);
    if (layout.refusal) return messages.error(layout.refusal);
    const TDbfFieldList& fields = layout.fields;
    const TColumnPlan plan = planTableColumns(layout, job.mode, script);
    if (plan.refusal) return messages.error(plan.refusal);
    tellAboutColumns(plan, job.dataPath, messages);

    const std::uint16_t recordLength = layout.header.recordLength();
    const std::int64_t blockBytes = std::int64_t{job.recordsPerBlock} * recordLength;
    const std::int64_t dataSize = layout.dataSize();
    source.seek(layout.dataOffset);

    requireBlockBytes(dataSize, blockBytes);
    TBlockCounter blocks(dataSize, blockBytes, progress);
    progress.setMaximum(blocks.blocks());
    const TFieldRecoder recoder(fields, recordLength, job.mode, blockBytes);

    TOutputFile dataFile(job.dataPath);
    {
        // The blocks are what progress counts; the copy moves the data in chunks of its own size, so
        // that neither one-record blocks nor one block of the whole file cost time or memory.
        const std::size_t bufferSize = copyBufferSize(recordLength, dataSize);
        const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
        copyDataArea(source, dataFile.file(), std::span(buffer.get(), bufferSize), recoder, blocks);
        source.close();
        dataFile.close();
    }

    TOutputFile scriptFile(job.scriptPath);
    scriptFile.writeWith([&](const std::string& path) { writeTableScript(path, job.dataPath, plan); });
    std::optional<TOutputFile> typedFile;
    std::string typeCountsText;
    if (job.typedScriptPath)
        typeCountsText = writeTypedScriptStep(typedFile.emplace(*job.typedScriptPath), plan, job.typedScript, messages);
    commitOutputs({&dataFile, &scriptFile, typedFile ? &*typedFile : nullptr});
    if (job.typedScriptPath) messages.typedScriptWritten(typeCountsText);
    messages.done(messages::kDone);
} catch (const std::bad_alloc&) {
    throw EOutOfMemory(messages::kOutOfMemory);
}

}  // namespace dbf2ext
