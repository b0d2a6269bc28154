#include "cli_run.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli_sinks.h"
#include "files/same_file.h"
#include "messages.h"
#include "plan/batch_plan.h"
#include "plan/output_paths.h"
#include "source_info.h"

namespace dbf2ext {

namespace {

std::optional<std::string> typedScriptPathOf(const TOptions& options, const std::string& scriptPath)
{
    if (options.typedBeside) return typedScriptPathBeside(scriptPath);
    return options.typedScriptPath;
}

std::vector<TConversionJob> jobsOf(const TOptions& options)
{
    std::vector<TConversionJob> jobs;
    for (const std::string& source : options.sources) {
        const TOutputPaths derived = deriveOutputPaths(source);
        const std::string scriptPath = options.scriptPath.value_or(derived.scriptPath);
        jobs.push_back({.sourcePath = source,
                        .dataPath = options.dataPath.value_or(derived.dataPath),
                        .scriptPath = scriptPath,
                        .mode = options.mode,
                        .recordsPerBlock = options.recordsPerBlock,
                        .typedScriptPath = typedScriptPathOf(options, scriptPath),
                        .typedScript = {options.typedTable.value_or(""), options.dialect, options.keepDeleted}});
    }
    return jobs;
}

// Whether an output is the file standard output goes to, where a completion line would land in the data.
bool writesToStandardOutput(const TConversionJob& job)
{
    // Standard output stays the same file for the whole batch.
    static const std::string standardOutput = fileIdentity("/dev/stdout");
    return fileIdentity(job.dataPath) == standardOutput || fileIdentity(job.scriptPath) == standardOutput
        || (job.typedScriptPath && fileIdentity(*job.typedScriptPath) == standardOutput);
}

int convertOne(const TConversionJob& job, const TOptions& options, bool showProgress)
{
    TConsoleProgress progress(std::cerr, job.sourcePath, showProgress);
    TConsoleMessages messages(writesToStandardOutput(job) ? std::cerr : std::cout, std::cerr, job.sourcePath,
                              options.quiet, progress);
    try {
        runConversion(job, progress, messages, options.script);
    } catch (const std::bad_alloc&) {
        std::cerr << job.sourcePath << ": " << messages::kOutOfMemory << '\n';
        return kExitFailed;
    } catch (const std::exception& failure) {
        std::cerr << job.sourcePath << ": " << failure.what() << '\n';
        return kExitFailed;
    }
    return messages.refused() ? kExitRefused : kExitConverted;
}

int describeOne(const std::string& source, const TOptions& options)
{
    try {
        const TSourceLayout layout = readSourceLayout(source);
        if (layout.refusal) {
            std::cerr << source << ": " << layout.refusal << '\n';
            return kExitRefused;
        }
        return describeSource(std::cout, source, layout, options.mode, options.script) ? kExitConverted : kExitRefused;
    } catch (const std::exception& failure) {
        std::cerr << source << ": " << failure.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace

int convertSources(const TOptions& options, std::string_view programName)
{
    int status = kExitConverted;
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    try {
        const std::vector<TConversionJob> jobs = jobsOf(options);
        const std::vector<std::optional<std::string>> refusals = batchRefusals(jobs);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (refusals[i]) {
                std::cerr << jobs[i].sourcePath << ": " << *refusals[i] << '\n';
                status = std::max(status, kExitRefused);
                continue;
            }
            status = std::max(status, convertOne(jobs[i], options, showProgress));
        }
    } catch (const std::bad_alloc&) {
        std::cerr << programName << ": " << messages::kOutOfMemory << '\n';
        return kExitFailed;
    }
    return status;
}

int describeSources(const TOptions& options)
{
    int status = kExitConverted;
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
        if (i > 0) std::cout << '\n';
        status = std::max(status, describeOne(options.sources[i], options));
    }
    return status;
}

}  // namespace dbf2ext
