// Writes the typed external file of a source from the data file dbf2ext-cli wrote for it, and the SQL that
// loads it, so that the Firebird tests and benchmarks can load it beside the typed script's own insert.
//
//   typed_file_tool [options] SOURCE DATA TYPED SQL
//     -m none|ansi-oem|oem-ansi, -t TABLE, --charset auto|none|omit|NAME, --names legal|quote|keep,
//     --dialect 1|3, --typed-charset UTF8|DOS866|WIN1251, --keep-deleted, --typed-table NAME (the table the INSERT
//     fills), --external-table NAME,
//     --typed-order (the values in the typed columns' order, not packed by alignment)
//
// Prints one line per column and reason of its NULLs, "NAME reason count", then "rows N deleted M".

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/binary_file.h"
#include "scripts/typed_charset.h"
#include "source/code_page.h"
#include "typed/typed_file.h"

namespace {

using namespace dbf2ext;

// The settings of one run, with defaults for whatever the command line leaves out. An empty
// insertTable means that run derives the name from the script's table name. The paths are kept in
// command-line order, and run picks them by position: SOURCE, DATA, TYPED, SQL.
struct TToolOptions {
    TRecodeMode mode = TRecodeMode::none;
    TScriptOptions script;
    TTypedScriptOptions typed;
    std::string insertTable;
    std::string externalTable = "et_typed";
    TValueOrder order = TValueOrder::packed;
    std::vector<std::string> paths;
};

// Goes through the arguments once. Options and paths may be mixed, and a repeated option keeps its
// last value. A word that matches no option counts as a path, so "--dialct 3" beside the four real
// paths makes six and is refused by the count at the end.
TToolOptions readOptions(int argc, char** argv)
{
    TToolOptions options;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the value after the current option. It moves the loop's own index, so the value
        // isn't read again as an option or a path. The reference it returns stays good because
        // arguments isn't changed after it is built.
        const auto next = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw std::invalid_argument(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "-m") {
            const std::string& mode = next();
            options.mode = mode == "ansi-oem" ? TRecodeMode::ansiToOem
                : mode == "oem-ansi"          ? TRecodeMode::oemToAnsi
                                              : TRecodeMode::none;
        } else if (argument == "-t") {
            options.script.tableName = next();
        } else if (argument == "--charset") {
            const std::string& rule = next();
            options.script.charset = rule == "auto" ? TCharsetRule::automatic
                : rule == "none"                    ? TCharsetRule::none
                : rule == "omit"                    ? TCharsetRule::omit
                                                    : TCharsetRule::named;
            // Any word but the three rules is taken as a character set's name. The name the lookup
            // returns is stored, not the word as typed, and an unknown one ends the run.
            if (options.script.charset == TCharsetRule::named) {
                const std::optional<std::string> name = singleByteCharacterSet(rule);
                if (!name) throw std::invalid_argument("no single-byte character set: " + rule);
                options.script.charsetName = *name;
            }
        } else if (argument == "--names") {
            const std::string& rule = next();
            options.script.names = rule == "quote" ? TNameRule::quote
                : rule == "keep"                   ? TNameRule::keep
                                                   : TNameRule::legal;
        } else if (argument == "--dialect") {
            options.typed.dialect = next() == "1" ? TSqlDialect::one : TSqlDialect::three;
        } else if (argument == "--typed-charset") {
            const std::optional<std::string> name = typedTextCharacterSet(next());
            if (!name) throw std::invalid_argument("--typed-charset takes UTF8, DOS866 or WIN1251");
            options.typed.textCharacterSet = *name;
        } else if (argument == "--keep-deleted") {
            options.typed.keepDeleted = true;
        } else if (argument == "--typed-table") {
            options.insertTable = next();
        } else if (argument == "--typed-order") {
            options.order = TValueOrder::typed;
        } else if (argument == "--external-table") {
            options.externalTable = next();
        } else {
            options.paths.push_back(argument);
        }
    }
    if (options.paths.size() != 4) throw std::invalid_argument("SOURCE DATA TYPED SQL are needed");
    return options;
}

// Writes the text's bytes as they stand, without a terminating zero.
void writeText(const std::string& path, const std::string& text)
{
    TBinaryFile file = TBinaryFile::create(path);
    file.write(std::as_bytes(std::span(text)));
    file.close();
}

// Writes the typed file first, then the SQL, and prints the counts last, so the report appears
// only once both files have been written.
int run(const TToolOptions& options)
{
    // The values are matched by position, so their order has to follow the members of
    // TTypedFileJob.
    const TTypedFileJob job{options.paths[0], options.paths[1], options.paths[2], options.mode,
                            options.script,   options.typed,    options.order};
    const std::string insertTable =
        options.insertTable.empty() ? defaultTypedTableName(options.script.tableName) : options.insertTable;
    const TTypedFile typed = writeTypedFile(job, options.externalTable, insertTable);
    // A refusal is thrown before the SQL file is created, and main turns it into a message and a
    // failing status.
    if (typed.refusal) throw std::runtime_error(typed.refusal);
    // The external table's text comes first because the INSERT needs that table to exist.
    writeText(options.paths[3], typed.externalTableText + typed.insertText);
    // nullCounts runs parallel to columns, with one count per reason inside each entry. The
    // condition drops zero counts, so a column without NULLs prints nothing.
    for (std::size_t i = 0; i < typed.columns.size(); ++i)
        for (std::size_t reason = 0; reason < kNullReasonCount; ++reason)
            if (const std::int64_t count = typed.nullCounts[i][reason])
                std::printf("%s %s %lld\n", typed.columns[i].name.c_str(),
                            std::string(nullReasonText(static_cast<TNullReason>(reason))).c_str(),
                            static_cast<long long>(count));
    // The casts match %lld, as the 64-bit integer type may be long on some platforms and long long
    // on others.
    std::printf("rows %lld deleted %lld\n", static_cast<long long>(typed.rowsWritten),
                static_cast<long long>(typed.deletedLeftOut));
    return 0;
}

}  // namespace

// The try block covers the whole body, so bad arguments and failed runs end alike: a message on
// stderr and status 2. Stdout is left to the report.
int main(int argc, char** argv)
try {
    return run(readOptions(argc, argv));
} catch (const std::exception& error) {
    std::fprintf(stderr, "typed_file_tool: %s\n", error.what());
    return 2;
}
