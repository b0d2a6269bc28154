#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/same_file.h"
#include "plan/run_notes.h"
#include "plan/table_columns.h"
#include "progress.h"
#include "scripts/typed_script_writer.h"
#include "source/recode_mode.h"
#include "source/source_layout.h"

namespace dbf2ext {

inline constexpr std::int32_t kMinRecordsPerBlock = 1;
inline constexpr std::int32_t kMaxRecordsPerBlock = 99999999;
inline constexpr std::int32_t kDefaultRecordsPerBlock = 1000;

// The inputs of one run.
struct TConversionJob {
    std::string sourcePath;
    std::string dataPath;  // also the path written into the script
    std::string scriptPath;
    TRecodeMode mode = TRecodeMode::none;
    std::int32_t recordsPerBlock = kDefaultRecordsPerBlock;  // 1 to 99999999
    // The script that copies the external table into typed columns, written after the table script
    // when set.
    std::optional<std::string> typedScriptPath = std::nullopt;
    TTypedScriptOptions typedScript = {};
    // The memo file of the source; when unset, the .dbt or .fpt beside it (see chooseMemoFile).
    std::optional<std::string> memoPath = std::nullopt;
    // Where the memos go, for the typed script, when the source has memo fields and a typed script is
    // written (see memoDataPathWritten); when unset, the typed table leaves the memo fields out.
    std::optional<std::string> memoDataPath = std::nullopt;
};

// The memo data file a run of `job` writes for a source laid out as `layout`: the job's when it writes a
// typed script and the source has memo fields.
std::optional<std::string> memoDataPathWritten(const TConversionJob& job, const TSourceLayout& layout);

// What one look at each path of a job found, taken once and handed to every check of the job.
struct TJobFacts {
    TPathFacts source;
    TPathFacts data;
    TPathFacts script;
    std::optional<TPathFacts> typedScript;
    std::optional<TPathFacts> memoData;
    // The files that may be the source's memo file (see memoFilesOf) when a typed script reads it: inputs,
    // like the source.
    std::vector<TPathFacts> memoFiles;
};

// Looks at each path of `job` (see lookAt). Never throws but for lack of memory.
TJobFacts lookAtJob(const TConversionJob& job);

// The facts of a job's outputs: the data file, the script, and the typed script and memo data file when
// written.
std::vector<const TPathFacts*> outputFacts(const TJobFacts& facts);

// The refusal that keeps a job from overwriting its source or its memo file or writing two outputs into one
// file, if any; a run refuses such a job, and a batch leaves it to its run.
const char* pathConflict(const TJobFacts& facts);

// What a run needs of modal message boxes.
class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    // The run has refused its source and stopped.
    virtual void error(const std::string& text) = 0;
    // The run has finished.
    virtual void done(const std::string& text) = 0;
    // A field's column gets another name than the field's; one line per field. Ignored by default.
    virtual void renamed(const std::string& /*text*/) {}
    // Something in the scripts that their user should know: a field left out, a filler, a script
    // Firebird cannot load. Ignored by default.
    virtual void warning(const std::string& /*text*/) {}
    // A note about the scripts, with what it is about; by default its English text goes to renamed or
    // warning.
    virtual void note(const TRunNote& note)
    {
        if (note.kind == TRunNote::TKind::renamed)
            renamed(note.text);
        else
            warning(note.text);
    }
    // The typed script is written; `text` says how many of its columns got which type. Ignored by
    // default.
    virtual void typedScriptWritten(const std::string& /*text*/) {}
};

// A block size of zero bytes (a record length of 0) leaves the block count undefined.
class EDivisionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Memory ran out during a run.
class EOutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Converts one source into the data file, the table script and, when the job names one, the typed
// script. A refused source is reported through `messages.error` and ends the run normally; a completed
// run ends with `messages.done`. The outputs are written to temporary files that replace the files
// under their names only once all are complete (see TOutputFile); a refused or failed run leaves those
// files as they were. Throws EInOutError when a file operation fails (naming the output when an output
// failed), EDivisionFailure for a record length of 0, EOutOfMemory when memory runs out, and
// std::invalid_argument for records per block outside 1 to 99999999. The progress position is 0 again
// on every way out. `script` says how the table script names its table and columns and which character
// sets it declares; the window keeps the defaults.
void runConversion(const TConversionJob& job, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script = {});

// The same, with the job's paths looked at already (as lookAtJob does), so that a batch looks at each
// path once.
void runConversion(const TConversionJob& job, const TJobFacts& facts, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script = {});

}  // namespace dbf2ext
