#pragma once

// The inputs of one run and what a look at their paths found; the run and the batch's checks both take them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/same_file.h"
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
    // Whether the copy looks at every value the typed script casts, so that the script keeps only the guards its
    // values need. A caller that loads the rows some other way leaves the full guards and the copy in the kernel.
    bool settleGuards = true;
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

}  // namespace dbf2ext
