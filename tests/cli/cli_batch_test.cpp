#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "cli_table.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::kTable;
using test::quoted;
using test::TTempDir;

// The system calls of one run of the console program in `folder`, as strace counts them; nothing when
// strace cannot trace here.
std::optional<long> systemCalls(const TTempDir& dir, const fs::path& folder, const std::string& arguments)
{
    const std::string summary = dir.file("calls.txt");
    // The leak checker of a sanitizer build cannot run under ptrace.
    const std::string noLeakCheck = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
    const test::TCliResult result = test::runShellIn(dir, folder.string(),
                                                     noLeakCheck + "strace -f -c -o " + quoted(summary) + " "
                                                         + quoted(DBF2EXT_CLI_PATH) + " " + arguments);
    if (result.status != 0 || !fs::exists(summary)) return std::nullopt;
    std::istringstream lines(test::readFile(summary));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
        // "% time, seconds, usecs/call, calls, [errors,] total"
        if (fields.size() >= 5 && fields.back() == "total") return std::stol(fields[3]);
    }
    return std::nullopt;
}

void removeOutputs(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() != ".dbf") fs::remove(entry.path());
}

// A batch pays per table for the checks of its paths, the copy and the renames; each path is looked
// at once, and the header is read in one call.
TEST(CliBatch, EachTableCostsFewSystemCalls)
{
    constexpr int kTables = 200;
    TTempDir dir;
    const fs::path folder = dir.path() / "tables";
    fs::create_directory(folder);
    std::string all;
    for (int i = 0; i <= kTables; ++i) {
        const std::string name = std::string("t").append(std::to_string(1000 + i)).append(".dbf");
        test::writeFile((folder / name).string(), kTable.bytes());
        all += " " + name;
    }
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "outputs replaced" : "new outputs");
        if (!replacing) removeOutputs(folder);
        const std::optional<long> one = systemCalls(dir, folder, "-q -m oem-ansi t1000.dbf");
        if (!one) GTEST_SKIP() << "strace cannot trace here";
        if (!replacing) removeOutputs(folder);
        const std::optional<long> batch = systemCalls(dir, folder, "-q -m oem-ansi" + all);
        ASSERT_TRUE(batch.has_value());
        const double perTable = static_cast<double>(*batch - *one) / kTables;
        EXPECT_LE(perTable, 40) << "system calls per table";
    }
}

TEST(CliBatch, EachTableIsNamedAfterItsSourceAndTheTableNamesTakeOneSource)
{
    TTempDir dir;
    for (const char* name : {"klient.dbf", "tovar.old.dbf", "KLIENT.DBF"})
        test::writeFile(dir.file(name), kTable.bytes());
    const test::TCliResult batch = test::runCli(dir, "-q --typed klient.dbf tovar.old.dbf KLIENT.DBF");
    EXPECT_EQ(batch.status, 0) << batch.err;
    const std::pair<const char*, const char*> tables[] = {{"klient", "klient"},
                                                          {"tovar", "tovar"},
                                                          {"KLIENT", "KLIENT_2"}};
    for (const auto& [stem, table] : tables) {
        SCOPED_TRACE(stem);
        EXPECT_TRUE(test::readFile(dir.file(std::string(stem) + ".sql"))
                        .starts_with(std::string("Create table ") + table + " external"));
        const std::string typed = test::readFile(dir.file(std::string(stem) + ".typed.sql"));
        EXPECT_TRUE(typed.starts_with(std::string("Create table ") + table + "_data (")) << typed;
        EXPECT_NE(typed.find(std::string("from ") + table + "\r\n"), std::string::npos) << typed;
    }

    const test::TCliResult one = test::runCli(dir, "-q --typed klient.dbf");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(test::readFile(dir.file("klient.sql")).starts_with("Create table et external"))
        << "one source keeps et";

    for (const char* options : {"-t shop", "--typed --typed-table shop_data"}) {
        SCOPED_TRACE(options);
        const test::TCliResult refused = test::runCli(dir, std::string(options) + " klient.dbf KLIENT.DBF");
        EXPECT_EQ(refused.status, 64);
        EXPECT_NE(refused.err.find("--table and --typed-table take a single SOURCE: in a batch each table is named "
                                   "after its source"),
                  std::string::npos)
            << refused.err;
    }
}

}  // namespace
}  // namespace dbf2ext
