#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion.h"
#include "plan/table_columns.h"
#include "scripts/typed_script_writer.h"

namespace dbf2ext {

// What the command line asks for.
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
    std::optional<std::string> memoPath;
    // The database every source is loaded into, and what happens to a table that is there already: fail,
    // replace or append.
    std::optional<std::string> loadDatabase;
    std::string ifExists = "fail";
    std::optional<std::string> typedCharset;
    // For a server: who attaches, the file holding the password, and the folder the server reads the data files
    // from.
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    std::optional<std::string> externalDir;
    // How many tables load at once; the load's own default when not given.
    std::optional<std::size_t> jobs;
};

// Declares every option on `app`, with its checks and the rules that join them, to be read into
// `options`; --help prints them. A command line that breaks a rule makes app.parse throw
// CLI::ParseError.
void declareOptions(CLI::App& app, TOptions& options);

// The program's own words for a command line it cannot run (`error` from app.parse): the option concerned
// and what it needs, never the parser's phrasing.
std::string usageErrorText(const CLI::Error& error);

}  // namespace dbf2ext
