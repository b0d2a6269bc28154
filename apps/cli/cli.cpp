#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch_plan.h"
#include "binary_file.h"
#include "cli_sinks.h"
#include "code_page.h"
#include "column_names.h"
#include "conversion.h"
#include "decimal_number.h"
#include "messages.h"
#include "output_paths.h"
#include "same_file.h"
#include "signals.h"
#include "source_info.h"
#include "table_columns.h"

namespace {

using namespace dbf2ext;

constexpr int kExitConverted = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;
constexpr int kExitUsage = 64;

struct TOptions {
    TRecodeMode mode = TRecodeMode::none;
    std::int32_t recordsPerBlock = kDefaultRecordsPerBlock;
    std::optional<std::string> dataPath;
    std::optional<std::string> scriptPath;
    bool quiet = false;
    bool info = false;
    TScriptOptions script;
    std::vector<std::string> sources;
    std::optional<std::string> typedScriptPath;
    bool typedBeside = false;
    std::optional<std::string> typedTable;
    bool keepDeleted = false;
    TSqlDialect dialect = TSqlDialect::three;
    bool dialectGiven = false;
};

bool writesTypedScript(const TOptions& options)
{
    return options.typedScriptPath || options.typedBeside;
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The combinations CLI11 cannot check by itself; throws CLI::ValidationError.
void checkOptions(const TOptions& options)
{
    if (options.sources.size() > 1 && (options.dataPath || options.scriptPath || options.typedScriptPath))
        throw CLI::ValidationError("--data, --script and --typed-script take a single SOURCE");
    if (options.typedScriptPath && options.typedBeside)
        throw CLI::ValidationError("--typed-script and --typed exclude each other");
    if (!writesTypedScript(options) && (options.typedTable || options.keepDeleted || options.dialectGiven))
        throw CLI::ValidationError("--typed-table, --keep-deleted and --dialect need --typed-script or --typed");
    if (options.script.names == TNameRule::quote && options.dialect == TSqlDialect::one)
        throw CLI::ValidationError(
            "--names quote writes delimited identifiers, which dialect 1 does not have: use --names legal or keep");
    if (options.typedTable) {
        if (!isLegalIdentifier(*options.typedTable))
            throw CLI::ValidationError("--typed-table: " + *options.typedTable + " is not a legal table name");
        if (upperCase(*options.typedTable) == upperCase(options.script.tableName))
            throw CLI::ValidationError("--typed-table: the typed table needs another name than the external table");
    }
}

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

// Reads --charset: auto, none, omit or the name of a single-byte character set of Firebird.
std::string parseCharset(const std::string& text, TScriptOptions& script)
{
    const std::string word = CLI::detail::to_lower(text);
    if (word == "auto")
        script.charset = TCharsetRule::automatic;
    else if (word == "none")
        script.charset = TCharsetRule::none;
    else if (word == "omit")
        script.charset = TCharsetRule::omit;
    else if (const auto name = singleByteCharacterSet(text)) {
        script.charset = TCharsetRule::named;
        script.charsetName = *name;
    } else {
        return "--charset takes auto, none, omit or a single-byte Firebird character set, not " + text;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    installSignalHandling();
    CLI::App app{"Turns dBASE III tables into the data file and the table script of an external table.", "dbf2ext-cli"};
    TOptions options;
    const std::map<std::string, TRecodeMode> modes{{"none", TRecodeMode::none},          {"0", TRecodeMode::none},
                                                   {"ansi-oem", TRecodeMode::ansiToOem}, {"1", TRecodeMode::ansiToOem},
                                                   {"oem-ansi", TRecodeMode::oemToAnsi}, {"2", TRecodeMode::oemToAnsi}};
    app.add_option("-m,--mode", options.mode,
                   "Recoding of character fields: none (no recoding), ansi-oem (Windows 1251 to DOS 866) or "
                   "oem-ansi (DOS 866 to Windows 1251); also 0, 1, 2")
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case).description(""))
        ->type_name("MODE")
        ->default_str("none");
    app.add_option("-n,--records-per-block", options.recordsPerBlock, "Records moved per block, in decimal")
        ->transform(decimalNumber())
        ->check(CLI::Range(kMinRecordsPerBlock, kMaxRecordsPerBlock))
        ->default_val(kDefaultRecordsPerBlock);
    app.add_option("-d,--data", options.dataPath, "The data file; only with one SOURCE (default: derived from it)");
    app.add_option("-s,--script", options.scriptPath,
                   "The script file; only with one SOURCE (default: derived from it)");
    app.add_flag("-q,--quiet", options.quiet, "No progress display, no completion line, no renamed fields");
    app.add_option("-t,--table", options.script.tableName, "The table's name in the script")
        ->check([](const std::string& name) {
            return isLegalIdentifier(name) ? std::string() : "not a legal table name: " + name;
        })
        ->default_str(kDefaultTableName);
    app.add_option_function<std::string>(
           "--charset",
           [&options](const std::string& text) {
               if (const std::string error = parseCharset(text, options.script); !error.empty())
                   throw CLI::ValidationError(error);
           },
           "Character sets the columns declare: auto, none, omit or a single-byte Firebird character set")
        ->default_str("auto");
    const std::map<std::string, TNameRule> nameRules{{"legal", TNameRule::legal},
                                                     {"quote", TNameRule::quote},
                                                     {"keep", TNameRule::keep}};
    app.add_option("--names", options.script.names,
                   "Column names: legal (made legal identifiers), quote (delimited, dialect 3 only) or keep (as "
                   "stored, refusing names Firebird would reject)")
        ->transform(CLI::CheckedTransformer(nameRules, CLI::ignore_case).description(""))
        ->type_name("RULE")
        ->default_str("legal");
    app.add_flag("--info", options.info, "Describe each SOURCE and the columns it would get; convert nothing");
    app.add_option("--typed-script", options.typedScriptPath,
                   "Also write a script that copies the external table into a table of typed columns; only with "
                   "one SOURCE");
    app.add_flag("--typed", options.typedBeside, "Write the typed script beside each script, as <stem>typed.sql");
    app.add_option("--typed-table", options.typedTable,
                   "The typed table's name (default: the external table's name followed by _data)");
    app.add_flag("--keep-deleted", options.keepDeleted,
                 "Copy records marked deleted too, with a column is_deleted that says so");
    const std::map<std::string, TSqlDialect> dialects{{"1", TSqlDialect::one}, {"3", TSqlDialect::three}};
    const CLI::Option* dialect =
        app.add_option("--dialect", options.dialect, "The SQL dialect the typed script is written for: 1 or 3")
            ->transform(CLI::CheckedTransformer(dialects).description(""))
            ->type_name("1|3")
            ->default_str("3");
    app.add_option("SOURCE", options.sources, "dBASE III table files")->required();
    app.set_version_flag("--version", DBF2EXT_VERSION);

    try {
        app.parse(argc, argv);
        options.dialectGiven = dialect->count() > 0;
        checkOptions(options);
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }

    int status = kExitConverted;
    if (options.info) {
        for (std::size_t i = 0; i < options.sources.size(); ++i) {
            if (i > 0) std::cout << '\n';
            status = std::max(status, describeOne(options.sources[i], options));
        }
        return status;
    }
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
        std::cerr << app.get_name() << ": " << messages::kOutOfMemory << '\n';
        return kExitFailed;
    }
    return status;
}
