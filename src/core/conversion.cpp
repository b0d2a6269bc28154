#include "conversion.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "copy/block_counter.h"
#include "copy/copier.h"
#include "copy/field_recoder.h"
#include "copy/memo_copier.h"
#include "files/binary_file.h"
#include "files/output_file.h"
#include "files/same_file.h"
#include "messages.h"
#include "plan/table_columns.h"
#include "scripts/null_flags.h"
#include "scripts/script_writer.h"
#include "scripts/typed_script_writer.h"
#include "source/memo_file.h"
#include "source/source_layout.h"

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

bool hasMemoFields(const TSourceLayout& layout)
{
    return std::any_of(layout.fields.begin(), layout.fields.end(),
                       [](const TDbfField& field) { return field.isMemo(); });
}

// Whether a run of `job` may write a memo data file, before the source says whether it has memo fields.
bool mayWriteMemoData(const TConversionJob& job)
{
    return job.typedScriptPath && job.memoDataPath;
}

TRunNote memoFileMissing(const std::string& sourcePath)
{
    const std::string stem = std::filesystem::path(sourcePath).stem().string();
    TRunNote note = runNote(TRunNote::TKind::memoFileMissing,
                            "the memo file " + stem + ".dbt or " + stem
                                + ".fpt is not beside the table: the typed table's memo columns are NULL");
    note.path = stem + ".dbt / .fpt";
    return note;
}

// Writes the rows of the source's memos, or none when its memo file is missing or cannot be read as one, and
// returns what the user should know: which file was read of several, what could not be read.
TRunNotes copyMemoStep(TBinaryFile& source, const TSourceLayout& layout, const TConversionJob& job,
                       const TMemoCopyRule& rule, TOutputFile& output)
{
    const std::optional<TMemoFileChoice> found = chooseMemoFile(job.sourcePath, job.memoPath, layout.header.version());
    if (!found) return {memoFileMissing(job.sourcePath)};
    TRunNotes notes;
    if (!found->passedOver.empty()) {
        std::string others;
        for (const std::string& other : found->passedOver) others += (others.empty() ? "" : ", ") + other;
        TRunNote note = runNote(TRunNote::TKind::memoFileChosen,
                                "several files may be the memo file: " + found->path + " is read, not " + others);
        note.path = found->path;
        notes.push_back(std::move(note));
    }
    if (!found->regular) {
        TRunNote note =
            runNote(TRunNote::TKind::memoFileNotRegular,
                    "the memo file " + found->path + " is not a regular file: the typed table's memo columns are NULL");
        note.path = found->path;
        notes.push_back(std::move(note));
        return notes;
    }
    TMemoFile memo(found->path, found->format);
    const TMemoCounts counts = copyMemos(source, layout, memo, rule, output.file());
    if (counts.broken == 0) return notes;
    TRunNote note = runNote(TRunNote::TKind::memosBroken,
                            std::to_string(counts.broken) + " memos cannot be read from " + found->path
                                + " and are NULL in the typed table");
    note.path = found->path;
    note.memos = counts.broken;
    notes.push_back(std::move(note));
    return notes;
}

// Returns how many columns got which type, for the user once the outputs are in place.
std::string writeTypedScriptStep(TOutputFile& output, const TTypedScript& typed, TMessageSink& messages)
{
    for (const TRunNote& note : typedScriptWarnings(typed)) messages.note(note);
    writeTypedScript(output.file(), typed);
    return typeCounts(typed);
}

// The refusal for two outputs that are one file, by their places in outputFacts' order: the data file, the
// script, the typed script, the memo data file (written only with a typed script).
const char* outputsCoincide(std::size_t first, std::size_t second)
{
    constexpr const char* kPairs[4][4] = {
        {nullptr, messages::kOutputsCoincide, messages::kDataIsTypedScript, messages::kDataIsMemoData},
        {nullptr, nullptr, messages::kScriptIsTypedScript, messages::kScriptIsMemoData},
        {nullptr, nullptr, nullptr, messages::kTypedScriptIsMemoData},
        {nullptr, nullptr, nullptr, nullptr}};
    return kPairs[first][second];
}

}  // namespace

std::vector<const TPathFacts*> outputFacts(const TJobFacts& facts)
{
    std::vector<const TPathFacts*> outputs{&facts.data, &facts.script};
    if (facts.typedScript) outputs.push_back(&*facts.typedScript);
    if (facts.memoData) outputs.push_back(&*facts.memoData);
    return outputs;
}

const char* pathConflict(const TJobFacts& facts)
{
    const std::vector<const TPathFacts*> outputs = outputFacts(facts);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i]->identity == facts.source.identity) return messages::kOutputIsSource;
        for (const TPathFacts& memo : facts.memoFiles)
            if (outputs[i]->identity == memo.identity) return messages::kOutputIsMemoFile;
        for (std::size_t j = 0; j < i; ++j)
            if (outputs[i]->identity == outputs[j]->identity) return outputsCoincide(j, i);
    }
    return nullptr;
}

std::optional<std::string> memoDataPathWritten(const TConversionJob& job, const TSourceLayout& layout)
{
    if (!mayWriteMemoData(job) || !hasMemoFields(layout)) return std::nullopt;
    return job.memoDataPath;
}

TJobFacts lookAtJob(const TConversionJob& job)
{
    TJobFacts facts{lookAt(job.sourcePath), lookAt(job.dataPath), lookAt(job.scriptPath),
                    std::nullopt,           std::nullopt,         {}};
    if (job.typedScriptPath) facts.typedScript = lookAt(*job.typedScriptPath);
    if (mayWriteMemoData(job)) facts.memoData = lookAt(*job.memoDataPath);
    // Only a typed script reads the memo file.
    if (job.typedScriptPath)
        for (const std::string& memo : memoFilesOf(job.sourcePath, job.memoPath))
            facts.memoFiles.push_back(lookAt(memo));
    return facts;
}

void runConversion(const TConversionJob& job, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script)
{
    runConversion(job, lookAtJob(job), progress, messages, script);
}

// Memory runs short only on a hostile source; its own type says so in words wherever it is shown.
void runConversion(const TConversionJob& job, const TJobFacts& facts, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script)
try {
    if (job.recordsPerBlock < kMinRecordsPerBlock || job.recordsPerBlock > kMaxRecordsPerBlock)
        throw std::invalid_argument("records per block must lie between 1 and 99999999");
    TProgressResetter resetOnExit(progress);

    TBinaryFile source = TBinaryFile::openRead(job.sourcePath);
    // A pipe or a device has no size and cannot be positioned at the data area.
    if (!source.isRegularFile()) return messages.error(messages::kSourceNotRegular);
    if (const char* refusal = pathConflict(facts)) return messages.error(refusal);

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

    // Every output is prepared before a byte is written to any: a path that cannot be written fails the
    // run while nothing has been replaced or sent to a device yet.
    TOutputFile dataFile(job.dataPath, facts.data);
    TOutputFile scriptFile(job.scriptPath, facts.script);
    std::optional<TOutputFile> typedFile;
    if (job.typedScriptPath)
        typedFile.emplace(*job.typedScriptPath, facts.typedScript ? *facts.typedScript : lookAt(*job.typedScriptPath));
    const std::optional<std::string> memoDataPath = memoDataPathWritten(job, layout);
    std::optional<TOutputFile> memoFile;
    if (memoDataPath) memoFile.emplace(*memoDataPath, facts.memoData ? *facts.memoData : lookAt(*memoDataPath));
    std::optional<TTypedScript> typed;
    if (job.typedScriptPath) typed = typedScriptOf(plan, job.typedScript, memoDataPath);
    {
        // The blocks are what progress counts; the copy moves the data in chunks of its own size, so
        // that neither one-record blocks nor one block of the whole file cost time or memory.
        const std::size_t bufferSize = copyBufferSize(recordLength, dataSize);
        const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
        copyDataArea(source, dataFile.file(), std::span(buffer.get(), bufferSize), recoder, blocks);
        dataFile.close();
        if (memoFile) {
            // Only the memos the typed table gets are copied, and counted when broken.
            const TMemoCopyRule rule{job.mode, {typed->keepsDeleted, nullBitsOfFields(plan.columns, fields.size())}};
            for (const TRunNote& note : copyMemoStep(source, layout, job, rule, *memoFile)) messages.note(note);
            memoFile->close();
        }
        source.close();
    }

    writeTableScript(scriptFile.file(), job.dataPath, plan);
    std::string typeCountsText;
    if (typed) typeCountsText = writeTypedScriptStep(*typedFile, *typed, messages);
    commitOutputs({&dataFile, &scriptFile, typedFile ? &*typedFile : nullptr, memoFile ? &*memoFile : nullptr});
    if (job.typedScriptPath) messages.typedScriptWritten(typeCountsText);
    messages.done(messages::kDone);
} catch (const std::bad_alloc&) {
    throw EOutOfMemory(messages::kOutOfMemory);
}

}  // namespace dbf2ext
