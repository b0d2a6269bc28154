/*
 * Runs the console program with a fault library preloaded that makes chosen renames or links fail,
 * or raises a signal around a chosen rename, and checks that the outputs of a run take their final
 * names together or not at all. The tests that expect a rollback follow one path: fill a folder
 * with a source and perhaps earlier outputs, take its state, run, then compare the state again.
 * Faults are chosen by rename number, so the expected messages depend on the order in which the
 * program renames its outputs. The last two tests run without the library: one sends a real signal
 * once the renames are over, the other checks that an empty path is refused before any file is
 * touched.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "cli_runner.h"
#include "cli_table.h"
#include "dbf_image.h"
#include "folder_state.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::kTable;
using test::quoted;
using test::readFile;
using test::TCliResult;
using test::TTempDir;
using test::writeFile;

// The console program in `folder` with the fault library loaded and the faults `faults` asks for
// (variables of rename_faults.cpp, "NAME=VALUE ...").
TCliResult runWithFaults(const TTempDir& dir, const fs::path& folder, const std::string& faults,
                         const std::string& arguments)
{
    // A sanitizer runtime loaded as a library would otherwise insist on coming first.
    const std::string environment = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD="
        + quoted(DBF2EXT_RENAME_FAULTS_PATH) + " " + faults + " ";
    // The assignments stand in front of the command, so the shell sets them for the program alone
    // and the library is not loaded into the test itself.
    return test::runShellIn(dir, folder.string(), environment + quoted(DBF2EXT_CLI_PATH) + " " + arguments);
}

const std::string kOutputs = "-q -d s.dat -s s.sql --typed-script t.sql s.dbf";
// The relative data path the outputs name is warned about before anything is committed.
const std::string kRelativeWarning = "s.dbf: the data file's path s.dat is relative: a Firebird server resolves it "
                                     "against its own folder, not the script's\n";
// In the order of the renames: a run whose rename N fails must name element N - 1, so with rename
// 2 failing the message is about s.sql.
const std::string kOutputNames[] = {"s.dat", "s.sql", "t.sql"};

// Each file's text holds its own name, so an earlier file can still be recognised when it turns up
// under another name.
void writeEarlierOutputs(const fs::path& d, const std::vector<std::string>& names)
{
    for (const std::string& name : names) writeFile((d / name).string(), "earlier " + name);
}

// Five starting states times three failing renames make 15 runs. With rename 3 failing, s.dat and
// s.sql already have their final names and must be taken back; with rename 1 failing there is
// nothing to undo yet.
TEST(CliCommit, EachFailedRenamePutsEveryOutputBackAsItStood)
{
    struct TCase {
        const char* what;
        std::vector<std::string> earlier;
        // Put in front of the failing rename's number as further variables for the fault library;
        // empty leaves the flags of rename working.
        std::string fileSystem;
    };
    const TCase cases[] = {
        {"every output replaced", {"s.dat", "s.sql", "t.sql"}, ""},
        {"every output new", {}, ""},
        {"only the script replaced", {"s.sql"}, ""},
        {"a file system that can neither exchange names nor refuse to replace",
         {"s.dat", "s.sql", "t.sql"},
         "DBF2EXT_NO_RENAME_FLAGS=1"},
        {"the same, every output new", {}, "DBF2EXT_NO_RENAME_FLAGS=1"},
    };
    for (const auto& c : cases) {
        for (int failing = 1; failing <= 3; ++failing) {
            SCOPED_TRACE(std::string(c.what) + ", rename " + std::to_string(failing) + " failing");
            TTempDir dir;
            // The run happens in a subfolder because its captured standard output and error go to
            // the temporary folder itself; D can then be compared without leaving anything out.
            const fs::path d = dir.path() / "D";
            fs::create_directory(d);
            writeFile((d / "s.dbf").string(), kTable.bytes());
            writeEarlierOutputs(d, c.earlier);
            // Taken after the source and the earlier outputs are written, so the comparison covers
            // contents, files that should have gone and hidden files left behind.
            const auto before = test::folderState(d);
            const TCliResult result =
                runWithFaults(dir, d, c.fileSystem + " DBF2EXT_FAIL_RENAMES=" + std::to_string(failing), kOutputs);
            EXPECT_EQ(result.status, 2);
            // The whole error text is compared: the warning comes first because it is given before
            // the commit, then one line naming the output whose rename failed. Error 5 is EIO.
            EXPECT_EQ(result.err, kRelativeWarning + "s.dbf: " + kOutputNames[failing - 1] + ": I/O error 5\n");
            EXPECT_EQ(test::folderState(d), before) << "every final name as it stood, and no file more";
        }
    }
}

TEST(CliCommit, AFailedRenameOfTheMemoDataFilePutsEveryOutputBack)
{
    // A table with a memo: the fourth output, the memo data file beside the data file, is renamed last.
    const auto table = test::TDbfImage({{"NAME", 'C', 4}, {"NOTE", 'M', 10}}).version(0x83).record({"a", "         1"});
    // Block 0 is the header of the memo file; the record points at block 1, which starts at byte
    // 512, right where the text is appended.
    std::string memo(512, '\0');
    memo += "text\x1A";
    const std::string names[] = {"s.dat", "s.sql", "t.sql", "s.memo.dat"};
    for (const bool earlier : {true, false}) {
        // Four renames instead of three. Failing the fourth means that all three other outputs
        // have to be undone.
        for (int failing = 1; failing <= 4; ++failing) {
            SCOPED_TRACE(std::string(earlier ? "every output replaced" : "every output new") + ", rename "
                         + std::to_string(failing) + " failing");
            TTempDir dir;
            const fs::path d = dir.path() / "D";
            fs::create_directory(d);
            writeFile((d / "s.dbf").string(), table.bytes());
            writeFile((d / "s.dbt").string(), memo);
            if (earlier) writeEarlierOutputs(d, {std::begin(names), std::end(names)});
            const auto before = test::folderState(d);
            const TCliResult result =
                runWithFaults(dir, d, "DBF2EXT_FAIL_RENAMES=" + std::to_string(failing), kOutputs);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, kRelativeWarning + "s.dbf: " + names[failing - 1] + ": I/O error 5\n");
            EXPECT_EQ(test::folderState(d), before) << "every final name as it stood, and no file more";
        }
    }
    // Without a fault the memo data file is there.
    TTempDir dir;
    writeFile(dir.file("s.dbf"), table.bytes());
    writeFile(dir.file("s.dbt"), memo);
    // The library is loaded here too but asked for no fault, which shows that the failures above
    // come from the requested faults and not from loading it.
    const TCliResult result = runWithFaults(dir, dir.path(), "", kOutputs);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(readFile(dir.file("s.memo.dat")).find("text"), std::string::npos);
}

// Here the rollback itself fails. Undoing goes backwards from the last output renamed: with
// renames 3 and 4 failing, 3 is t.sql taking its name and 4 is the attempt to put s.sql back,
// while the next one still restores s.dat.
TEST(CliCommit, AnEarlierFileThatCannotBePutBackIsNamedWhereItIsKept)
{
    // The hidden name has parts that differ between runs, so it is matched by a pattern; the group
    // captures it for looking the file up in the folder afterwards.
    const std::string kept = R"(: not put back, the earlier file is kept as (\.s\.sql\.dbf2ext-[0-9]+-[0-9a-f]{12}))";
    struct TCase {
        const char* what;
        std::string faults;
        std::string message;  // a regular expression; its group is the hidden name of the earlier script
        // For each final name, whether its earlier contents are gone from it (true) or must be
        // back (false).
        std::map<std::string, bool> replaced;
    };
    const TCase cases[] = {
        {"the script's exchange cannot be undone",
         "DBF2EXT_FAIL_RENAMES=3,4",
         "s\\.dbf: t\\.sql: I/O error 5; s\\.sql" + kept + "\n",
         {{"s.dat", false}, {"s.sql", true}, {"t.sql", false}}},
        {"the script's earlier file cannot be renamed back",
         "DBF2EXT_NO_RENAME_FLAGS=1 DBF2EXT_FAIL_RENAMES=3,4",
         "s\\.dbf: t\\.sql: I/O error 5; s\\.sql" + kept + "\n",
         {{"s.dat", false}, {"s.sql", true}, {"t.sql", false}}},
        {"a file system that can neither exchange names nor link",
         "DBF2EXT_NO_RENAME_FLAGS=1 DBF2EXT_FAIL_LINKS=1 DBF2EXT_FAIL_RENAMES=3",
         "s\\.dbf: t\\.sql: I/O error 5; s\\.sql: the earlier file could not be kept; s\\.dat: the earlier file could "
         "not be kept\n",
         {{"s.dat", true}, {"s.sql", true}, {"t.sql", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const fs::path d = dir.path() / "D";
        fs::create_directory(d);
        writeFile((d / "s.dbf").string(), kTable.bytes());
        writeEarlierOutputs(d, {"s.dat", "s.sql", "t.sql"});
        const TCliResult result = runWithFaults(dir, d, c.faults, kOutputs);
        EXPECT_EQ(result.status, 2);
        std::smatch match;
        ASSERT_TRUE(result.err.starts_with(kRelativeWarning)) << result.err;
        // The warning is cut off first because regex_match has to cover the whole text, and the
        // patterns describe only the failure line.
        const std::string failure = result.err.substr(kRelativeWarning.size());
        ASSERT_TRUE(std::regex_match(failure, match, std::regex(c.message))) << result.err;
        auto after = test::folderState(d);
        // Every file accounted for is erased from the copy of the state, so whatever is left at
        // the end is a file the message did not mention.
        for (const auto& [name, replaced] : c.replaced) {
            if (replaced)
                EXPECT_NE(after[name], "earlier " + name) << name;
            else
                EXPECT_EQ(after[name], "earlier " + name) << name;
            after.erase(name);
        }
        EXPECT_EQ(after.count("s.dbf"), 1u);
        after.erase("s.dbf");
        // The last case's pattern has no group, so its match has size 1 and there is no kept file
        // to look for.
        if (match.size() > 1 && match[1].matched) {
            EXPECT_EQ(after[match[1].str()], "earlier s.sql") << "the earlier script under the name given";
            after.erase(match[1].str());
        }
        EXPECT_TRUE(after.empty()) << "no file but those named";
    }
}

// A signal that arrives among the renames, even right after the last one, must end in the earlier
// state and not in a half-finished or finished set of outputs.
TEST(CliCommit, ASignalDuringTheRenamesTakesEffectBeforeThem)
{
    struct TCase {
        const char* what;
        std::string faults;
        int signal;
    };
    // The variables take the rename's number and the signal's number: 2:2 raises SIGINT (2) at the
    // second rename. The third field repeats the signal for the expected status.
    const TCase cases[] = {
        {"SIGTERM before the first rename", "DBF2EXT_SIGNAL_AT_RENAME=1:15", SIGTERM},
        {"SIGINT before the second rename", "DBF2EXT_SIGNAL_AT_RENAME=2:2", SIGINT},
        {"SIGHUP before the third rename", "DBF2EXT_SIGNAL_AT_RENAME=3:1", SIGHUP},
        {"SIGTERM right after the last rename", "DBF2EXT_SIGNAL_AFTER_RENAME=3:15", SIGTERM},
    };
    for (const bool earlier : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier outputs" : ", new outputs"));
            TTempDir dir;
            const fs::path d = dir.path() / "D";
            fs::create_directory(d);
            writeFile((d / "s.dbf").string(), kTable.bytes());
            if (earlier) writeEarlierOutputs(d, {"s.dat", "s.sql", "t.sql"});
            const auto before = test::folderState(d);
            const TCliResult result = runWithFaults(dir, d, c.faults, kOutputs);
            // The usual shell convention for an end by signal: 143 for SIGTERM, 130 for SIGINT,
            // 129 for SIGHUP.
            EXPECT_EQ(result.status, 128 + c.signal) << result.err;
            EXPECT_EQ(test::folderState(d), before) << "every final name as it stood, and no file more";
        }
    }
}

// The counterpart of the test above: once the commit is over, a signal no longer changes the
// result, so the status is 0 and not 143.
TEST(CliCommit, ASignalAfterTheLastRenameLeavesTheStatusOfTheWork)
{
    TTempDir dir;
    writeFile(dir.file("s.dbf"), kTable.bytes());
    writeEarlierOutputs(dir.path(), {"s.dat", "s.sql"});
    // A full pipe as standard output holds the program at its completion line, after the renames.
    // Close-on-exec: the program must not hold the reading end itself.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Non-blocking only while the pipe is being filled, so that the loop ends when it is full; the
    // flag is cleared afterwards because the program's own write has to wait, not fail.
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(ends[1], block.data(), block.size()) > 0) {}
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
    // Started without -q, since the completion line is what the program gets stuck on. The reading
    // end stays open until the program has ended: without a reader, its write would fail instead
    // of waiting.
    const pid_t child = test::startCli(dir.path().string(), {"-d", "s.dat", "-s", "s.sql", "s.dbf"}, ends[1]);
    ::close(ends[1]);
    // The earlier files are removed only after the last rename: once they are gone, the renames are over.
    const auto done = [&] {
        try {
            const auto state = test::folderState(dir.path());
            // Three files are the source and two outputs, so a hidden earlier file still present
            // makes this false. A missing name makes at() throw, which also counts as not done
            // yet.
            return state.size() == 3 && state.at("s.dat") == kTable.records()
                && state.at("s.sql").starts_with("Create");
        } catch (const std::exception&) {
            return false;  // a file went while the folder was read
        }
    };
    // The result is only asserted after the program has been signalled and waited for; asserting
    // here would leave it running on a failure.
    const bool renamed = test::waitUntil(done);
    ::kill(child, SIGTERM);
    const int status = test::waitFor(child);
    ::close(ends[0]);
    ASSERT_TRUE(renamed) << "the outputs never took their final names";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::folderState(dir.path()).size(), 3u) << "no earlier file left under a hidden name";
}

TEST(CliCommit, AnEmptyOutputPathIsAUsageError)
{
    // The quotes reach the shell, which passes an empty argument. Each of the three path options
    // gets one in turn.
    for (const std::string arguments : {"-d out.dat -s '' s.dbf", "-d '' s.dbf", "--typed-script '' s.dbf"}) {
        SCOPED_TRACE(arguments);
        TTempDir dir;
        writeFile(dir.file("s.dbf"), kTable.bytes());
        writeFile(dir.file("out.dat"), "earlier data");
        writeFile(dir.file("s.dat"), "earlier data");
        writeFile(dir.file("s.sql"), "earlier script");
        const auto before = test::folderState(dir.path());
        const TCliResult result = test::runCli(dir, arguments);
        EXPECT_EQ(result.status, 64);
        EXPECT_NE(result.err.find("needs a path, not an empty one"), std::string::npos) << result.err;
        auto after = test::folderState(dir.path());
        // This run captures its output in the same folder that is compared, so those two files are
        // left out.
        after.erase("stdout.txt");
        after.erase("stderr.txt");
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace dbf2ext
