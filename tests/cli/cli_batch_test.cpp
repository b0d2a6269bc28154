#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "cli_table.h"
#include "dbf_image.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::kTable;
using test::quoted;
using test::TTempDir;

// The system calls of one run of the console program in `folder`, as strace counts them (only those `traced`
// names, when given); nothing when strace cannot trace here.
std::optional<long> systemCalls(const TTempDir& dir, const fs::path& folder, const std::string& arguments,
                                const std::string& traced = "")
{
    const std::string summary = dir.file("calls.txt");
    // The leak checker of a sanitizer build cannot run under ptrace.
    const std::string noLeakCheck = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
    const test::TCliResult result =
        test::runShellIn(dir, folder.string(),
                         noLeakCheck + "strace -f -c " + (traced.empty() ? "" : "-e trace=" + traced + " ") + "-o "
                             + quoted(summary) + " " + quoted(DBF2EXT_CLI_PATH) + " " + arguments);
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

// The memo data file goes out in writes of many rows, not one write per row: 2,000 memos of 3,000 bytes make
// about 6 MB of rows.
TEST(CliBatch, MemoRowsGoOutInLargeWrites)
{
    constexpr int kMemos = 2000;
    TTempDir dir;
    auto table = test::TDbfImage({{"NOTE", 'M', 10}}).version(0x83);
    std::string memo(512, '\0');
    for (int i = 0; i < kMemos; ++i) {
        const std::string block = std::to_string(memo.size() / 512);
        table.record({std::string(10 - block.size(), ' ') + block});
        memo += std::string(3000, static_cast<char>('a' + i % 26)) + "\x1A\x1A";
        memo.resize((memo.size() + 511) / 512 * 512, '\0');
    }
    test::writeFile(dir.file("m.dbf"), table.bytes());
    test::writeFile(dir.file("m.dbt"), memo);
    const std::optional<long> writes = systemCalls(dir, dir.path(), "-q --typed m.dbf", "write");
    if (!writes) GTEST_SKIP() << "strace cannot trace here";
    ASSERT_GE(fs::file_size(dir.file("m.memo.dat")), std::uintmax_t{kMemos} * 3000);
    EXPECT_LE(*writes, 40) << "write calls";
}

// A few short memos take one short row: their memo file of 2,048 bytes gets rows of 512 (the shortest), where a
// row of 1,024 bytes per memo was written before.
TEST(CliBatch, AFewShortMemosTakeOneShortRow)
{
    TTempDir dir;
    auto table = test::TDbfImage({{"NOTE", 'M', 10}}).version(0x83);
    std::string memo(512, '\0');
    for (const char* text : {"one", "two", "three"}) {
        const std::string block = std::to_string(memo.size() / 512);
        table.record({std::string(10 - block.size(), ' ') + block});
        memo += std::string(text) + "\x1A\x1A";
        memo.resize((memo.size() + 511) / 512 * 512, '\0');
    }
    test::writeFile(dir.file("m.dbf"), table.bytes());
    test::writeFile(dir.file("m.dbt"), memo);
    ASSERT_EQ(test::runCli(dir, "-q --typed m.dbf").status, 0);
    std::string row = "   3         1   1    31one         2   1    31two         3   1    51three";
    row.resize(512, '\0');
    EXPECT_TRUE(test::readFile(dir.file("m.memo.dat")) == row);
    EXPECT_NE(test::readFile(dir.file("m.typed.sql")).find("chunk char(508) character set OCTETS"), std::string::npos);
}

}  // namespace
}  // namespace dbf2ext
