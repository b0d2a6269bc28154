#include "cli_run.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli_sinks.h"
#include "files/same_file.h"
#include "messages.h"
#include "plan/batch_plan.h"
#include "plan/output_paths.h"
#include "signals.h"
#include "source_info.h"

namespace dbf2ext {

int statusOfFailure(const std::string& subject)
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        std::cerr << consoleLine(subject, messages::kOutOfMemory);
    } catch (const std::exception& failure) {
        std::cerr << consoleLine(subject, failure.what());
    } catch (...) {
        std::cerr << consoleLine(subject, "failed for a reason nobody gave");
    }
    return kExitFailed;
}

namespace {

std::optional<std::string> typedScriptPathOf(const TOptions& options, const std::string& scriptPath)
{
    if (!options.typedBeside) return options.typedScriptPath;
    if (!mayDeriveBeside(scriptPath))
        throw CLI::ValidationError("--typed: the script " + scriptPath
                                   + " is no regular file in an ordinary folder, nothing can be put beside it; give "
                                     "--typed-script PATH instead");
    return typedScriptPathBeside(scriptPath);
}

// The memo data file beside the data file, for a typed script; none where nothing may be put beside it, and
// the typed table then leaves the memo fields out.
std::optional<std::string> memoDataPathOf(const TOptions& options, const std::string& dataPath)
{
    if (!options.typedScriptPath && !options.typedBeside) return std::nullopt;
    if (!mayDeriveBeside(dataPath)) return std::nullopt;
    return memoDataPathBeside(dataPath);
}

// Refuses outputs derived beside a source in /dev or in a folder of the kernel's (/dev/stdin on a file):
// nothing is created there that was not asked for by name. Each folder is asked about once.
void checkSourceFolder(const std::string& source, const TOutputPaths& derived, std::map<std::string, bool>& known)
{
    const std::string folder = std::filesystem::path(derived.dataPath).parent_path().string();
    const auto [place, added] = known.try_emplace(folder, false);
    if (added) place->second = inOrdinaryFolder(derived.dataPath);
    if (!place->second)
        throw CLI::ValidationError(source
                                   + ": its outputs cannot be put beside it, in a folder of devices or of "
                                     "the kernel; give --data PATH and --script PATH");
}

// A derived data path from the working folder on: a Firebird server resolves a relative one against its own
// folder, not the script's. The path stays as derived where the working folder cannot be known.
std::string absoluteDataPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    // "./" adds nothing to the path Firebird is given; ".." may pass through a link, so it stays.
    std::filesystem::path cleaned;
    for (const std::filesystem::path& part : absolute)
        if (part != ".") cleaned /= part;
    return cleaned.string();
}

}  // namespace

std::vector<TConversionJob> jobsOf(const TOptions& options)
{
    std::vector<TConversionJob> jobs;
    std::map<std::string, bool> ordinaryFolders;
    for (const std::string& source : options.sources) {
        const TOutputPaths derived = deriveOutputPaths(source);
        if (!options.dataPath || !options.scriptPath) checkSourceFolder(source, derived, ordinaryFolders);
        const std::string scriptPath = options.scriptPath.value_or(derived.scriptPath);
        const std::string dataPath = options.dataPath.value_or(absoluteDataPath(derived.dataPath));
        jobs.push_back({.sourcePath = source,
                        .dataPath = dataPath,
                        .scriptPath = scriptPath,
                        .mode = options.mode,
                        .recordsPerBlock = options.recordsPerBlock,
                        .typedScriptPath = typedScriptPathOf(options, scriptPath),
                        .typedScript = {.tableName = options.typedTable.value_or(""),
                                        .dialect = options.dialect,
                                        .keepDeleted = options.keepDeleted,
                                        .textCharacterSet = options.typedCharset.value_or("")},
                        .memoPath = options.memoPath,
                        .memoDataPath = memoDataPathOf(options, dataPath)});
    }
    return jobs;
}

namespace {

// Whether an output is the file standard output goes to, where a completion line would land in the data.
bool writesToStandardOutput(const TJobFacts& facts)
{
    // Standard output stays the same file for the whole batch.
    static const std::string standardOutput = fileIdentity("/dev/stdout");
    return facts.data.identity == standardOutput || facts.script.identity == standardOutput
        || (facts.typedScript && facts.typedScript->identity == standardOutput);
}

// The script options of each source: with several, each table is named after its source, so that the batch's
// scripts load into one database.
std::vector<TScriptOptions> scriptOptionsOf(const TOptions& options)
{
    std::vector<TScriptOptions> each(options.sources.size(), options.script);
    if (options.sources.size() < 2) return each;
    const std::vector<std::string> names = batchTableNames(options.sources);
    for (std::size_t i = 0; i < each.size(); ++i) each[i].tableName = names[i];
    return each;
}

int convertOne(const TConversionJob& job, const TJobFacts& facts, const TOptions& options, const TScriptOptions& script,
               bool showProgress)
{
    TConsoleProgress progress(std::cerr, job.sourcePath, showProgress);
    TConsoleMessages messages(writesToStandardOutput(facts) ? std::cerr : std::cout, std::cerr, job.sourcePath,
                              options.quiet, progress);
    try {
        runConversion(job, facts, progress, messages, script);
    } catch (...) {
        return statusOfFailure(job.sourcePath);
    }
    return messages.refused() ? kExitRefused : kExitConverted;
}

int describeOne(const std::string& source, const TOptions& options, const TScriptOptions& script)
{
    try {
        const TSourceLayout layout = readSourceLayout(source);
        if (layout.refusal) {
            std::cerr << consoleLine(source, layout.refusal);
            return kExitRefused;
        }
        TBinaryFile file = TBinaryFile::openRead(source);
        const TSourceCodePage codePage =
            sourceCodePageOf(source, file, layout, options.script.codePage, options.memoPath);
        // In a batch each source's table has a name of its own.
        TOptions described = options;
        described.script = script;
        if (!describeSource(std::cout, source, layout, codePage, described)) return kExitRefused;
        describeMemoFile(std::cout, source, layout, options.memoPath);
        return kExitConverted;
    } catch (...) {
        return statusOfFailure(source);
    }
}

}  // namespace

int convertJobs(const std::vector<TConversionJob>& jobs, const TOptions& options, const std::string& programName)
{
    int status = kExitConverted;
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    try {
        // Each path is looked at once, here, and its facts serve every check of its job.
        std::vector<TJobFacts> facts;
        facts.reserve(jobs.size());
        for (const TConversionJob& job : jobs) facts.push_back(lookAtJob(job));
        const std::vector<std::optional<std::string>> refusals = batchRefusals(jobs, facts);
        const std::vector<TScriptOptions> scripts = scriptOptionsOf(options);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            if (refusals[i]) {
                std::cerr << consoleLine(jobs[i].sourcePath, *refusals[i]);
                status = std::max(status, kExitRefused);
                continue;
            }
            if (i + 1 == jobs.size()) endWithStatusAfterNextCommit(status);
            status = std::max(status, convertOne(jobs[i], facts[i], options, scripts[i], showProgress));
        }
    } catch (...) {
        return statusOfFailure(programName);
    }
    return status;
}

int describeSources(const TOptions& options)
{
    int status = kExitConverted;
    const std::vector<TScriptOptions> scripts = scriptOptionsOf(options);
    for (std::size_t i = 0; i < options.sources.size(); ++i) {
        if (i > 0) std::cout << '\n';
        status = std::max(status, describeOne(options.sources[i], options, scripts[i]));
    }
    return status;
}

}  // namespace dbf2ext
