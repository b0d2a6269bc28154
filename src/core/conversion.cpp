#include "conversion.h"

#include <memory>

#include "binary_file.h"
#include "copier.h"
#include "messages.h"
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

// The refusal that protects the source and the outputs from being overwritten, if any.
const char* pathConflict(const TConversionJob& job)
{
    if (namesSameFile(job.sourcePath, job.dataPath) || namesSameFile(job.sourcePath, job.scriptPath))
        return messages::kOutputIsSource;
    if (namesSameFile(job.dataPath, job.scriptPath)) return messages::kOutputsCoincide;
    if (const auto& typed = job.typedScriptPath) {
        if (namesSameFile(job.sourcePath, *typed)) return messages::kOutputIsSource;
        if (namesSameFile(job.dataPath, *typed) || namesSameFile(job.scriptPath, *typed))
            return messages::kOutputsCoincide;
    }
    return nullptr;
}

std::int64_t blockCount(std::int64_t dataSize, std::int64_t blockBytes)
{
    if (blockBytes == 0)
        throw EDivisionFailure(dataSize == 0 ? messages::kInvalidFloatingOperation : messages::kDivisionByZero);
    return dataSize / blockBytes + (dataSize % blockBytes != 0 ? 1 : 0);
}

void tellAboutColumns(const TColumnPlan& plan, TMessageSink& messages)
{
    for (const std::string& line : plan.renames) messages.renamed(line);
    for (const std::string& line : plan.warnings) messages.warning(line);
}

void writeTypedScriptStep(const std::string& path, const TColumnPlan& plan, const TTypedScriptOptions& options,
                          TMessageSink& messages)
{
    const TTypedScript typed = typedScriptOf(plan, options);
    writeTypedScript(path, typed);
    messages.typedScriptWritten(typeCounts(typed));
}

}  // namespace

void runConversion(const TConversionJob& job, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script)
{
    if (job.recordsPerBlock < kMinRecordsPerBlock || job.recordsPerBlock > kMaxRecordsPerBlock)
        throw std::invalid_argument("records per block must lie between 1 and 99999999");
    TProgressResetter resetOnExit(progress);

    TBinaryFile source = TBinaryFile::openRead(job.sourcePath);
    if (const char* refusal = pathConflict(job)) return messages.error(refusal);

    const TSourceLayout layout = readSourceLayout(source);
    if (layout.refusal) return messages.error(layout.refusal);
    const TDbfFieldList& fields = layout.fields;
    const TColumnPlan plan = planTableColumns(layout.header, fields, job.mode, script);
    if (plan.refusal) return messages.error(plan.refusal);
    tellAboutColumns(plan, messages);

    const std::uint16_t recordLength = layout.header.recordLength();
    const std::int64_t blockBytes = std::int64_t{job.recordsPerBlock} * recordLength;
    const std::int64_t dataSize = layout.dataSize();
    source.seek(layout.dataOffset);

    progress.setMaximum(blockCount(dataSize, blockBytes));

    {
        // The blocks are what progress counts; the copy moves the data in chunks of its own size, so
        // that neither one-record blocks nor one block of the whole file cost time or memory.
        const std::size_t bufferSize = copyBufferSize(recordLength, dataSize);
        const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
        TBinaryFile dataFile = TBinaryFile::create(job.dataPath);
        copyDataArea(source, dataSize, blockBytes, std::span(buffer.get(), bufferSize), dataFile, fields,
                     recordLength, job.mode, progress);
        source.close();
        dataFile.close();
    }

    writeTableScript(job.scriptPath, job.dataPath, plan);
    if (job.typedScriptPath) writeTypedScriptStep(*job.typedScriptPath, plan, job.typedScript, messages);
    messages.done(messages::kDone);
}

}  // namespace dbf2ext
