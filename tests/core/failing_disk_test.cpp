/*
 * Runs whole conversions while the disk fills up or the source changes, and checks the error and
 * what is left behind. Full disks come from /dev/full, a file size limit and a small tmpfs; the
 * last two alter the process, so they run in a forked child that reports through its exit status.
 * A failed run must close its files, reset its progress and leave earlier outputs as they were.
 * Changes to the source are made from within the run through its progress object, after the size
 * of the data area has been measured.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "checked_run.h"
#include "dbf_image.h"
#include "fake_sinks.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// 400 records of 101 bytes: about 40 KB of data area.
TDbfImage manyRecords(int count = 400)
{
    // The deletion flag and the two fields of 60 and 40 bytes make up the 101 bytes of a record.
    TDbfImage image({{"NAME", 'C', 60}, {"NOTE", 'C', 40}});
    for (int i = 0; i < count; ++i) image.record({"name " + std::to_string(i), "\xC8\xE2\xE0\xED"});
    return image;
}

// About 3 MB of data area: more than two of the copier's chunks, so that a run is still under way
// after its first steps and its first writes.
constexpr int kRecordsBeyondAChunk = 30000;

// The listing holds the descriptor that reads the folder as well. It is there in each call alike,
// so compare two counts and do not rely on one alone.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(FailingDisk, FullDeviceGivesDiskFullAndReleasesTheRun)
{
    test::TCheckedRun run;
    const std::string source = manyRecords().bytes();
    const std::size_t descriptorsBefore = openDescriptors();
    for (const bool scriptOnFullDevice : {false, true}) {
        SCOPED_TRACE(scriptOnFullDevice ? "script on /dev/full" : "data on /dev/full");
        (scriptOnFullDevice ? run.job.scriptPath : run.job.dataPath) = "/dev/full";
        const test::TRunOutcome outcome = run.run(source, 7);
        EXPECT_EQ(outcome.ioErrorCode, 101);
        EXPECT_EQ(outcome.failureText, "/dev/full: Disk full") << "the message names the output that failed";
        EXPECT_TRUE(outcome.messages.dones.empty());
        // The position is back at 0 after exactly one reset, so a progress display does not stay
        // halfway after a failure.
        EXPECT_EQ(outcome.progress.position, 0);
        EXPECT_EQ(outcome.progress.resets, 1);
        EXPECT_EQ(openDescriptors(), descriptorsBefore) << "every file of the run is closed";
        EXPECT_TRUE(run.sourceUnchanged);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path()), {}), 1)
            << "neither the other output nor a temporary file is left beside the source";
        // Puts both outputs back into the folder, so that the next turn has one of them on the
        // full device and not both.
        run.job.dataPath = run.dir.file("src.dat");
        run.job.scriptPath = run.dir.file("src.sql");
    }
}

// Runs `body` in a child process and returns its exit status; the body's own process state (limits,
// mounts, signal dispositions) never reaches the test program.
int inChild(const std::function<int()>& body)
{
    // Whatever is still in the stdio buffers would be copied by the fork and could be printed
    // twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 3 when the body throws, which differs from the statuses the bodies return
        // themselves.
        int code = 3;
        try {
            code = body();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
        }
        // Ends the child without exit handlers or destructors of static objects, which belong to
        // the parent's test program.
        std::_Exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives 128 plus its number, so a crash cannot pass for the status
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Set apart from 1, 2 and 3, which mean real failures, so that missing permission skips the test
// instead of failing it.
constexpr int kChildCannotMount = 77;

// The files of a folder with their contents.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder)
{
    // Comparing two of these maps shows a file added, removed or changed, so a forgotten temporary
    // file is found without knowing its name.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) contents[entry.path().filename().string()] = test::readFile(entry.path().string());
    return contents;
}

// Converts the source already written into `run`'s folder onto a medium too small for it, over
// earlier outputs; returns 0 when that gave the outcome of a full disk and left the earlier outputs
// and nothing else, else prints what went wrong.
int diskFullChecked(test::TCheckedRun& run, const std::string& source)
{
    test::writeFile(run.job.dataPath, "earlier data");
    test::writeFile(run.job.scriptPath, "earlier script");
    // The script may lie in another folder than the data, as it does in the tmpfs test, so it is
    // compared separately below.
    const auto dataFolder = std::filesystem::path(run.job.dataPath).parent_path();
    const auto before = folderContents(dataFolder);
    const std::size_t descriptorsBefore = openDescriptors();
    // Blocks of 1010 bytes give steps long before the medium is full. The check for `steps > 0`
    // then shows that the run failed halfway and not at its start.
    run.job.recordsPerBlock = 10;
    const test::TRunOutcome outcome = test::runCaught(run.job);
    run.sourceUnchanged = test::readFile(run.job.sourcePath) == source;
    const bool ok = outcome.ioErrorCode == 101 && outcome.failureText == run.job.dataPath + ": Disk full"
        && outcome.messages.dones.empty() && outcome.progress.position == 0 && outcome.progress.steps > 0
        && folderContents(dataFolder) == before && test::readFile(run.job.scriptPath) == "earlier script"
        && openDescriptors() == descriptorsBefore && run.sourceUnchanged;
    // Printed and returned as a status, because a failed expectation in the child would not reach
    // the parent's test result.
    if (!ok)
        std::fprintf(stderr, "code %d (%s), steps %lld\n", outcome.ioErrorCode.value_or(0), outcome.failureText.c_str(),
                     static_cast<long long>(outcome.progress.steps));
    return ok ? 0 : 1;
}

TEST(FailingDisk, FileSizeLimitReachedHalfwayGivesDiskFull)
{
    constexpr std::int64_t kLimit = 1536 * 1024;
    const int status = inChild([] {
        test::TCheckedRun run;
        // By default the signal for exceeding the limit kills the process. Once it is ignored, the
        // write fails with an error that the run can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, and an ordinary process cannot raise it again, which is
        // one reason for the child.
        const rlimit limit{kLimit, kLimit};
        // The source is written before the limit and is larger than it.
        const std::string source = manyRecords(kRecordsBeyondAChunk).bytes();
        test::writeFile(run.job.sourcePath, source);
        // Set after the source is written: its 30000 records take 3,030,000 bytes, against a limit
        // of 1,572,864.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        return diskFullChecked(run, source);
    });
    EXPECT_EQ(status, 0);
}

TEST(FailingDisk, SmallFileSystemThatFillsUpGivesDiskFull)
{
    const int status = inChild([] {
        test::TCheckedRun run;
        const std::string mountPoint = run.dir.file("small");
        std::filesystem::create_directory(mountPoint);
        // A private mount namespace: the tmpfs vanishes with this process.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1536k") != 0)
            return kChildCannotMount;
        // Unmounted before `run` removes its folder.
        const std::unique_ptr<const char, void (*)(const char*)> unmount(
            mountPoint.c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });
        // The data file alone goes onto the tmpfs. Source and script stay in the run's own folder,
        // where the source, larger than the whole tmpfs, has room.
        run.job.dataPath = mountPoint + "/src.dat";
        const std::string source = manyRecords(kRecordsBeyondAChunk).bytes();
        test::writeFile(run.job.sourcePath, source);
        return diskFullChecked(run, source);
    });
    if (status == kChildCannotMount) GTEST_SKIP() << "no permission to mount a tmpfs here";
    EXPECT_EQ(status, 0);
}

TEST(ChangingSource, ShrinkingFailsAndVanishingOrGrowingChangesNothing)
{
    const TDbfImage image = manyRecords(kRecordsBeyondAChunk);
    const std::string source = image.bytes();
    // Everything before the records, found by taking the records and the one marker byte off the
    // whole: the length of the header.
    const auto dataOffset = static_cast<std::uintmax_t>(source.size() - image.records().size() - 1);
    struct TCase {
        const char* what;
        std::function<void(const std::string&)> action;
        bool fails;
    };
    // The cut inside the second block leaves 1060 bytes of data, one block of 1010 and 50 more.
    // Losing the marker alone fails too, because the measured size includes it. A removed file
    // stays readable through the open descriptor, and bytes added later lie beyond the measured
    // size.
    const TCase cases[] = {
        {"truncated to nothing", [](const std::string& path) { std::filesystem::resize_file(path, 0); }, true},
        {"truncated inside the second block",
         [&](const std::string& path) { std::filesystem::resize_file(path, dataOffset + 10 * 101 + 50); }, true},
        {"truncated by its marker",
         [&](const std::string& path) { std::filesystem::resize_file(path, source.size() - 1); }, true},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, false},
        {"grown",
         [](const std::string& path) {
             // The temporary stream is closed at the end of this statement, so the added bytes are
             // in the file when the run goes on.
             std::ofstream(path, std::ios::binary | std::ios::app) << std::string(5000, 'x');
         },
         false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder and source for each case, since the action spoils the source.
        test::TCheckedRun run;
        test::writeFile(run.job.sourcePath, source);
        run.job.recordsPerBlock = 10;
        test::TActingProgress progress([&] { c.action(run.job.sourcePath); });
        const test::TRunOutcome outcome = test::runCaught(run.job, &progress);
        EXPECT_EQ(progress.position, 0);
        EXPECT_EQ(progress.resets, 1);
        if (c.fails) {
            EXPECT_EQ(outcome.ioErrorCode, 100);
            EXPECT_EQ(outcome.failureText, "Read beyond end of file");
            EXPECT_TRUE(outcome.messages.dones.empty());
            EXPECT_FALSE(run.hasScript());
        } else {
            EXPECT_TRUE(outcome.completed()) << outcome.failureText;
            EXPECT_EQ(run.data(), image.records()) << "the data area is the one measured at the start";
        }
    }
}

TEST(ChangingSource, SourceWithoutATrueSizeFailsInsteadOfAllocatingWildly)
{
    // /proc/<pid>/environ holds whatever environment a process was started with and reports a size of 0.
    const std::string source = manyRecords(3).bytes();
    // Starts with one empty string to append to. Each zero byte begins another, so two zeros in a
    // row give an empty string and no byte of the source is lost.
    std::vector<std::string> strings(1);
    for (char c : source) {
        if (c == '\0')
            strings.emplace_back();
        else
            strings.back() += c;
    }
    std::vector<char*> environment;
    // The pointers are taken once the list is complete: adding a string can move the others and
    // their characters.
    for (std::string& s : strings) environment.push_back(s.data());
    environment.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The arguments must be writable arrays, as `execve` takes pointers to non-const
        // characters. The 30 seconds bound the helper's life should the test end before killing
        // it.
        char sleepName[] = "sleep";
        char seconds[] = "30";
        char* arguments[] = {sleepName, seconds, nullptr};
        ::execve("/bin/sleep", arguments, environment.data());
        // Reached only if `execve` fails, as it does not return otherwise.
        std::_Exit(127);
    }
    const std::string path = "/proc/" + std::to_string(child) + "/environ";
    std::string seen;
    // Until the child has called `execve`, the file shows the environment it inherited, so it is
    // read again until the source appears with the zero that ends its last string. The wait is
    // limited to about 500 times 10 ms, or 5 seconds.
    for (int attempt = 0; attempt < 500 && seen != source + '\0'; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            seen = test::readFile(path);
        } catch (const std::exception&) {
        }
    }

    test::TCheckedRun run;
    run.job.sourcePath = path;
    const test::TRunOutcome outcome = test::runCaught(run.job);
    // Must be asked before the helper is killed, while its environment is still there to be
    // reported on.
    const std::uintmax_t reportedSize = std::filesystem::file_size(path);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The assertions come after the helper has been killed and reaped, because a failed one leaves
    // the test at once.
    ASSERT_EQ(seen, source + '\0') << "the helper process did not start";
    ASSERT_EQ(reportedSize, 0u);
    EXPECT_EQ(outcome.ioErrorCode, 100);
    EXPECT_EQ(outcome.failureText, "Read beyond end of file");
    EXPECT_FALSE(run.hasData());
    EXPECT_FALSE(run.hasScript());
}

}  // namespace
}  // namespace dbf2ext
