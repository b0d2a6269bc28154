/*
 * Checks how the command line is read and how results are worded, from two helpers called in
 * process up to whole runs of the program. The first two tests call statusOfFailure and
 * decimalNumber directly, one with std::cerr diverted into a string, the other through a throwaway
 * CLI::App. The rest run the program in a fresh temporary folder and compare its exit status, its
 * streams and the files it wrote. In these runs 0 means converted or answered, 64 a refused
 * command line and 2 an output that could not be written.
 */
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "cli_run.h"
#include "cli_runner.h"
#include "cli_table.h"
#include "dbf_image.h"
#include "decimal_number.h"
#include "files/binary_file.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::kTable;
using test::quoted;
using test::readFile;
using test::runCli;
using test::TCliResult;
using test::TDbfImage;
using test::TTempDir;
using test::writeFile;

// statusOfFailure is given only the name of the source, so it has to be called inside a handler,
// where the exception in flight can still be looked up. The last case throws a plain int, which
// carries no text to print.
TEST(CliRun, EveryFailureEndsInStatus2WithWhatItSays)
{
    struct TCase {
        std::function<void()> fail;
        std::string said;
    };
    const TCase cases[] = {
        {[] { throw std::bad_alloc(); }, "t.dbf: Out of memory\n"},
        {[] { throw EInOutError(77); }, "t.dbf: I/O error 77\n"},
        {[] { throw std::invalid_argument("records per block must lie between 1 and 99999999"); },
         "t.dbf: records per block must lie between 1 and 99999999\n"},
        {[] { throw 7; }, "t.dbf: failed for a reason nobody gave\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        std::streambuf* const standardError = std::cerr.rdbuf(err.rdbuf());
        // Starting from 0 makes a case that throws nothing fail the comparison with 2.
        int status = 0;
        try {
            c.fail();
        } catch (...) {
            status = statusOfFailure("t.dbf");
        }
        // Restored before the expectations and before err goes out of scope; std::cerr would
        // otherwise keep a pointer to a destroyed buffer.
        std::cerr.rdbuf(standardError);
        EXPECT_EQ(status, 2) << c.said;
        EXPECT_EQ(err.str(), c.said);
    }
}

TEST(DecimalNumber, ReadsDecimalDigitsOnly)
{
    // nullopt marks a text that parsing must refuse. A leading zero does not switch to octal, so
    // "010" gives 10 and not 8.
    const std::pair<std::string, std::optional<int>> cases[] = {{"10", 10},
                                                                {"010", 10},
                                                                {"0", 0},
                                                                {"000", 0},
                                                                {"99999999", 99999999},
                                                                {"0x10", std::nullopt},
                                                                {"1e3", std::nullopt},
                                                                {"+5", std::nullopt},
                                                                {"-5", std::nullopt},
                                                                {" 5", std::nullopt},
                                                                {"5 ", std::nullopt},
                                                                {"", std::nullopt},
                                                                {"0b1", std::nullopt},
                                                                {"0o7", std::nullopt},
                                                                {"1.0", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        CLI::App app;
        // No case expects -1, so a parse that succeeds without storing a number shows up in the
        // comparison.
        int value = -1;
        app.add_option("-n", value)->transform(decimalNumber());
        try {
            // CLI11 reads a vector of arguments from its back, so for the text "010" this stands
            // for the command line -n 010.
            app.parse(std::vector<std::string>{text, "-n"});
            // A text that should be refused but parses fails here, since an optional holding a
            // number never equals nullopt.
            EXPECT_EQ(std::optional(value), expected) << "'" << text << "'";
        } catch (const CLI::ParseError& error) {
            EXPECT_EQ(expected, std::nullopt) << "'" << text << "': " << error.what();
        }
    }
}

TEST(CliOptions, RecordsPerBlockIsDecimalOnly)
{
    TTempDir dir;
    writeFile(dir.file("t.dbf"), kTable.bytes());
    const TCliResult leadingZero = runCli(dir, "-q -n 010 t.dbf");
    EXPECT_EQ(leadingZero.status, 0) << leadingZero.err;
    EXPECT_EQ(readFile(dir.file("t.dat")), kTable.records());
    // The message must quote the number as it was typed, so 0x10 is reported as '0x10' and not as
    // a converted value.
    for (const char* number : {"0x10", "1e3", "+5", "010.0"}) {
        const TCliResult result = runCli(dir, std::string("-n ") + number + " t.dbf");
        EXPECT_EQ(result.status, 64) << number;
        EXPECT_NE(result.err.find("'" + std::string(number) + "' is not a whole number in decimal digits"),
                  std::string::npos)
            << result.err;
    }
}

TEST(CliOptions, CodePageAndTypedCharsetTakeTheirSetsOnly)
{
    TTempDir dir;
    // ИВАНОВ ИВАН ИВАНОВИЧ and Г. МОСКВА, УЛ. ЛЕНИНА in 866, written by hand; the header names no code page.
    writeFile(dir.file("t.dbf"),
              TDbfImage({{"NAME", 'C', 24}})
                  .record({"\x88\x82\x80\x8D\x8E\x82 \x88\x82\x80\x8D \x88\x82\x80\x8D\x8E\x82\x88\x97"})
                  .record({"\x83. \x8C\x8E\x91\x8A\x82\x80, \x93\x8B. \x8B\x85\x8D\x88\x8D\x80"})
                  .bytes());
    // Unlike t.dbf, this table states a code page in its header. The --info cases expect it to be
    // reported as 866 from the header, or as overruled by --code-page.
    writeFile(dir.file("h.dbf"), TDbfImage({{"NAME", 'C', 24}}).languageDriver(0x26).record({"Ann"}).bytes());
    struct TCase {
        const char* arguments;
        int status;
        const char* text;  // in stderr, or in the script when the run succeeds
    };
    // The two cases that convert t.dbf write the same t.sql one after the other, so the second
    // finds DOS866 only if it replaced the script of the first, which said WIN1251.
    const TCase cases[] = {
        {"--code-page 1252 t.dbf", 64, "--code-page"},
        {"--typed-charset latin1 --typed t.dbf", 64, "--typed-charset takes UTF8, DOS866 or WIN1251, not latin1"},
        {"--typed-charset UTF8 t.dbf", 64, "--typed-charset needs --typed-script or --typed"},
        {"-q --code-page 1251 t.dbf", 0, "NAME char(24) character set WIN1251"},
        {"-q t.dbf", 0, "NAME char(24) character set DOS866"},
        // 33 Cyrillic letters in the two records: 6 + 4 + 8 and 1 + 6 + 2 + 6.
        {"--info t.dbf", 0, "\n  code page            guessed 866 from 33 letters\n"},
        {"--info --code-page 1251 h.dbf", 0,
         "\n  code page            1251, stated with --code-page (the header names 866)\n"},
        {"--info h.dbf", 0, "\n  code page            866, from the header\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        const TCliResult result = runCli(dir, c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        const bool info = std::string(c.arguments).starts_with("--info");
        // The expected status picks the place to search. The --info cases look at standard output,
        // because that is where the report goes and t.sql may stem from an earlier case.
        const std::string where = c.status != 0 ? result.err : info ? result.out : readFile(dir.file("t.sql"));
        EXPECT_NE(where.find(c.text), std::string::npos) << where;
    }
}

TEST(CliOptions, ASourceStartingWithADashFollowsTheDoubleDash)
{
    TTempDir dir;
    writeFile(dir.file("-t.dbf"), kTable.bytes());
    // What follows the double dash is taken as a file name; without it -t.dbf would be read as
    // options. The derived output keeps the dash and becomes -t.dat.
    const TCliResult result = runCli(dir, "-- -t.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "-t.dbf: Прцесс завершен.\n");
    EXPECT_EQ(readFile(dir.file("-t.dat")), kTable.records());
}

TEST(CliOptions, HelpNamesTheModesInWords)
{
    TTempDir dir;
    const TCliResult help = runCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* words :
         {"none (no recoding)", "ansi-oem (Windows 1251 to DOS 866)", "oem-ansi (DOS 866 to Windows 1251)"})
        EXPECT_NE(help.out.find(words), std::string::npos) << words << " in\n" << help.out;
    // CLI11 can describe mapped option values in the help as name->value pairs; an arrow would
    // mean that such a pair had reached the user.
    EXPECT_EQ(help.out.find("->"), std::string::npos) << "no internal mapping in\n" << help.out;
}

TEST(CliOptions, AFailedOutputIsNamedAfterItsSource)
{
    TTempDir dir;
    writeFile(dir.file("t.dbf"), kTable.bytes());
    // /dev/full opens normally and then fails each write for lack of space, so this run gets as
    // far as writing.
    const TCliResult data = runCli(dir, "-d /dev/full t.dbf");
    EXPECT_EQ(data.status, 2);
    EXPECT_EQ(data.err, "t.dbf: /dev/full: Disk full\n");
    const TCliResult folder = runCli(dir, "-s no-folder/t.sql t.dbf");
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "t.dbf: no-folder/t.sql: File not found\n");
    // The second run names no data file, so its data would go to t.dat. The script that cannot be
    // created must keep that file from appearing.
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.dat"))) << "no data file without its script";
}

TEST(CliOptions, TheCompletionLineStartsOnAFreshLineAfterTheProgressBar)
{
    TTempDir dir;
    TDbfImage table({{"TEXT", 'C', 100}});
    // With one record per block (-n 1) these make 3000 blocks, which leaves steps at which the bar
    // is only partly filled.
    for (int i = 0; i < 3000; ++i) table.record({"record " + std::to_string(i)});
    writeFile(dir.file("t.dbf"), table.bytes());
    // script(1) gives the program a terminal, so that it draws its bar; both streams go to the terminal.
    const TCliResult terminal = test::runShellIn(
        dir, dir.path().string(), "script -qec " + quoted(quoted(DBF2EXT_CLI_PATH) + " -n 1 t.dbf") + " /dev/null");
    // The program's path is quoted twice because two shells parse it: the outer one and the one
    // that script starts for -c. The -e option hands on the program's exit status, which this
    // check needs.
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    const std::string line = "t.dbf: Прцесс завершен.";
    const std::size_t at = terminal.out.find(line);
    ASSERT_NE(at, std::string::npos) << terminal.out;
    // The bar is drawn in place: partly filled first, then full at 100% and just as wide.
    const std::size_t fullAt = terminal.out.rfind("] 100%", at);
    // Searching backwards from "] 100%" finds the start of that very drawing of the bar, not of an
    // earlier one.
    const std::size_t fullStart = terminal.out.rfind("t.dbf [", fullAt);
    ASSERT_NE(fullAt, std::string::npos) << terminal.out;
    ASSERT_NE(fullStart, std::string::npos) << terminal.out;
    // 7 is the length of "t.dbf [", so full holds just the cells between the brackets.
    const std::string full = terminal.out.substr(fullStart + 7, fullAt - fullStart - 7);
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(full.find_first_not_of('#'), std::string::npos) << "the bar at 100% is " << full;
    const std::size_t partStart = terminal.out.find("t.dbf [");
    // Were the bar drawn only once, both searches would hit the same place and this would fail.
    ASSERT_LT(partStart, fullStart) << "no partly filled bar before the full one";
    // One character more than the cells: if full has 30, these 31 end in the closing bracket only
    // when the first bar has 30 cells as well.
    const std::string part = terminal.out.substr(partStart + 7, full.size() + 1);
    EXPECT_NE(part.find('.'), std::string::npos) << "the first bar drawn is " << part;
    EXPECT_EQ(part.back(), ']') << "the first bar drawn is as wide as the full one";
    // The next line reads the character before the completion line, so the line must not stand at
    // position 0.
    ASSERT_GT(at, 0u);
    EXPECT_TRUE(terminal.out[at - 1] == '\r' || terminal.out[at - 1] == '\n') << "the line starts a line";
    const std::size_t lineStart = terminal.out.find_last_of("\r\n", at - 1);
    const std::size_t barEnd = terminal.out.rfind("100%", at);
    EXPECT_LT(barEnd, lineStart) << "nothing of the bar shares the line";
    // 4 is the length of "100%", so this is the text from the end of the full bar up to the
    // completion line.
    const std::string between = terminal.out.substr(barEnd + 4, at - barEnd - 4);
    EXPECT_EQ(between.find_first_not_of(" \r\n"), std::string::npos) << "only the bar's erasure between";
}

}  // namespace
}  // namespace dbf2ext
