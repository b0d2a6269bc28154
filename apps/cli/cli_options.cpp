/*
 * Declares the command line's options on a CLI11 app and puts what they say into a TOptions. Each
 * option's own value is checked or translated by a validator or a callback while the line is
 * parsed. Rules that need several options, or the number of sources, wait for the final callback,
 * which sees the filled TOptions. A broken rule leaves as a CLI11 error, which usageErrorText
 * turns into the program's own words. The callbacks keep a reference to the TOptions, so it must
 * live until parsing is over.
 */
#include "cli_options.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "decimal_number.h"
#include "plan/column_names.h"
#include "scripts/typed_charset.h"
#include "source/code_page.h"
#include "text/ascii.h"

namespace dbf2ext {

namespace {

CLI::Validator legalTableName()
{
    // CLI11 takes an empty string from a validator as acceptance and any other text as the reason
    // for refusal, which it puts after the option's name and a colon. The other validators here
    // follow the same convention.
    return CLI::Validator(
        [](const std::string& name) {
            return isLegalIdentifier(name) ? std::string() : "not a legal table name: " + name;
        },
        "NAME");
}

// One of the words in `choices`, in any letter case when `anyCase`, read as the number of its value; a usage
// error that names the words (`takes`) otherwise.
template <typename T>
CLI::Validator choiceOf(std::map<std::string, T> choices, std::string takes, bool anyCase)
{
    // The text comes by non-const reference because the validator rewrites it, so it has to be
    // attached with transform(); check() would throw the rewritten text away. With `anyCase`,
    // "ANSI-OEM" is looked up as "ansi-oem" and replaced by the number of TRecodeMode::ansiToOem,
    // which CLI11 then converts to the enum.
    return CLI::Validator(
        [choices = std::move(choices), takes = std::move(takes), anyCase](std::string& text) -> std::string {
            std::string word = text;
            if (anyCase)
                std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
                    // Only A to Z change, whatever the locale, so bytes outside ASCII reach the
                    // lookup as they were typed.
                    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                });
            const auto found = choices.find(word);
            // The message quotes `text`, the word as the user typed it, not the lower-cased copy.
            if (found == choices.end()) return "takes " + takes + ", not " + text;
            text = std::to_string(static_cast<int>(found->second));
            return {};
        },
        "");
}

// A whole number from `low` to `high`, as decimalNumber has read it.
CLI::Validator numberFromTo(std::int64_t low, std::int64_t high)
{
    // The length is tested before std::stoll runs, because stoll throws on a number beyond 64
    // bits. Eighteen nines are still below the limit of about 9.2e18, while a text of 20 digits is
    // refused by its length alone. The digits-only form is a precondition: decimalNumber() has to
    // be attached as the transform of the same option.
    return CLI::Validator(
        [low, high](const std::string& text) -> std::string {
            // decimalNumber has left digits only, without leading zeros: more than 18 of them is out of range.
            const bool inRange = text.size() <= 18 && std::stoll(text) >= low && std::stoll(text) <= high;
            return inRange
                ? std::string()
                : "takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text;
        },
        "");
}

CLI::Validator existingFile()
{
    return CLI::Validator(
        [](const std::string& path) -> std::string {
            // The overload with an error code does not throw: a path that cannot be examined is
            // reported like one that does not exist. A folder is refused too, since only a regular
            // file, or a link to one, passes.
            std::error_code error;
            return std::filesystem::is_regular_file(path, error) ? std::string() : "no such file: " + path;
        },
        "FILE");
}

CLI::Validator existingFolder()
{
    return CLI::Validator(
        [](const std::string& path) -> std::string {
            // As in existingFile, a failure to examine the path counts as a missing folder instead
            // of throwing.
            std::error_code error;
            return std::filesystem::is_directory(path, error) ? std::string() : "no such folder: " + path;
        },
        "DIR");
}

CLI::Validator nonEmptyPath()
{
    // Only emptiness is refused, not a missing file: the options that use this name files the
    // program writes, or a database that the load may create.
    return CLI::Validator([](const std::string& path) { return path.empty() ? "needs a path, not an empty one" : ""; },
                          "PATH");
}

// Reads --charset: auto, none, omit or the name of a single-byte character set of Firebird.
void readCharset(const std::string& text, TScriptOptions& script)
{
    // The three rule words are tried before the character sets, so "none" in any letter case
    // selects the rule and is never looked up as a character set's name.
    const std::string word = asciiUpperCase(text);
    if (word == "AUTO") {
        script.charset = TCharsetRule::automatic;
    } else if (word == "NONE") {
        script.charset = TCharsetRule::none;
    } else if (word == "OMIT") {
        script.charset = TCharsetRule::omit;
    } else if (const auto name = singleByteCharacterSet(text)) {
        // The rule and the name are set together; the other rules leave charsetName as it was, so
        // it has a meaning only under TCharsetRule::named.
        script.charset = TCharsetRule::named;
        script.charsetName = *name;
    } else {
        // What a callback throws passes through CLI11 unchanged, without the option's name put in
        // front as for a validator's text, so the message names --charset itself.
        throw CLI::ValidationError("--charset takes auto, none, omit or a single-byte Firebird character set, not "
                                   + text);
    }
}

void declareConversionOptions(CLI::App& app, TOptions& options)
{
    // The digits are second spellings of the same modes: "1" and "ansi-oem" lead to the same
    // value.
    const std::map<std::string, TRecodeMode> modes{{"none", TRecodeMode::none},          {"0", TRecodeMode::none},
                                                   {"ansi-oem", TRecodeMode::ansiToOem}, {"1", TRecodeMode::ansiToOem},
                                                   {"oem-ansi", TRecodeMode::oemToAnsi}, {"2", TRecodeMode::oemToAnsi}};
    // default_str only sets what the help shows. The mode used when the option is absent is the
    // one TOptions starts with, so the two have to be kept in step; the same goes for the other
    // options with a default_str.
    app.add_option("-m,--mode", options.mode,
                   "Recoding of character fields: none (no recoding), ansi-oem (Windows 1251 to DOS 866) or "
                   "oem-ansi (DOS 866 to Windows 1251); also 0, 1, 2")
        ->transform(choiceOf(modes, "none, ansi-oem or oem-ansi (or 0, 1, 2)", true))
        ->type_name("MODE")
        ->default_str("none");
    // CLI11 runs a transform before the checks, so the range check sees the text decimalNumber has
    // left. Unlike default_str, default_val stores the value in options.recordsPerBlock, and it
    // passes through the transform and the check already attached, so the default itself must lie
    // within the range.
    app.add_option("-n,--records-per-block", options.recordsPerBlock, "Records moved per block, in decimal")
        ->transform(decimalNumber())
        ->check(numberFromTo(kMinRecordsPerBlock, kMaxRecordsPerBlock))
        ->default_val(kDefaultRecordsPerBlock);
    app.add_option("-d,--data", options.dataPath, "The data file; only with one SOURCE (default: derived from it)")
        ->check(nonEmptyPath());
    app.add_option("-s,--script", options.scriptPath,
                   "The script file; only with one SOURCE (default: derived from it)")
        ->check(nonEmptyPath());
    app.add_flag("-q,--quiet", options.quiet, "No progress display, no completion line, no renamed fields");
}

void declareScriptOptions(CLI::App& app, TOptions& options)
{
    app.add_option("-t,--table", options.script.tableName,
                   "The table's name in the script; only with one SOURCE (several are each named after their file "
                   "name up to its first dot)")
        ->check(legalTableName())
        ->default_str(kDefaultTableName);
    // A callback takes the place of a bound variable because one word sets up to two fields of
    // options.script. It runs only when the option is given; otherwise the rule TOptions starts
    // with stays.
    app.add_option_function<std::string>(
           "--charset", [&options](const std::string& text) { readCharset(text, options.script); },
           "Character sets the columns declare: auto, none, omit or a single-byte Firebird character set")
        ->default_str("auto");
    const std::map<std::string, TCodePage> codePages{{"866", TCodePage::dos866}, {"1251", TCodePage::win1251}};
    // The transformer's description is emptied because CLI11 would add its list of accepted values
    // to the type name in the help.
    app.add_option("--code-page", options.script.codePage,
                   "The code page of the source's text, 866 or 1251, over what the header names and the guess made "
                   "when it names none")
        ->transform(CLI::CheckedTransformer(codePages).description(""))
        ->type_name("866|1251");
    const std::map<std::string, TNameRule> nameRules{{"legal", TNameRule::legal},
                                                     {"quote", TNameRule::quote},
                                                     {"keep", TNameRule::keep}};
    app.add_option("--names", options.script.names,
                   "Column names: legal (made legal identifiers), quote (delimited, dialect 3 only) or keep (as "
                   "stored, refusing names Firebird would reject)")
        ->transform(choiceOf(nameRules, "legal, quote or keep", true))
        ->type_name("RULE")
        ->default_str("legal");
    app.add_flag("--info", options.info,
                 "Describe each SOURCE, the columns it would get and its memo file; convert nothing (takes --mode, "
                 "--table, --charset, --names and --memo)");
}

// Declares the typed script's options; returns --dialect, whose value alone cannot tell whether it was given.
const CLI::Option* declareTypedOptions(CLI::App& app, TOptions& options)
{
    CLI::Option* script = app.add_option("--typed-script", options.typedScriptPath,
                                         "Also write a script that copies the external table into a table of typed "
                                         "columns; only with one SOURCE")
                              ->check(nonEmptyPath());
    // excludes() makes CLI11 raise an ExcludesError when both options are given. It is the only
    // exclusion declared this way, which is why usageErrorText can answer that error with a fixed
    // sentence about these two.
    app.add_flag("--typed", options.typedBeside,
                 "Write the typed script beside each script, named as the script up to its last dot, then typed.sql "
                 "(KLIENT.sql gives KLIENT.typed.sql)")
        ->excludes(script);
    app.add_option("--typed-table", options.typedTable,
                   "The typed table's name (default: the external table's name followed by _data); only with one "
                   "SOURCE")
        ->check(legalTableName());
    app.add_option(
           "--memo", options.memoPath,
           "The memo file whose memos the typed script carries (default: the .dbt or .fpt beside the source, in any "
           "letter case); only with one SOURCE, and with --typed-script, --typed or --info")
        ->check(existingFile());
    app.add_option_function<std::string>(
        "--typed-charset",
        [&options](const std::string& text) {
            // What is stored is the name typedTextCharacterSet returns, not the user's spelling.
            // Without the option typedCharset stays unset, which leaves the choice of a default to
            // the code that reads it.
            const std::optional<std::string> name = typedTextCharacterSet(text);
            if (!name) throw CLI::ValidationError("--typed-charset takes UTF8, DOS866 or WIN1251, not " + text);
            options.typedCharset = *name;
        },
        "The character set of the typed table's text columns and text memos: UTF8, DOS866 or WIN1251 (default: the "
        "external table's)");
    app.add_flag("--keep-deleted", options.keepDeleted,
                 "Copy records marked deleted too, with a column is_deleted that says so");
    const std::map<std::string, TSqlDialect> dialects{{"1", TSqlDialect::one}, {"3", TSqlDialect::three}};
    return app.add_option("--dialect", options.dialect, "The SQL dialect the typed script is written for: 1 or 3")
        ->transform(choiceOf(dialects, "1 or 3", false))
        ->type_name("1|3")
        ->default_str("3");
}

#ifdef DBF2EXT_LOAD
// More threads than this only queue in the engine.
constexpr std::int64_t kMaxLoadJobs = 64;

// Returns --if-exists, whose value alone cannot tell whether it was given.
const CLI::Option* declareLoadOptions(CLI::App& app, TOptions& options)
{
    // The validator's description is emptied so that the help shows DATABASE alone; CLI11 would
    // otherwise print DATABASE:PATH.
    app.add_option("--load", options.loadDatabase,
                   "Load every SOURCE into a typed table of the Firebird database DATABASE: a file path (the "
                   "embedded engine, the database created when missing) or host[/port]:path (a server); writes no "
                   "files beside the sources")
        ->type_name("DATABASE")
        ->check(CLI::Validator(nonEmptyPath()).description(""));
    app.add_option("--user", options.user,
                   "With --load through a server, the user to attach as (default: ISC_USER); the password comes from "
                   "--password-file, ISC_PASSWORD or a prompt on the terminal")
        ->type_name("NAME");
    app.add_option("--password-file", options.passwordFile,
                   "With --load through a server, a file whose first line is the password")
        ->type_name("FILE")
        ->check(existingFile());
    // The check looks at the file system of the machine the program runs on, so the folder must be
    // reachable here under the path given, not only on the server.
    app.add_option("--external-dir", options.externalDir,
                   "With --load through a server, a folder the server reads external files from (its "
                   "ExternalFileAccess), where the data files are put while they load")
        ->type_name("DIR")
        ->check(existingFolder());
    // No default is stored: an unset value lets checkLoadCombinations see that --jobs was not
    // given, and the load fills in defaultLoadJobs() later.
    app.add_option("--jobs", options.jobs,
                   "With --load, how many tables load at once, each over an attachment of its own (default: 8, or the "
                   "number of processors when fewer)")
        ->transform(decimalNumber())
        ->check(numberFromTo(1, kMaxLoadJobs))
        ->type_name("N");
    // The word stays text here and becomes a TIfExists only when the load request is built. That
    // step reads any word it does not know as fail, so this check is what keeps a misspelt
    // "replace" from passing unnoticed. Letter case counts: "Replace" is refused.
    return app
        .add_option("--if-exists", options.ifExists,
                    "With --load, what happens to a table already in the database: fail, replace or append")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                return text == "fail" || text == "replace" || text == "append"
                    ? std::string()
                    : "takes fail, replace or append, not " + text;
            },
            ""))
        ->type_name("RULE")
        ->default_str("fail");
}
#endif

// The rules of --load: it writes its own files, and its tables are named after the sources.
void checkLoadCombinations(const TOptions& options, bool ifExistsGiven)
{
    // --if-exists needs the separate flag because its value always holds a word; the other options
    // here show by their values whether they were given. A build without --load declares none of
    // them, so nothing is refused there.
    if (!options.loadDatabase) {
        if (ifExistsGiven || options.user || options.passwordFile || options.externalDir || options.jobs)
            throw CLI::ValidationError("--if-exists, --user, --password-file, --external-dir and --jobs need --load");
        return;
    }
    if (options.dataPath || options.scriptPath || options.typedScriptPath || options.typedBeside || options.typedTable)
        throw CLI::ValidationError(
            "--load writes its files into a folder of its own and names each table after its source: --data, "
            "--script, --typed-script, --typed and --typed-table do not go with it");
}

// The rules between options that CLI11's own constraints cannot state: they depend on how many sources
// there are, or on two options' values together.
void checkCombinations(const TOptions& options, bool dialectGiven, bool tableGiven)
{
    // One path cannot serve several sources: each would need a data file and scripts of its own.
    if (options.sources.size() > 1 && (options.dataPath || options.scriptPath || options.typedScriptPath))
        throw CLI::ValidationError("--data, --script and --typed-script take a single SOURCE");
    // `tableGiven` is asked instead of the name, since options.script.tableName has a default and
    // would look given in every batch.
    if (options.sources.size() > 1 && (tableGiven || options.typedTable))
        throw CLI::ValidationError(
            "--table and --typed-table take a single SOURCE: in a batch each table is named after its source");
    if (options.sources.size() > 1 && options.memoPath) throw CLI::ValidationError("--memo takes a single SOURCE");
    // From here on --load counts like a typed script, because a load builds typed tables as well.
    const bool typed = options.typedScriptPath || options.typedBeside;
    // --info reads the memo file itself.
    if (!typed && !options.loadDatabase
        && (options.typedTable || options.keepDeleted || dialectGiven || (options.memoPath && !options.info)))
        throw CLI::ValidationError(
            "--typed-table, --keep-deleted, --dialect and --memo need --typed-script or --typed (or --load)");
    if (!typed && !options.loadDatabase && options.typedCharset)
        throw CLI::ValidationError("--typed-charset needs --typed-script or --typed (or --load)");
    // The dialect is 3 unless --dialect 1 was given, and the rule above lets that option through
    // only with a typed script or --load.
    if (options.script.names == TNameRule::quote && options.dialect == TSqlDialect::one)
        throw CLI::ValidationError(
            "--names quote writes delimited identifiers, which dialect 1 does not have: use --names legal or keep");
    // Names that differ only in letter case are the same table to Firebird when they are not
    // delimited: --table klient with --typed-table KLIENT is refused. Without --table the
    // comparison is with the default name, so --typed-table cannot take that one either.
    if (options.typedTable && asciiUpperCase(*options.typedTable) == asciiUpperCase(options.script.tableName))
        throw CLI::ValidationError("--typed-table: the typed table needs another name than the external table");
}

}  // namespace

std::string usageErrorText(const CLI::Error& error)
{
    const std::string text = error.what();
    // The pointer passed in is always null and only carries the type to test for; the cast is made
    // on `error`, so the answer follows the class that was really thrown.
    const auto is = [&error]<typename TError>(const TError*) { return dynamic_cast<const TError*>(&error) != nullptr; };
    // What CLI11 says after its own words: the options or arguments concerned.
    const std::size_t colon = text.rfind(": ");
    // For "The following argument was not expected: --foo" this gives "--foo". A text without a
    // colon followed by a space is kept whole.
    const std::string concerned = colon == std::string::npos ? text : text.substr(colon + 2);
    // SOURCE is the only option declared as required, so this error can have no other cause.
    // Another required option would need its own wording here.
    if (is(static_cast<const CLI::RequiredError*>(nullptr))) return "no SOURCE given: name the xBase tables to convert";
    if (is(static_cast<const CLI::ExtrasError*>(nullptr)))
        return "not an option or argument of this program: " + concerned;
    if (is(static_cast<const CLI::ExcludesError*>(nullptr)))
        return "--typed and --typed-script cannot go together: --typed puts the typed script beside each script, "
               "--typed-script names it";
    // CLI11 starts such a text with the option's name, so "--mode: 1 required MODE missing" gives
    // "--mode". The word "missing" in the rest then separates an absent value from an option that
    // was repeated.
    const std::string option = text.substr(0, text.find(':'));
    if (is(static_cast<const CLI::ArgumentMismatch*>(nullptr)))
        return option + (text.find("missing") != std::string::npos ? " needs a value" : " is given more than once");
    // The program's own checks say what they need in words already.
    if (is(static_cast<const CLI::ValidationError*>(nullptr))) return text;
    // Reached by the kinds of error not singled out above; CLI11's own wording is not passed on.
    return "this command line cannot be read: dbf2ext-cli --help lists what it takes";
}

void declareOptions(CLI::App& app, TOptions& options)
{
    declareConversionOptions(app, options);
    declareScriptOptions(app, options);
    const CLI::Option* dialect = declareTypedOptions(app, options);
    // Stays null in a build without --load, so the final callback tests the pointer before it asks
    // for the count.
    const CLI::Option* ifExists = nullptr;
#ifdef DBF2EXT_LOAD
    ifExists = declareLoadOptions(app, options);
#endif
    // As a positional bound to a vector it collects every word that belongs to no option, so one
    // command line can name a whole batch.
    app.add_option("SOURCE", options.sources, "xBase table files")->required();
    // --info writes nothing: the options of what a run writes are refused with it rather than ignored.
    std::vector<const CLI::Option*> writing;
    // get_option throws when no option has the name, so this loop must come after the
    // declarations, and an option renamed there has to be renamed here too.
    for (const char* name : {"--records-per-block", "--data", "--script", "--quiet", "--typed-script", "--typed",
                             "--typed-table", "--keep-deleted", "--dialect"})
        writing.push_back(app.get_option(name));
    const CLI::Option* table = app.get_option("--table");
    // `options` is captured by reference, to be read once parsing has filled it. `writing` is
    // copied because the local vector is gone by then, while the option objects it points to
    // belong to the app. CLI11 checks required and excluded options before this callback, so there
    // is at least one source here.
    app.final_callback([&options, dialect, writing, ifExists, table] {
        checkLoadCombinations(options, ifExists && ifExists->count() > 0);
        // Asking for the count catches an option given with its default value too. This runs
        // before checkCombinations, so --info with --typed-table is told that --info writes
        // nothing, not that a typed script is needed.
        if (options.info)
            for (const CLI::Option* option : writing)
                if (option->count() > 0)
                    throw CLI::ValidationError("--info writes nothing, and " + option->get_name()
                                               + " tells how to write: leave it out");
        checkCombinations(options, dialect->count() > 0, table->count() > 0);
    });
}

}  // namespace dbf2ext
