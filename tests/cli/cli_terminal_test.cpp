/*
 * Runs the console program on a table whose file name and field names hold control characters, and
 * checks that they come out as escapes on stdout, on stderr and in the progress bar. The expected
 * texts are built from the escaped spelling of the source's name, so the name and that spelling
 * must change together. One test captures the streams through runCli, the other gives the program
 * a terminal through script(1), and both search what comes back for raw controls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "dbf_image.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::quoted;
using test::TCliResult;
using test::TDbfImage;
using test::TTempDir;
using test::writeFile;

// A source name that sets a terminal's title, and fields named with a right-to-left override and a backslash.
const std::string kHostile = "x\x1B]2;pwned\x07.dbf";
const std::string kHostileShown = "x\\033]2;pwned\\a.dbf";
// The first name is split into two literals because a hex escape takes every hex digit that
// follows it: written together, \xAE and B would be read as \xAEB.
const TDbfImage kTable = TDbfImage({{"A\xE2\x80\xAE"
                                     "B",
                                     'C', 4},
                                    {"C\\D", 'C', 2}})
                             .record({"abcd", "ef"});

// What a terminal would obey: ESC, BEL and the right-to-left override.
bool holdsRawControls(const std::string& text)
{
    return text.find('\x1B') != std::string::npos || text.find('\x07') != std::string::npos
        || text.find("\xE2\x80\xAE") != std::string::npos;
}

TEST(CliTerminal, PathsAndNamesReachTheTerminalEscaped)
{
    struct TCase {
        const char* what;
        std::string arguments;
        std::vector<std::string> out;
        std::vector<std::string> err;
    };
    const TCase cases[] = {
        {"--info",
         "--info " + quoted(kHostile) + " 'y\x1B[31m.dbf'",
         {kHostileShown + "\n", "  1  A\\342\\200\\256B  C          4       1  A_B     NONE\n",
          "  2  C\\\\D            C          2       5  C_D     NONE\n"},
         {"y\\033[31m.dbf: Это не dbf файл\n"}},
        {"a conversion",
         quoted(kHostile),
         {kHostileShown + ": Прцесс завершен.\n"},
         {kHostileShown + ": field 1 \"A\\342\\200\\256B\" becomes column A_B\n",
          kHostileShown + ": field 2 \"C\\\\D\" becomes column C_D\n"}},
        {"columns named as the fields are spelled",
         "--info --names quote " + quoted(kHostile),
         {"  1  A\\342\\200\\256B  C          4       1  \"A\\342\\200\\256B\"  NONE\n"},
         {}},
        {"a failed output",
         "-d 'no\x1B[2J/x.dat' " + quoted(kHostile),
         {},
         {kHostileShown + ": no\\033[2J/x.dat: File not found\n"}},
        {"a usage error", "-t 'a\x1B[2J' " + quoted(kHostile), {}, {"a\\033[2J"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        writeFile(dir.file(kHostile), kTable.bytes());
        writeFile(dir.file("y\x1B[31m.dbf"), "not a table");
        const TCliResult result = test::runCli(dir, c.arguments);
        EXPECT_FALSE(holdsRawControls(result.out)) << result.out;
        EXPECT_FALSE(holdsRawControls(result.err)) << result.err;
        // The texts are searched for as parts of the output, so an empty list asks nothing of that
        // stream beyond the absence of raw controls.
        for (const std::string& line : c.out) EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
        for (const std::string& line : c.err) EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    }
}

// The command is quoted twice: the inner quotes are for the shell that script starts, the outer
// ones hand script the whole command as one argument. The -e option passes on the program's own
// exit status, without which the status check would say nothing about the program.
TEST(CliTerminal, TheProgressBarShowsTheSourceEscaped)
{
    TTempDir dir;
    writeFile(dir.file(kHostile), kTable.bytes());
    // script(1) gives the program a terminal, so that it draws its bar; both streams go to the terminal.
    const TCliResult terminal = test::runShellIn(
        dir, dir.path().string(),
        "script -qec " + quoted(quoted(DBF2EXT_CLI_PATH) + " -n 1 " + quoted(kHostile)) + " /dev/null");
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.out.find(kHostileShown + " [###"), std::string::npos) << terminal.out;
    EXPECT_FALSE(holdsRawControls(terminal.out)) << terminal.out;
}

}  // namespace
}  // namespace dbf2ext
