#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plan/conversion_job.h"
#include "plan/memo_rows.h"
#include "plan/run_notes.h"
#include "plan/table_columns.h"
#include "progress.h"

namespace dbf2ext {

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
    // The memo data file is written, as `written` says; told before the outputs are in place. Ignored by default.
    virtual void memoDataWritten(const TMemoData& /*written*/) {}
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

// Converts one source into its four outputs: the data file, the table script and, when the job names a typed
// script, the typed script and (for a source with memo fields and a memo data path) the memo data file. A refused
// source is reported through `messages.error` and ends the run normally; a completed run ends with `messages.done`. The
// outputs are written to temporary files that replace the files under their names only once all are complete (see
// TOutputFile); a refused or failed run leaves those files as they were. Throws EInOutError when a file operation fails
// (naming the output when an output failed), EDivisionFailure for a record length of 0, EOutOfMemory when memory runs
// out, and std::invalid_argument for records per block outside 1 to 99999999. The progress position is 0 again on every
// way out. `script` says how the table script names its table and columns and which character sets it declares; the
// window keeps the defaults.
void runConversion(const TConversionJob& job, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script = {});

// The same, with the job's paths looked at already (as lookAtJob does), so that a batch looks at each
// path once.
void runConversion(const TConversionJob& job, const TJobFacts& facts, TProgressSink& progress, TMessageSink& messages,
                   const TScriptOptions& script = {});

}  // namespace dbf2ext
