#include "plan/batch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "current_folder.h"
#include "messages.h"
#include "plan/output_paths.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;

std::vector<TConversionJob> defaultJobs(const std::vector<std::string>& sources)
{
    std::vector<TConversionJob> jobs;
    for (const std::string& source : sources) {
        const TOutputPaths outputs = deriveOutputPaths(source);
        jobs.push_back({.sourcePath = source, .dataPath = outputs.dataPath, .scriptPath = outputs.scriptPath});
    }
    return jobs;
}

// The refusals of a batch whose paths are looked at once, as the console program does.
std::vector<std::optional<std::string>> refusalsOf(const std::vector<TConversionJob>& jobs)
{
    std::vector<TJobFacts> facts;
    for (const TConversionJob& job : jobs) facts.push_back(lookAtJob(job));
    return batchRefusals(jobs, facts);
}

std::string isSourceOf(const std::string& other)
{
    return messages::kOutputIsBatchSource + other;
}

std::string isOutputOf(const std::string& other)
{
    return messages::kOutputOfBatchSource + other;
}

TEST(BatchPlan, SourcesWhoseOutputsCollideOrOverwriteAnotherSourceAreRefused)
{
    test::TTempDir dir;
    const test::TCurrentFolder here(dir.path());
    for (const char* name : {"b.dbf", "b.dat", "data.2019.dbf", "data.2020.dbf", "a.dbf", "a.DBF", "abc", "xyz",
                             "c.dbf", "c.dat", "c.DBF", "one.dbf", "two.dbf"})
        test::writeFile(name, "table");
    fs::create_hard_link("one.dbf", "hard.dbf");
    fs::create_directory_symlink(".", "same");

    using TRefusals = std::vector<std::optional<std::string>>;
    struct TCase {
        std::vector<std::string> sources;
        TRefusals expected;
    };
    const TCase cases[] = {
        {{"b.dbf", "b.dat"}, {isSourceOf("b.dat"), std::nullopt}},
        {{"b.dat", "b.dbf"}, {std::nullopt, isSourceOf("b.dat")}},
        {{"data.2019.dbf", "data.2020.dbf"}, {std::nullopt, isOutputOf("data.2019.dbf")}},
        {{"a.dbf", "a.DBF"}, {std::nullopt, isOutputOf("a.dbf")}},
        {{"abc", "xyz"}, {std::nullopt, isOutputOf("abc")}},
        {{"one.dbf", "./one.dbf"}, {std::nullopt, isOutputOf("one.dbf")}},
        {{"one.dbf", "same/one.dbf", "two.dbf"}, {std::nullopt, isOutputOf("one.dbf"), std::nullopt}},
        {{"one.dbf", "hard.dbf", "two.dbf"}, {std::nullopt, std::nullopt, std::nullopt}},
        {{"one.dbf", "two.dbf"}, {std::nullopt, std::nullopt}},
        // c.dbf would overwrite the source c.dat; c.dat would overwrite itself, so its run refuses it
        // and writes nothing, which leaves c.dat and c.sql free for c.DBF.
        {{"c.dbf", "c.dat", "c.DBF"}, {isSourceOf("c.dat"), std::nullopt, isSourceOf("c.dat")}},
        {{"a.dbf", "data.2019.dbf", "a.DBF", "data.2020.dbf"},
         {std::nullopt, std::nullopt, isOutputOf("a.dbf"), isOutputOf("data.2019.dbf")}}};
    for (const auto& c : cases) {
        std::string names;
        for (const std::string& source : c.sources) names += source + " ";
        EXPECT_EQ(refusalsOf(defaultJobs(c.sources)), c.expected) << names;
    }
}

TEST(BatchPlan, ExplicitOutputsAreComparedAsFiles)
{
    test::TTempDir dir;
    const test::TCurrentFolder here(dir.path());
    test::writeFile("s.dbf", "table");
    test::writeFile("t.dbf", "table");
    fs::create_symlink("t.dbf", "l.dat");
    const std::vector<TConversionJob> jobs = {
        {.sourcePath = "s.dbf", .dataPath = "l.dat", .scriptPath = "s.sql"},
        {.sourcePath = "t.dbf", .dataPath = "x.dat", .scriptPath = "x.sql"},
        {.sourcePath = "./t.dbf", .dataPath = dir.file("x.dat"), .scriptPath = "y.sql"}};
    EXPECT_EQ(refusalsOf(jobs),
              (std::vector<std::optional<std::string>>{isSourceOf("t.dbf"), std::nullopt, isOutputOf("t.dbf")}));
}

// Whether the check stays linear is measured, not tested: benchmarks/compare_batch_with_cp.sh.
TEST(BatchPlan, AnOutputMayNotNameTheMemoFileAnotherJobReads)
{
    test::TTempDir dir;
    const test::TCurrentFolder here(dir.path());
    for (const char* name : {"a.dbf", "a.dbt", "b.dbf", "notes.mem"}) test::writeFile(name, "table");
    // a reads a.dbt beside it, c the memo file it names; b's data file is each of them in turn.
    for (const char* memo : {"a.dbt", "./A.DBT", "sub/../notes.mem"}) {
        fs::create_directory("sub");
        std::vector<TConversionJob> jobs = defaultJobs({"a.dbf", "b.dbf", "c.dbf"});
        for (TConversionJob& job : jobs) job.typedScriptPath = job.scriptPath + ".typed";
        jobs[2].memoPath = "notes.mem";
        jobs[1].dataPath = memo;
        const bool named = std::string(memo).find("notes") != std::string::npos;
        // ./A.DBT is another file than a.dbt on this file system, and no memo file at all.
        const bool exists = fs::exists(memo) && fs::equivalent(memo, named ? "notes.mem" : "a.dbt");
        const std::vector<std::optional<std::string>> refusals = refusalsOf(jobs);
        EXPECT_EQ(refusals[1],
                  exists ? std::optional(messages::kOutputIsBatchMemoFile + std::string(named ? "c.dbf" : "a.dbf"))
                         : std::nullopt)
            << memo;
        EXPECT_FALSE(refusals[0]) << memo;
    }
}

TEST(BatchPlan, InThousandsOfSourcesEachSecondOneIsRefusedForTheOutputsOfTheOneBeforeIt)
{
    test::TTempDir dir;
    const test::TCurrentFolder here(dir.path());
    // Every other source shares the part before the first dot with the one before it.
    std::vector<std::string> sources;
    std::vector<std::optional<std::string>> expected;
    for (int i = 0; i < 4000; ++i) {
        const std::string stem = std::string("t").append(std::to_string(i / 2));
        sources.push_back(stem + (i % 2 == 0 ? ".a.dbf" : ".b.dbf"));
        expected.push_back(i % 2 == 0 ? std::nullopt : std::optional(isOutputOf(stem + ".a.dbf")));
    }
    EXPECT_EQ(refusalsOf(defaultJobs(sources)), expected);
}

TEST(BatchPlan, EachTableOfABatchIsNamedAfterItsSourceAndNoTwoTablesMeet)
{
    struct TCase {
        std::vector<std::string> sources;
        std::vector<std::string> names;
    };
    const TCase cases[] = {
        {{"a.dbf", "dir/b.dbf"}, {"a", "b"}},
        {{"/d/my.data.dbf", "KLIENT"}, {"my", "KLIENT"}},
        // Firebird takes KLIENT for klient, and 1ST, "select" and "A B" are no legal names.
        {{"klient.dbf", "old/KLIENT.DBF", "1st.dbf", "select.dbf", "A B.dbf"},
         {"klient", "KLIENT_2", "F1st", "select_", "A_B"}},
        {{"Клиенты.dbf", "Товар.DBF"}, {"Klienty", "Tovar"}},
        // The typed table of a is a_data, the name of the first source: a gets another.
        {{"a_data.dbf", "a.dbf", "b.dbf", "b_memo.dbf"}, {"a_data", "a_2", "b", "b_memo_2"}},
        {{"x.dbf", ".hidden.dbf", "dir/"}, {"x", "TABLE2", "TABLE3"}},
        // 26 bytes leave room for _data and _memo.
        {{std::string(40, 'n') + ".dbf", std::string(40, 'n') + ".DBF"},
         {std::string(26, 'n'), std::string(24, 'n') + "_2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sources.front());
        EXPECT_EQ(batchTableNames(c.sources), c.names);
    }
}

}  // namespace
}  // namespace dbf2ext
