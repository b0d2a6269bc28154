/*
 * Checks what a conversion leaves on disk when it completes, is refused or fails midway. The tests
 * prepare files in a temporary folder, run the conversion through a helper that turns exceptions
 * into an outcome, and compare the folder with what it held before. Refusals arrive as a shown
 * error, input and output failures as an error code. The out-of-memory test runs in a child
 * process, as it changes limits that hold for the whole process.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "checked_run.h"
#include "conversion.h"
#include "dbf_image.h"
#include "fake_sinks.h"
#include "folder_state.h"
#include "messages.h"
#include "sanitizers.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::folderState;
using test::TActingProgress;
using test::TDbfImage;

const TDbfImage kTable =
    TDbfImage({{"NAME", 'C', 10}, {"QTY", 'N', 4}}).record({"\xC8\xE2\xE0\xED", "  12"}).record({"Petr", "   3"}, true);

TEST(ConversionOutputs, ARefusedOrFailedRunLeavesEveryEarlierFileAsItWas)
{
    // About 3 MB in blocks of 10 records, so that the copy is still far from its end when the
    // source is cut short.
    TDbfImage big({{"NAME", 'C', 60}, {"NOTE", 'C', 40}});
    for (int i = 0; i < 30000; ++i) big.record({"name " + std::to_string(i), "\xC8\xE2\xE0\xED"});
    struct TCase {
        const char* what;
        std::string source;
        std::function<void(test::TCheckedRun&)> prepare;
        std::function<void(const std::string& sourcePath)> duringCopy;
        // True if the run must end with an I/O error code, false if it must be refused with one
        // shown message; the checks below expect one or the other, not both.
        bool fails;
    };
    const auto nothing = [](test::TCheckedRun&) {};
    // The shared table is const, so the version is changed on a copy.
    const TCase cases[] = {
        {"version 4", TDbfImage(kTable).version(4).bytes(), nothing, nullptr, false},
        {"descriptors cut short", TDbfImage({{"A", 'C', 2}}).bytes().substr(0, 50), nothing, nullptr, false},
        {"script path is a folder", kTable.bytes(),
         [](test::TCheckedRun& run) { run.job.scriptPath = run.dir.file("folder"); }, nullptr, true},
        {"script on a full device", kTable.bytes(), [](test::TCheckedRun& run) { run.job.scriptPath = "/dev/full"; },
         nullptr, true},
        {"empty script path", kTable.bytes(), [](test::TCheckedRun& run) { run.job.scriptPath = ""; }, nullptr, true},
        {"empty typed script path", kTable.bytes(), [](test::TCheckedRun& run) { run.job.typedScriptPath = ""; },
         nullptr, true},
        {"typed script in a missing folder", kTable.bytes(),
         [](test::TCheckedRun& run) { run.job.typedScriptPath = run.dir.file("missing/t.sql"); }, nullptr, true},
        {"source cut short while copied", big.bytes(), nothing,
         [](const std::string& sourcePath) { fs::resize_file(sourcePath, 5000); }, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TCheckedRun run;
        fs::create_directory(run.dir.file("folder"));
        test::writeFile(run.job.dataPath, "earlier data");
        test::writeFile(run.job.scriptPath, "earlier script");
        test::writeFile(run.job.sourcePath, c.source);
        c.prepare(run);
        run.job.recordsPerBlock = 10;
        // Taken after prepare and after the earlier files are written, so that they belong to the
        // state that must survive.
        const auto before = test::folderState(run.dir.path());
        // The progress sink gives the row's action its moment while the copy is running. Cutting
        // the file to 5000 bytes again on a later call changes nothing.
        test::TActingProgress progress([&] {
            if (c.duringCopy) c.duringCopy(run.job.sourcePath);
        });
        const test::TRunOutcome outcome = test::runCaught(run.job, &progress);
        EXPECT_EQ(outcome.ioErrorCode.has_value(), c.fails) << outcome.failureText;
        EXPECT_EQ(outcome.messages.errors.size(), c.fails ? 0u : 1u) << "a refusal shows one error";
        EXPECT_TRUE(outcome.messages.dones.empty());
        // Comparing the whole folder and not just the two outputs also catches a temporary file
        // left behind.
        auto after = test::folderState(run.dir.path());
        auto expected = before;
        // The source was cut short on purpose.
        if (c.duringCopy) after.erase("src.dbf"), expected.erase("src.dbf");
        EXPECT_EQ(after, expected) << "no file replaced, none added";
    }
}

TEST(ConversionOutputs, ACompletedRunReplacesBothOutputsAndLeavesNothingElse)
{
    test::TCheckedRun run;
    test::writeFile(run.job.sourcePath, kTable.bytes());
    test::writeFile(run.job.dataPath, "earlier data");
    test::writeFile(run.job.scriptPath, "earlier script");
    // Set to bits that a new file would hardly get by itself, so that the check below can tell
    // keeping them from creating the file afresh.
    fs::permissions(run.job.dataPath, fs::perms(0640));
    const test::TRunOutcome outcome = test::runCaught(run.job);
    ASSERT_TRUE(outcome.completed()) << outcome.failureText;
    EXPECT_EQ(run.data(), kTable.records());
    EXPECT_NE(run.script().find("NAME char(10)"), std::string::npos);
    EXPECT_EQ(fs::status(run.job.dataPath).permissions(), fs::perms(0640)) << "a replaced file keeps its bits";
    // A leftover temporary file would be a fourth entry.
    EXPECT_EQ(test::folderState(run.dir.path()).size(), 3u) << "the source and the two outputs";
}

TEST(ConversionOutputs, SourcesThatAreNotRegularFilesAreRefusedAtOnce)
{
    test::TTempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.dbf").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.dbf"));
    // The device would deliver zeros without end and the folder cannot be read as a table, so the
    // kind of file has to be checked before any reading.
    for (const std::string& source : {dir.file("pipe.dbf"), dir.file("folder.dbf"), std::string("/dev/zero")}) {
        SCOPED_TRACE(source);
        TConversionJob job{.sourcePath = source, .dataPath = dir.file("out.dat"), .scriptPath = dir.file("out.sql")};
        // A pipe without a writer would block an open that waited for one.
        const test::TRunOutcome outcome = test::runCaught(job);
        EXPECT_TRUE(outcome.refusedWith(messages::kSourceNotRegular)) << outcome.failureText;
        EXPECT_FALSE(fs::exists(job.dataPath));
        EXPECT_FALSE(fs::exists(job.scriptPath));
        // Still 0, as a refusal must come before the copy starts.
        EXPECT_EQ(outcome.progress.position, 0);
    }
}

TEST(ConversionOutputs, RunningOutOfMemoryIsReportedInWords)
{
    if (test::kAddressSanitizer)
        GTEST_SKIP() << "the address sanitizer's shadow memory does not fit a small address space";
    test::TTempDir dir;
    // The added 4 MiB make the source larger than the copy buffer.
    test::writeFile(dir.file("src.dbf"), kTable.bytes() + std::string(4 << 20, ' '));
    const std::string resultPath = dir.file("result");
    // Output still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        TConversionJob job{.sourcePath = dir.file("src.dbf"),
                           .dataPath = dir.file("src.dat"),
                           .scriptPath = dir.file("src.sql")};
        test::TRunOutcome outcome;
        // Stays as it is if the conversion returns normally, which then fails the comparison in
        // the parent.
        std::string result = "no failure";
        {
            // Memory freed by the tests that ran before stays in the heap, where the copy buffer would fit
            // without asking for address space: it is taken up first, in pieces the heap serves, so that the
            // buffer needs address space of its own as in a process that ran nothing before.
            std::vector<void*> heapTakenUp;
            while (::mallinfo2().fordblks >= (1 << 20)) heapTakenUp.push_back(std::malloc(64 << 10));
            // The address space the process has now and a little more: the copy buffer of about 1 MiB
            // does not fit.
            std::ifstream statm("/proc/self/statm");
            // The first number in statm is the size of the address space in pages. With 5000 pages
            // of 4096 bytes the limit would be 20,480,000 + 262,144 = 20,742,144 bytes.
            long pages = 0;
            statm >> pages;
            const rlim_t limit =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256 << 10);
            const rlimit small{limit, limit};
            // A different exit code tells the parent that the limit could not be set, so this is
            // not mistaken for a result of the conversion.
            if (::setrlimit(RLIMIT_AS, &small) != 0) std::_Exit(2);
            try {
                runConversion(job, outcome.progress, outcome.messages);
            } catch (const EOutOfMemory& failure) {
                // Handlers are tried in order, so std::bad_alloc has to stand before its base
                // std::exception. The prefix records which one caught the failure, since the test
                // wants the program's own exception and not the bare one.
                result = std::string("EOutOfMemory: ") + failure.what();
            } catch (const std::bad_alloc&) {
                result = "std::bad_alloc";
            } catch (const std::exception& failure) {
                result = failure.what();
            }
        }
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &unlimited);
        // The child's memory is its own, so the result goes to the parent through a file. The
        // temporary stream closes at the end of this statement, before the exit below.
        std::ofstream(resultPath) << result;
        // Leaves without running destructors, so the child's copy of dir does nothing to the
        // folder the parent still reads, and the child does not go on with the remaining tests.
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Stops here if the child crashed or could not set its limit, because the result file would
    // then mean nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(test::readFile(resultPath), "EOutOfMemory: Out of memory");
    EXPECT_FALSE(fs::exists(dir.file("src.dat")));
}

}  // namespace
}  // namespace dbf2ext
