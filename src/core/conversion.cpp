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
#include "scripts/typed_charset.h"
#include "scripts/typed_script_writer.h"
#include "source/code_page_guess.h"
#include "source/memo_file.h"
#include "source/source_layout.h"
#include "typed/value_scan.h"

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

TRunNote memoFileMissing(const std::string& sourcePath)
{
    const std::string stem = std::filesystem::path(sourcePath).stem().string();
    TRunNote note = runNote(TRunNote::TKind::memoFileMissing,
                            "the memo file " + stem + ".dbt or " + stem
                                + ".fpt is not beside the table: the typed table's memo columns are NULL");
    note.path = stem + ".dbt / .fpt";
    return note;
}

// Whether `path` is one of the job's outputs.
bool isAnOutput(const std::string& path, const TJobFacts& facts)
{
    const std::string identity = fileIdentity(path);
    const std::vector<const TPathFacts*> outputs = outputFacts(facts);
    return std::any_of(outputs.begin(), outputs.end(),
                       [&identity](const TPathFacts* output) { return output->identity == identity; });
}

// The memo file a run that writes a memo data file reads, chosen before any output is prepared.
struct TMemoInput {
    std::optional<TMemoFileChoice> file;
    // The refusal when the memo file is one of the outputs: a spelling of its name that only a walk over its
    // folder finds escapes the checks of the job's paths.
    const char* refusal = nullptr;
    // What the user is told when there is none.
    TRunNotes missing;
};

TMemoInput memoInputOf(const TConversionJob& job, const TSourceLayout& layout, const TJobFacts& facts)
{
    TMemoInput input{chooseMemoFile(job.sourcePath, job.memoPath, layout.header.version()), nullptr, {}};
    if (!input.file) input.missing.push_back(memoFileMissing(job.sourcePath));
    if (input.file && isAnOutput(input.file->path, facts)) input.refusal = messages::kOutputIsMemoFile;
    return input;
}

// What the memo copy wrote, and what the user should know: which file was read of several, what could not be read.
struct TMemoCopied {
    TRunNotes notes;
    TMemoCounts counts;
};

// Writes the rows of the source's memos from its memo file, or none when it is missing or cannot be read as one.
TMemoCopied copyMemoStep(TBinaryFile& source, const TSourceLayout& layout, const TMemoInput& input,
                         const TMemoCopyRule& rule, TOutputFile& output)
{
    if (!input.file) return {input.missing, {}};
    const TMemoFileChoice& found = *input.file;
    TRunNotes notes;
    if (!found.passedOver.empty()) {
        std::string others;
        for (const std::string& other : found.passedOver) others += (others.empty() ? "" : ", ") + other;
        TRunNote note = runNote(TRunNote::TKind::memoFileChosen,
                                "several files may be the memo file: " + found.path + " is read, not " + others);
        note.path = found.path;
        notes.push_back(std::move(note));
    }
    if (!found.regular) {
        TRunNote note =
            runNote(TRunNote::TKind::memoFileNotRegular,
                    "the memo file " + found.path + " is not a regular file: the typed table's memo columns are NULL");
        note.path = found.path;
        notes.push_back(std::move(note));
        return {notes, {}};
    }
    TMemoFile memo(found.path, found.format);
    const TMemoCounts counts = copyMemos(source, layout, memo, rule, output.file());
    if (counts.broken == 0) return {notes, counts};
    TRunNote note = runNote(TRunNote::TKind::memosBroken,
                            std::to_string(counts.broken) + " memos cannot be read from " + found.path
                                + " and are NULL in the typed table");
    note.path = found.path;
    note.memos = counts.broken;
    notes.push_back(std::move(note));
    return {notes, counts};
}

// Settles the code page of the source's text before the copy, guessing it from a bounded sample when neither
// the user nor the header names one, and tells the user what was guessed.
TScriptOptions codePageStep(const TConversionJob& job, TBinaryFile& source, const TSourceLayout& layout,
                            const TScriptOptions& script, TMessageSink& messages)
{
    const TSourceCodePage codePage = sourceCodePageOf(job.sourcePath, source, layout, script.codePage, job.memoPath);
    TScriptOptions planned = script;
    planned.codePage = codePage.codePage;
    if (codePage.origin != TCodePageOrigin::guessed) return planned;
    const std::string declared = planTableColumns(layout, job.mode, planned).textCharacterSet;
    const TCodePage other = *codePage.codePage == TCodePage::dos866 ? TCodePage::win1251 : TCodePage::dos866;
    TRunNote note = runNote(TRunNote::TKind::codePageGuessed,
                            "the header names no code page: " + guessText(*codePage.guess) + ", text columns are "
                                + (declared.empty() ? std::string("plain char") : declared) + "; --code-page "
                                + std::string(codePageNumber(other)) + " says otherwise");
    note.bytes = codePage.guess->letters;
    note.codePage = codePageNumber(*codePage.codePage);
    note.characterSet = declared;
    messages.note(note);
    return planned;
}

// The memo data file's row length, chosen from the size of the memo file its memos come from (the shortest when
// there is none to read).
std::size_t memoRowBytesOf(const TMemoInput& input)
{
    if (!input.file || !input.file->regular) return kMemoShortestRow;
    return memoRowBytesFor(TBinaryFile::openRead(input.file->path).size());
}

// Returns how many columns got which type, for the user once the outputs are in place.
std::string writeTypedScriptStep(TOutputFile& output, const TTypedScript& typed, const TColumnPlan& plan,
                                 const std::string& textCharacterSet, TMessageSink& messages)
{
    if (!textCharacterSet.empty())
        for (const TRunNote& note : typedCharsetWarnings(plan, textCharacterSet)) messages.note(note);
    for (const TRunNote& note : typedScriptWarnings(typed)) messages.note(note);
    writeTypedScript(output.file(), typed);
    return typeCounts(typed);
}

// The look the copy takes at every value the typed script casts, so that its guards stay only where a value needs
// one; none without a typed script, whose copy then stays inside the kernel.
std::unique_ptr<TValueScan> valueScanOf(const std::optional<TTypedScript>& typed, const TColumnPlan& plan,
                                        std::uint16_t recordLength)
{
    if (!typed) return nullptr;
    return std::make_unique<TValueScan>(plan, typed->columns, recordLength);
}

}  // namespace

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
    const TScriptOptions planned = codePageStep(job, source, layout, script, messages);
    const TColumnPlan plan = planTableColumns(layout, job.mode, planned);
    if (plan.refusal) return messages.error(plan.refusal);
    const std::optional<std::string> memoDataPath = memoDataPathWritten(job, layout);
    const TMemoInput memoInput = memoDataPath ? memoInputOf(job, layout, facts) : TMemoInput{};
    if (memoInput.refusal) return messages.error(memoInput.refusal);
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
    std::optional<TOutputFile> memoFile;
    if (memoDataPath) memoFile.emplace(*memoDataPath, facts.memoData ? *facts.memoData : lookAt(*memoDataPath));
    const std::size_t memoRowBytes = memoRowBytesOf(memoInput);
    std::optional<TTypedScript> typed;
    if (job.typedScriptPath) typed = typedScriptOf(plan, job.typedScript, memoDataPath, memoRowBytes);
    const std::unique_ptr<TValueScan> scan = valueScanOf(typed, plan, recordLength);
    {
        // The blocks are what progress counts; the copy moves the data in chunks of its own size, so
        // that neither one-record blocks nor one block of the whole file cost time or memory.
        const std::size_t bufferSize = copyBufferSize(recordLength, dataSize);
        const auto buffer = std::make_unique_for_overwrite<std::byte[]>(bufferSize);
        copyDataArea(source, TCopyTarget{dataFile.file(), scan.get()}, std::span(buffer.get(), bufferSize), recoder,
                     blocks);
        dataFile.close();
        if (memoFile) {
            // Only the memos the typed table gets are copied, and counted when broken.
            const TMemoCopyRule rule{job.mode,
                                     {typed->keepsDeleted, nullBitsOfFields(plan.columns, fields.size())},
                                     memoRowBytes};
            const TMemoCopied copied = copyMemoStep(source, layout, memoInput, rule, *memoFile);
            for (const TRunNote& note : copied.notes) messages.note(note);
            memoFile->close();
            messages.memoDataWritten({copied.counts.memos, copied.counts.bytes, memoRowBytes});
        }
        source.close();
    }

    if (scan) typed = typedScriptOf(plan, job.typedScript, memoDataPath, memoRowBytes, scan->findings());
    writeTableScript(scriptFile.file(), job.dataPath, plan);
    std::string typeCountsText;
    if (typed)
        typeCountsText = writeTypedScriptStep(*typedFile, *typed, plan, job.typedScript.textCharacterSet, messages);
    commitOutputs({&dataFile, &scriptFile, typedFile ? &*typedFile : nullptr, memoFile ? &*memoFile : nullptr});
    if (job.typedScriptPath) messages.typedScriptWritten(typeCountsText);
    messages.done(messages::kDone);
} catch (const std::bad_alloc&) {
    throw EOutOfMemory(messages::kOutOfMemory);
}

}  // namespace dbf2ext
