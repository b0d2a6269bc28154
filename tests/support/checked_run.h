#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "conversion.h"
#include "fake_sinks.h"
#include "files/binary_file.h"
#include "temp_dir.h"

namespace dbf2ext::test {

// A job that converts `dir`/src.dbf into src.dat and src.sql beside it, unrecoded, 1000 records a block.
inline TConversionJob jobIn(const TTempDir& dir)
{
    return {.sourcePath = dir.file("src.dbf"),
            .dataPath = dir.file("src.dat"),
            .scriptPath = dir.file("src.sql"),
            .mode = TRecodeMode::none,
            .recordsPerBlock = 1000};
}

// How one run ended, with everything it showed.
struct TRunOutcome {
    TRecordingProgress progress;
    TRecordingMessages messages;
    std::optional<int> ioErrorCode;
    std::string failureText;  // the message of an input/output or division failure
    bool divisionFailure = false;

    bool completed() const
    {
        return !ioErrorCode && !divisionFailure && messages.errors.empty() && !messages.dones.empty();
    }
    bool refusedWith(const std::string& text) const
    {
        return messages.errors.size() == 1 && messages.errors[0] == text && messages.dones.empty();
    }
};

// Runs a conversion of `job` and catches its failures, so that tables of cases can compare outcomes.
inline TRunOutcome runCaught(const TConversionJob& job, TProgressSink* progressOverride = nullptr,
                             const TScriptOptions& script = {})
{
    TRunOutcome outcome;
    try {
        runConversion(job, progressOverride ? *progressOverride : outcome.progress, outcome.messages, script);
    } catch (const EInOutError& error) {
        outcome.ioErrorCode = error.code();
        outcome.failureText = error.what();
    } catch (const EDivisionFailure& failure) {
        outcome.divisionFailure = true;
        outcome.failureText = failure.what();
    }
    return outcome;
}

// A source written into a fresh folder and converted there; the source's bytes are checked afterwards.
class TCheckedRun {
public:
    TRunOutcome run(const std::string& sourceBytes, std::int32_t recordsPerBlock = 1000,
                    TRecodeMode mode = TRecodeMode::none)
    {
        // Only this folder's outputs: a job may name /dev/full.
        std::filesystem::remove(dir.file("src.dat"));
        std::filesystem::remove(dir.file("src.sql"));
        writeFile(job.sourcePath, sourceBytes);
        job.recordsPerBlock = recordsPerBlock;
        job.mode = mode;
        TRunOutcome outcome = runCaught(job, nullptr, scriptOptions);
        sourceUnchanged = readFile(job.sourcePath) == sourceBytes;
        return outcome;
    }

    bool hasData() const { return std::filesystem::exists(job.dataPath); }
    bool hasScript() const { return std::filesystem::exists(job.scriptPath); }
    std::string data() const { return readFile(job.dataPath); }
    std::string script() const { return readFile(job.scriptPath); }

    TTempDir dir;
    TConversionJob job = jobIn(dir);
    TScriptOptions scriptOptions;
    bool sourceUnchanged = false;
};

}  // namespace dbf2ext::test
