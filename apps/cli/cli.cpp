#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "binary_file.h"
#include "cli_sinks.h"
#include "column_names.h"
#include "conversion.h"
#include "output_paths.h"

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
    std::vector<std::string> sources;
    std::optional<std::string> typedScriptPath;
    bool typedBeside = false;
    std::optional<std::string> typedTable;
    bool keepDeleted = false;
    TSqlDialect dialect = TSqlDialect::three;
};

bool writesTypedScript(const TOptions& options) { return options.typedScriptPath || options.typedBeside; }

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
    if (!writesTypedScript(options)
        && (options.typedTable || options.keepDeleted || options.dialect != TSqlDialect::three))
        throw CLI::ValidationError("--typed-table, --keep-deleted and --dialect need --typed-script or --typed");
    if (options.typedTable) {
        if (!isLegalIdentifier(*options.typedTable))
            throw CLI::ValidationError("--typed-table: " + *options.typedTable + " is not a legal table name");
        if (upperCase(*options.typedTable) == upperCase(kDefaultTableName))
            throw CLI::ValidationError("--typed-table: the typed table needs another name than the external table");
    }
}

std::optional<std::string> typedScriptPathOf(const TOptions& options, const std::string& scriptPath)
{
    if (options.typedBeside) return typedScriptPathBeside(scriptPath);
    return options.typedScriptPath;
}

int convertOne(const std::string& source, const TOptions& options, bool showProgress)
{
    const TOutputPaths derived = deriveOutputPaths(source);
    const std::string scriptPath = options.scriptPath.value_or(derived.scriptPath);
    const TConversionJob job{source,
                             options.dataPath.value_or(derived.dataPath),
                             scriptPath,
                             options.mode,
                             options.recordsPerBlock,
                             typedScriptPathOf(options, scriptPath),
                             {options.typedTable.value_or(""), options.dialect, options.keepDeleted}};
    TConsoleProgress progress(std::cerr, source, showProgress);
    TConsoleMessages messages(std::cout, std::cerr, source, options.quiet);
    try {
        runConversion(job, progress, messages);
    } catch (const std::exception& failure) {
        std::cerr << source << ": " << failure.what() << '\n';
        return kExitFailed;
    }
    return messages.refused() ? kExitRefused : kExitConverted;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Turns dBASE III tables into the data file and the table script of an external table.",
                 "dbf2ext-cli"};
    TOptions options;
    const std::map<std::string, TRecodeMode> modes{
        {"none", TRecodeMode::none},          {"0", TRecodeMode::none},
        {"ansi-oem", TRecodeMode::ansiToOem}, {"1", TRecodeMode::ansiToOem},
        {"oem-ansi", TRecodeMode::oemToAnsi}, {"2", TRecodeMode::oemToAnsi}};
    app.add_option("-m,--mode", options.mode, "Recoding of character fields: none, ansi-oem or oem-ansi (also 0, 1, 2)")
        ->transform(CLI::CheckedTransformer(modes, CLI::ignore_case))
        ->default_str("none");
    app.add_option("-n,--records-per-block", options.recordsPerBlock, "Records moved per block")
        ->check(CLI::Range(kMinRecordsPerBlock, kMaxRecordsPerBlock))
        ->default_val(kDefaultRecordsPerBlock);
    app.add_option("-d,--data", options.dataPath, "The data file; only with one SOURCE (default: derived from it)");
    app.add_option("-s,--script", options.scriptPath, "The script file; only with one SOURCE (default: derived from it)");
    app.add_flag("-q,--quiet", options.quiet, "No progress display and no completion line");
    app.add_option("--typed-script", options.typedScriptPath,
                   "Also write a script that copies the external table into a table of typed columns; only with "
                   "one SOURCE");
    app.add_flag("--typed", options.typedBeside, "Write the typed script beside each script, as <stem>typed.sql");
    app.add_option("--typed-table", options.typedTable,
                   "The typed table's name (default: the external table's name followed by _data)");
    app.add_flag("--keep-deleted", options.keepDeleted,
                 "Copy records marked deleted too, with a column is_deleted that says so");
    const std::map<std::string, TSqlDialect> dialects{{"1", TSqlDialect::one}, {"3", TSqlDialect::three}};
    app.add_option("--dialect", options.dialect, "The SQL dialect the typed script is written for: 1 or 3")
        ->transform(CLI::CheckedTransformer(dialects).description(""))
        ->type_name("1|3")
        ->default_str("3");
    app.add_option("SOURCE", options.sources, "dBASE III table files")->required();
    app.set_version_flag("--version", DBF2EXT_VERSION);

    try {
        app.parse(argc, argv);
        checkOptions(options);
    } catch (const CLI::Success& success) {
        return app.exit(success);
    } catch (const CLI::ParseError& error) {
        std::cerr << app.get_name() << ": " << error.what() << "\nRun with --help for more information.\n";
        return kExitUsage;
    }

    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO) == 1;
    int status = kExitConverted;
    for (const std::string& source : options.sources)
        status = std::max(status, convertOne(source, options, showProgress));
    return status;
}
