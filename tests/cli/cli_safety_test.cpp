/*
 * Runs the program against files it could overwrite or leave half written, and checks what is on
 * disk afterwards. Each test builds its files in a temporary folder and starts the program through
 * runShellIn where a shell is needed, or through startCli and waitFor where the process itself is
 * signalled, measured or given its own descriptors. It then compares contents, and often the names
 * present, with what was there before. The statuses expected are 0 for success, 1 for a refused
 * source, 2 for an output that could not be written, 64 for a refused command line and 128 plus
 * the number for a signal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "cli_table.h"
#include "dbf_image.h"
#include "folder_state.h"
#include "sanitizers.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::folderState;
using test::kTable;
using test::quoted;
using test::readFile;
using test::startCli;
using test::TCliResult;
using test::TDbfImage;
using test::TTempDir;
using test::waitFor;
using test::writeFile;

// The second source of the path cases. Where two sources compete for one output, the case expects
// the records of kTable in it, those of the source named first.
const TDbfImage kOther = TDbfImage({{"CODE", 'C', 3}}).record({"abc"}).record({"xyz"});

// For command lines that a shell parses; the quoting keeps a path with blanks in one piece. Runs
// through startCli pass their arguments as a list and do without it.
std::string cli()
{
    return quoted(DBF2EXT_CLI_PATH);
}

// A source of `records` records of 101 bytes whose data area is a hole: large on paper, nothing on disk.
void writeSparseTable(const std::string& path, std::int64_t records)
{
    // With no records added, the image is the header and one closing byte. Dropping that byte lets
    // the data area begin right behind the header.
    const std::string header = TDbfImage({{"TEXT", 'C', 100}}).bytes();
    writeFile(path, header.substr(0, header.size() - 1));
    // A record takes 101 bytes: one deletion mark and the 100 characters of TEXT. Ten records thus
    // add 1010 bytes, which read as zeros.
    std::filesystem::resize_file(path, header.size() - 1 + static_cast<std::uintmax_t>(records) * 101);
}

// The names in `folder` that are none of `known`.
std::set<std::string> strangers(const fs::path& folder, const std::set<std::string>& known)
{
    // Looks at the folder itself and not into subfolders. An empty result means that nothing
    // unexpected was left behind, which is how the tests below notice forgotten temporary files.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!known.contains(entry.path().filename().string())) names.insert(entry.path().filename().string());
    return names;
}

// Each case runs in a folder D holding s.dbf; `changes` names the entries that may change or appear.
struct TPathCase {
    const char* what;
    // Runs after s.dbf and b.dbf are written and before the folder is recorded, so what it creates
    // counts as being there from the start.
    std::function<void(const fs::path& d)> prepare;
    std::string arguments;
    int status;
    // Each must appear in standard error with a line end right after it; further lines there do
    // not fail the case.
    std::vector<std::string> errorLines;
    // These names are taken out of both snapshots before they are compared, so listing one permits
    // a change but does not demand it.
    std::set<std::string> changes;
    // Compared with the entries of folderState, which gives a symbolic link as "link to" and its
    // target. That shows whether a link survived or was replaced by a file.
    std::map<std::string, std::string> contents;  // entries that must hold these bytes afterwards
};

TEST(CliSafety, NoCommandLineDestroysAFile)
{
    const auto nothing = [](const fs::path&) {};
    // An output that exists already, so that a refused run can also be seen to leave its content
    // alone.
    const auto earlier = [](const fs::path& d) { writeFile((d / "x.dat").string(), "earlier"); };
    const std::string coincide = "s.dbf: Файл данных и файл скрипта совпадают";
    const std::string isSource = "s.dbf: Выходной файл совпадает с исходным dbf файлом";
    // Status 1 goes with a refusal and empty or partial changes. In a batch only the conflicting
    // sources are refused: with s.dbf b.dbf b.dat, s.dbf is converted, while b.dbf would write
    // over the source b.dat and b.dat would write over itself. The $PWD in some arguments is
    // expanded by the shell, which runs in D.
    const TPathCase cases[] = {
        {"absent output, ./", nothing, "-d x.dat -s ./x.dat s.dbf", 1, {coincide}, {}, {}},
        {"absent output, $PWD", nothing, "-d x.dat -s \"$PWD/x.dat\" s.dbf", 1, {coincide}, {}, {}},
        {"absent output, ../D", nothing, "-d x.dat -s ../D/x.dat s.dbf", 1, {coincide}, {}, {}},
        {"absent output, .//", nothing, "-d x.dat -s .//x.dat s.dbf", 1, {coincide}, {}, {}},
        {"existing output, ./", earlier, "-d x.dat -s ./x.dat s.dbf", 1, {coincide}, {}, {}},
        {"existing output, $PWD", earlier, "-d \"$PWD/x.dat\" -s x.dat s.dbf", 1, {coincide}, {}, {}},
        {"existing output, ../D", earlier, "-d ../D/x.dat -s x.dat s.dbf", 1, {coincide}, {}, {}},
        {"output through a link to the folder",
         [](const fs::path& d) { fs::create_directory_symlink(".", d / "sub"); },
         "-d sub/x.dat -s x.dat s.dbf",
         1,
         {coincide},
         {},
         {}},
        {"dangling link to the script",
         [](const fs::path& d) { fs::create_symlink("t.sql", d / "l.dat"); },
         "-d l.dat -s t.sql s.dbf",
         1,
         {coincide},
         {},
         {}},
        {"hard link of the source",
         [](const fs::path& d) { fs::create_hard_link(d / "s.dbf", d / "h.dat"); },
         "-d h.dat s.dbf",
         1,
         {isSource},
         {},
         {}},
        {"link to the source",
         [](const fs::path& d) { fs::create_symlink("s.dbf", d / "l.sql"); },
         "-s l.sql s.dbf",
         1,
         {isSource},
         {},
         {}},
        {"hard-linked outputs",
         [](const fs::path& d) {
             // Two names for one file: the paths differ even when resolved, so only the identity
             // of the file shows that data and script would collide.
             writeFile((d / "x.dat").string(), "earlier");
             fs::create_hard_link(d / "x.dat", d / "y.sql");
         },
         "-d x.dat -s y.sql s.dbf",
         1,
         {coincide},
         {},
         {}},
        {"an output that is another source of the batch",
         [](const fs::path& d) { writeFile((d / "b.dat").string(), kOther.bytes()); },
         "s.dbf b.dbf b.dat",
         1,
         {"b.dbf: Выходной файл совпадает с другим исходным dbf файлом: b.dat",
          "b.dat: Выходной файл совпадает с исходным dbf файлом"},
         {"s.dat", "s.sql"},
         {{"s.dat", kTable.records()}}},
        {"names that agree up to the first dot",
         [](const fs::path& d) {
             // Output names are cut at the first dot, so both sources lead to data.dat and
             // data.sql. The first one gets them and the second is refused.
             writeFile((d / "data.2019.dbf").string(), kTable.bytes());
             writeFile((d / "data.2020.dbf").string(), kOther.bytes());
         },
         "data.2019.dbf data.2020.dbf",
         1,
         {"data.2020.dbf: Выходной файл совпадает с выходным файлом другого dbf файла: data.2019.dbf"},
         {"data.dat", "data.sql"},
         {{"data.dat", kTable.records()}}},
        {"names that differ in case",
         [](const fs::path& d) { writeFile((d / "s.DBF").string(), kOther.bytes()); },
         "s.dbf s.DBF",
         1,
         {"s.DBF: Выходной файл совпадает с выходным файлом другого dbf файла: s.dbf"},
         {"s.dat", "s.sql"},
         {{"s.dat", kTable.records()}}},
        {"names without a dot",
         [](const fs::path& d) {
             // A name without a dot leaves only the extension, so abc and xyz both lead to outputs
             // called dat and sql.
             writeFile((d / "abc").string(), kTable.bytes());
             writeFile((d / "xyz").string(), kOther.bytes());
         },
         "abc xyz",
         1,
         {"xyz: Выходной файл совпадает с выходным файлом другого dbf файла: abc"},
         {"dat", "sql"},
         {{"dat", kTable.records()}}},
        {"one source twice",
         nothing,
         "s.dbf ./s.dbf",
         1,
         {"./s.dbf: Выходной файл совпадает с выходным файлом другого dbf файла: s.dbf"},
         {"s.dat", "s.sql"},
         {{"s.dat", kTable.records()}}},
        {"a link to an existing output",
         [](const fs::path& d) {
             // Writing goes through the link: real.dat gets the records and l.dat stays a link.
             // Since changes does not list l.dat, the snapshots must agree on it too.
             writeFile((d / "real.dat").string(), "earlier");
             fs::create_symlink("real.dat", d / "l.dat");
         },
         "-d l.dat -s out.sql s.dbf",
         0,
         {},
         {"real.dat", "out.sql"},
         {{"real.dat", kTable.records()}, {"l.dat", "link to real.dat"}}},
        {"a dangling link as output",
         [](const fs::path& d) { fs::create_symlink("made.dat", d / "l.dat"); },
         "-d l.dat s.dbf",
         0,
         {},
         {"made.dat", "s.sql"},
         {{"made.dat", kTable.records()}, {"l.dat", "link to made.dat"}}},
        {"a loop of links as the data file",
         [](const fs::path& d) {
             // The two links point at each other, so no file is ever reached. The run must fail
             // and leave both links as they were.
             fs::create_symlink("l2.dat", d / "l1.dat");
             fs::create_symlink("l1.dat", d / "l2.dat");
         },
         "-d l1.dat s.dbf",
         2,
         {"s.dbf: l1.dat: Invalid filename"},
         {},
         {{"l1.dat", "link to l2.dat"}, {"l2.dat", "link to l1.dat"}}},
        {"a link to itself as the script",
         [](const fs::path& d) { fs::create_symlink("self.sql", d / "self.sql"); },
         "-s self.sql s.dbf",
         2,
         {"s.dbf: self.sql: Invalid filename"},
         {},
         {{"self.sql", "link to self.sql"}}},
        {"a loop of links as the typed script",
         [](const fs::path& d) { fs::create_symlink("t.sql", d / "t.sql"); },
         "--typed-script t.sql s.dbf",
         2,
         {"s.dbf: t.sql: Invalid filename"},
         {},
         {{"t.sql", "link to t.sql"}}},
        {"a typed script beside one script that is another source's script",
         [](const fs::path& d) { writeFile((d / "s.typed.dbf").string(), kOther.bytes()); },
         "--typed s.dbf s.typed.dbf",
         1,
         {"s.typed.dbf: Выходной файл совпадает с выходным файлом другого dbf файла: s.dbf"},
         {"s.dat", "s.sql", "s.typed.sql"},
         {{"s.dat", kTable.records()}}},
        {"a typed script that is the data file",
         earlier,
         "-d x.dat --typed-script ./x.dat s.dbf",
         1,
         {"s.dbf: Файл данных и файл типизированного скрипта совпадают"},
         {},
         {}},
        {"a typed script that is the source", nothing, "--typed-script s.dbf s.dbf", 1, {isSource}, {}, {}},
        {"a typed script that cannot be written",
         [](const fs::path& d) {
             // The data file and the script could be written here and only the typed script fails.
             // As changes is empty, both must still hold their earlier content: the outputs of a
             // source appear together or not at all.
             writeFile((d / "s.dat").string(), "earlier");
             writeFile((d / "s.sql").string(), "earlier");
         },
         "--typed-script no-folder/t.sql s.dbf",
         2,
         {"s.dbf: no-folder/t.sql: File not found"},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        // The fixed name D is what lets ../D/x.dat lead back into the folder. Being a subfolder,
        // it also keeps stdout.txt and stderr.txt, which runShellIn leaves in dir, out of the
        // snapshots.
        const fs::path d = dir.path() / "D";
        fs::create_directory(d);
        writeFile((d / "s.dbf").string(), kTable.bytes());
        writeFile((d / "b.dbf").string(), kOther.bytes());
        c.prepare(d);
        // Taken after prepare, so it holds the links and earlier outputs that a refused run must
        // leave alone.
        const auto before = test::folderState(d);
        const TCliResult result = test::runShellIn(dir, d.string(), cli() + " -q " + c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        for (const std::string& line : c.errorLines)
            EXPECT_NE(result.err.find(line + "\n"), std::string::npos) << result.err;
        auto after = test::folderState(d);
        // Has to come before the erasing below, because several of these names are also in
        // changes. Looking up a missing name gives an empty text, which then differs from the
        // bytes expected.
        for (const auto& [name, bytes] : c.contents) EXPECT_EQ(after[name], bytes) << name;
        for (const std::string& name : c.changes) after.erase(name);
        auto unchanged = before;
        for (const std::string& name : c.changes) unchanged.erase(name);
        EXPECT_EQ(after, unchanged) << "every other file as it was, and nothing else";
    }
}

TEST(CliSafety, NothingIsDerivedFromADevicePipeOrStandardOutput)
{
    // The names that would result from the usual derivation: /dev/stdout with --typed gives
    // /dev/stdout.typed.sql, and /dev/stdin, having no dot, gives /dev/dat and /dev/sql.
    const char* derivedUnderDev[] = {"/dev/stdout.typed.sql", "/dev/null.typed.sql", "/dev/dat", "/dev/sql"};
    // The loop below removes these paths after each run, so a file that was there beforehand would
    // be lost.
    for (const char* path : derivedUnderDev)
        if (fs::exists(path)) GTEST_SKIP() << path << " exists already; this test must not touch it";
    struct TCase {
        const char* what;
        std::string command;  // {} stands for the program
        std::string hint;
    };
    // A pipeline's status is that of its last command, here cat. The pipe case therefore saves the
    // program's own status in status.txt and exits with it. In the last case --data is given, but
    // the script would still have to be derived, so the run is refused as well.
    const TCase cases[] = {
        {"the script on standard output, a file", "{} -s /dev/stdout --typed t.dbf", "--typed-script"},
        {"the script on standard output, a pipe",
         "({} -s /dev/stdout --typed t.dbf; echo $? > status.txt) | cat > piped.txt; exit $(cat status.txt)",
         "--typed-script"},
        {"the script on descriptor 1 of /proc", "{} -s /proc/self/fd/1 --typed t.dbf", "--typed-script"},
        {"the script on a device", "{} -s /dev/null --typed t.dbf", "--typed-script"},
        {"the source on standard input, a file", "{} /dev/stdin < t.dbf", "--data PATH and --script PATH"},
        {"the source through /proc", "{} -d t.dat /proc/self/fd/0 < t.dbf", "--data PATH and --script PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        writeFile(dir.file("t.dbf"), kTable.bytes());
        std::string command = c.command;
        // Replaces the two characters of the first placeholder; each command holds exactly one.
        command.replace(command.find("{}"), 2, cli());
        const TCliResult result = test::runShellIn(dir, dir.path().string(), command);
        for (const char* path : derivedUnderDev) {
            EXPECT_FALSE(fs::exists(path)) << path;
            std::error_code ignored;
            // Removed even after a failed check, so that one case leaves nothing in /dev for the
            // next to trip over.
            fs::remove(path, ignored);
        }
        EXPECT_EQ(result.status, 64);
        EXPECT_NE(result.err.find(c.hint), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "nothing went to standard output";
        // The list covers all the cases together: piped.txt and status.txt come up only in the
        // pipe case.
        EXPECT_EQ(strangers(dir.path(), {"t.dbf", "stdout.txt", "stderr.txt", "piped.txt", "status.txt"}),
                  std::set<std::string>{});
        // In the pipe case the program's output went through cat into this file, so result.out
        // alone would not show it.
        if (fs::exists(dir.file("piped.txt"))) {
            EXPECT_EQ(readFile(dir.file("piped.txt")), "");
        }
    }
}

TEST(CliSafety, AnInterruptedRunLeavesTheEarlierOutputsAndNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TTempDir dir;
        // 1 GiB on paper, recoded: the copy is still under way when it is caught below.
        writeSparseTable(dir.file("big.dbf"), (std::int64_t{1} << 30) / 101);
        // Both outputs exist beforehand, so a run that wrote straight into them would be caught by
        // the comparisons at the end.
        writeFile(dir.file("big.dat"), "earlier data");
        writeFile(dir.file("big.sql"), "earlier script");
        const std::set<std::string> known = {"big.dbf", "big.dat", "big.sql"};
        const pid_t child = startCli(dir.path().string(), {"-q", "-m", "ansi-oem", "big.dbf"});
        // Wait until the temporary data file has grown, then stop the program there.
        const bool copying = test::waitUntil([&] {
            for (const std::string& name : strangers(dir.path(), known)) {
                std::error_code error;
                // The file may vanish between the listing and this call. file_size then returns
                // the largest possible value, which is above 0, so the error has to be checked as
                // well.
                if (fs::file_size(dir.path() / name, error) > 0 && !error) return true;
            }
            return false;
        });
        ::kill(child, SIGSTOP);
        // The program was stopped first so that the copy cannot finish in the meantime. A signal
        // sent to a stopped process stays pending, and SIGCONT then lets it be delivered in the
        // middle of the copy.
        ASSERT_TRUE(copying) << "the copy was never seen under way";
        ::kill(child, signal);
        ::kill(child, SIGCONT);
        // 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(waitFor(child), 128 + signal);
        EXPECT_EQ(readFile(dir.file("big.dat")), "earlier data");
        EXPECT_EQ(readFile(dir.file("big.sql")), "earlier script");
        EXPECT_EQ(strangers(dir.path(), known), std::set<std::string>{}) << "the temporary file is removed";
    }
}

TEST(CliSafety, AFileSizeLimitFailsOneSourceAndTheBatchGoesOn)
{
    TTempDir dir;
    TDbfImage big({{"TEXT", 'C', 100}});
    // 80000 records of 101 bytes make 8080000 bytes of data, well past the limit set below.
    for (int i = 0; i < 80000; ++i) big.record({"record " + std::to_string(i)});
    writeFile(dir.file("big.dbf"), big.bytes());
    writeFile(dir.file("small.dbf"), kTable.bytes());
    writeFile(dir.file("big.dat"), "earlier data");
    // 2 MiB in the 512-byte blocks of dash, 4 MiB in bash's kilobytes: less than the 8 MB of big.dat.
    const TCliResult result =
        test::runShellIn(dir, dir.path().string(), "ulimit -f 4096 && " + cli() + " big.dbf small.dbf");
    // Going past the limit raises SIGXFSZ, which by default ends the process. Status 2 and the
    // completion line of small.dbf show that the program outlived it and went on, while the batch
    // still reports the failure.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "big.dbf: " + dir.file("big.dat") + ": Disk full\n");
    EXPECT_EQ(result.out, "small.dbf: Прцесс завершен.\n");
    EXPECT_EQ(readFile(dir.file("big.dat")), "earlier data");
    // A source whose data failed gets no script either, and the earlier big.dat stays.
    EXPECT_FALSE(fs::exists(dir.file("big.sql")));
    EXPECT_EQ(readFile(dir.file("small.dat")), kTable.records());
    EXPECT_EQ(strangers(dir.path(),
                        {"big.dbf", "big.dat", "small.dbf", "small.dat", "small.sql", "stdout.txt", "stderr.txt"}),
              std::set<std::string>{});
}

TEST(CliSafety, AClosedPipeLosesOnlyTheCompletionLines)
{
    TTempDir dir;
    std::vector<std::string> sources;
    for (int i = 0; i < 300; ++i) {
        // All the completion lines go to the closed pipe, so a run that died at one of them would
        // leave later .dat files missing.
        sources.push_back(std::string("s").append(std::to_string(i)).append(".dbf"));
        writeFile(dir.file(sources.back()), kTable.bytes());
    }
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);  // no reader: every write to the pipe raises SIGPIPE
    const int err = ::open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = startCli(dir.path().string(), sources, pipeEnds[1], err);
    ::close(pipeEnds[1]);
    ::close(err);
    // SIGPIPE ends a process by default. Status 0 and an empty stderr.txt mean that the lost lines
    // neither stop the run nor count as a failure.
    EXPECT_EQ(waitFor(child), 0);
    EXPECT_EQ(readFile(dir.file("stderr.txt")), "");
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(readFile(dir.file(std::string("s").append(std::to_string(i)).append(".dat"))), kTable.records()) << i;

    // The data file itself going to the closed pipe fails that source alone.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // Opened with O_TRUNC again, so the file holds only what the second run reports.
    const int err2 = ::open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t second =
        startCli(dir.path().string(), {"-d", "/dev/stdout", "-s", "piped.sql", "s0.dbf"}, pipeEnds[1], err2);
    ::close(pipeEnds[1]);
    ::close(err2);
    EXPECT_EQ(waitFor(second), 2);
    // 32 is EPIPE on Linux. Losing data is an error, unlike losing completion lines, and no script
    // is left without its data.
    EXPECT_EQ(readFile(dir.file("stderr.txt")), "s0.dbf: /dev/stdout: I/O error 32\n");
    EXPECT_FALSE(fs::exists(dir.file("piped.sql")));
}

TEST(CliSafety, AnOutputOnStandardOutputSendsTheCompletionLineToStandardError)
{
    TTempDir dir;
    writeFile(dir.file("t.dbf"), kTable.bytes());
    const TCliResult piped =
        test::runShellIn(dir, dir.path().string(), cli() + " -d /dev/stdout -s t.sql t.dbf | cat > piped.dat");
    EXPECT_EQ(piped.status, 0) << piped.err;
    // An exact match: a completion line mixed into standard output would corrupt the data, which
    // is why it is expected on standard error.
    EXPECT_EQ(readFile(dir.file("piped.dat")), kTable.records());
    EXPECT_EQ(piped.err, "t.dbf: Прцесс завершен.\n");

    // The same without a pipe: standard output is now a regular file, and the line must stay out
    // of it too.
    const TCliResult redirected = test::runShellIn(dir, dir.path().string(), cli() + " -d /dev/stdout -s t.sql t.dbf");
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out, kTable.records()) << "the file standard output went to holds the data alone";
    EXPECT_EQ(redirected.err, "t.dbf: Прцесс завершен.\n");
}

TEST(CliSafety, TwoRunsOnTheSameOutputsLeaveTheOutputsOfOne)
{
    TTempDir dir;
    TDbfImage first({{"NAME", 'C', 50}});
    TDbfImage second({{"CODE", 'C', 20}, {"QTY", 'N', 9}});
    // The tables differ in structure as well as content, so both the data file and the script show
    // which source they came from. The first comes to 300000 records of 51 bytes, enough for two
    // runs to overlap.
    for (int i = 0; i < 300000; ++i) {
        first.record({"\xC8\xE2\xE0\xED " + std::to_string(i)});
        second.record({"code " + std::to_string(i), std::to_string(i)});
    }
    writeFile(dir.file("first.dbf"), first.bytes());
    writeFile(dir.file("second.dbf"), second.bytes());
    const std::vector<std::string> options = {"-q", "-m", "ansi-oem", "-d", "out.dat", "-s", "out.sql"};
    const auto argumentsFor = [&](const std::string& source) {
        std::vector<std::string> arguments = options;
        arguments.push_back(source);
        return arguments;
    };
    std::vector<std::pair<std::string, std::string>> alone;
    for (const char* source : {"first.dbf", "second.dbf"}) {
        // One run at a time, each finished before its outputs are read, because the second source
        // writes over those of the first.
        ASSERT_EQ(waitFor(startCli(dir.path().string(), argumentsFor(source))), 0);
        alone.emplace_back(readFile(dir.file("out.dat")), readFile(dir.file("out.sql")));
    }
    // Were both results the same, a mixture of the two could not be told apart later.
    ASSERT_NE(alone[0], alone[1]);
    for (int round = 0; round < 6; ++round) {
        // Both are started before either is waited for, so that they compete for out.dat and
        // out.sql.
        const pid_t a = startCli(dir.path().string(), argumentsFor("first.dbf"));
        const pid_t b = startCli(dir.path().string(), argumentsFor("second.dbf"));
        EXPECT_EQ(waitFor(a), 0);
        EXPECT_EQ(waitFor(b), 0);
        // Data and script are compared as a pair, so the data of one run beside the script of the
        // other matches neither entry of alone. EXPECT_TRUE keeps the megabytes of both out of a
        // failure message.
        const std::pair<std::string, std::string> result{readFile(dir.file("out.dat")), readFile(dir.file("out.sql"))};
        EXPECT_TRUE(result == alone[0] || result == alone[1]) << "round " << round << ": the outputs are neither run's";
        EXPECT_EQ(strangers(dir.path(), {"first.dbf", "second.dbf", "out.dat", "out.sql"}), std::set<std::string>{});
    }
}

TEST(CliSafety, PeakMemoryStaysSmallOnAMultiGigabyteSource)
{
    TTempDir dir;
    // Past 2 GiB, so that positions beyond 32 bits are needed too.
    writeSparseTable(dir.file("huge.dbf"), (std::int64_t{9} << 28) / 101);
    rusage usage{};
    // The data goes to /dev/null and takes no disk space, while the script is still derived as
    // huge.sql and read below.
    const pid_t child = startCli(dir.path().string(), {"-q", "-d", "/dev/null", "huge.dbf"});
    EXPECT_EQ(waitFor(child, &usage), 0);
    // The address sanitizer's own shadow memory and quarantine outweigh the program's.
    EXPECT_LT(usage.ru_maxrss, (test::kAddressSanitizer ? 256 : 16) * 1024) << "kilobytes of peak resident memory";
    // The limit is 16384 kilobytes for a source of about 2.25 GiB, so the file cannot be held in
    // memory. The script shows that the run really handled the table.
    EXPECT_NE(readFile(dir.file("huge.sql")).find("TEXT char(100)"), std::string::npos);
}

TEST(CliSafety, APipeAsSourceIsRefusedAtOnce)
{
    TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbf").c_str(), 0600), 0);
    // Opening a pipe for reading waits for a writer, and none ever comes here. With timeout a
    // program that hangs ends with status 124 instead of blocking the test.
    const TCliResult result = test::runShellIn(dir, dir.path().string(), "timeout 20 " + cli() + " pipe.dbf");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "pipe.dbf: Исходный dbf файл не обычный файл: канал, устройство или каталог нельзя "
              "прочитать с нужного места\n");
}

TEST(CliSafety, NewOutputsGetTheCreationMaskAndReplacedOnesKeepTheirBits)
{
    TTempDir dir;
    writeFile(dir.file("t.dbf"), kTable.bytes());
    writeFile(dir.file("t.sql"), "earlier");
    // Differs from what the mask below would give a new file, so kept bits can be told from fresh
    // ones.
    fs::permissions(dir.file("t.sql"), fs::perms(0600));
    const TCliResult result = test::runShellIn(dir, dir.path().string(), "umask 027 && " + cli() + " -q t.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    // A new file starts from 0666, and the mask 027 takes away the group's write bit and all bits
    // of others: 0640.
    EXPECT_EQ(fs::status(dir.file("t.dat")).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(dir.file("t.sql")).permissions(), fs::perms(0600));
}

}  // namespace
}  // namespace dbf2ext
