#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbf_image.h"
#include "temp_dir.h"

namespace {

using dbf2ext::test::TDbfImage;
using dbf2ext::test::TTempDir;

struct TCliResult {
    int status;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs the console program in `dir` with the arguments (already shell-quoted where needed).
TCliResult runCli(const TTempDir& dir, const std::string& arguments)
{
    const std::string out = dir.file("stdout.txt");
    const std::string err = dir.file("stderr.txt");
    const std::string command = "cd " + quoted(dir.path().string()) + " && " + quoted(DBF2EXT_CLI_PATH) + " "
                              + arguments + " </dev/null >" + quoted(out) + " 2>" + quoted(err);
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dbf2ext::test::readFile(out), dbf2ext::test::readFile(err)};
}

const TDbfImage kTable = TDbfImage({{"NAME", 'C', 6}, {"QTY", 'N', 4}})
                             .record({"\xC8\xE2\xE0\xED", "  12"})
                             .record({"Petr", "   3"}, true);

TEST(Cli, ConvertsToTheDerivedPaths)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("my.table.dbf"), kTable.bytes());
    const TCliResult result = runCli(dir, "my.table.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "my.table.dbf: Прцесс завершен.\n");
    EXPECT_EQ(result.err, "") << "no progress display when stderr is not a terminal";
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.dat")), kTable.records());
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.sql")),
              "Create table et external file 'my.dat' (\r\n       isDelete    char(1) character set NONE,\r\n"
              "       NAME char(6) character set NONE,\r\n       QTY char(4) character set NONE);\r\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.table.dbf")), kTable.bytes()) << "the source never changes";
}

TEST(Cli, OptionsSetModeBlockSizeAndPaths)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dbf"), kTable.bytes());
    for (const char* mode : {"ansi-oem", "1", "ANSI-OEM"}) {
        const TCliResult result =
            runCli(dir, std::string("-q -m ") + mode + " -n 1 -d out.bin --script " + quoted(dir.file("out.ddl")) + " t.dbf");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "") << "-q suppresses the completion line";
        EXPECT_EQ(dbf2ext::test::readFile(dir.file("out.bin")).substr(0, 7), " \x88\xA2\xA0\xAD  ") << mode;
        EXPECT_NE(dbf2ext::test::readFile(dir.file("out.ddl")).find("'out.bin'"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.dat")));
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dbf")), kTable.bytes()) << "the source never changes";
}

TEST(Cli, UsageErrorsExitWith64)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("b.dbf"), kTable.bytes());
    for (const char* arguments : {"--bogus a.dbf", "-n 0 a.dbf", "-n 100000000 a.dbf", "-n ten a.dbf",
                                  "-m latin a.dbf", "", "-d x.dat a.dbf b.dbf", "-s x.sql a.dbf b.dbf"}) {
        const TCliResult result = runCli(dir, arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_FALSE(result.err.empty()) << arguments;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.dat")));
}

TEST(Cli, TypedScriptOptionsThatCannotWorkExitWith64)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("b.dbf"), kTable.bytes());
    for (const char* arguments :
         {"--typed-script t.sql a.dbf b.dbf", "--typed-script t.sql --typed a.dbf", "--typed-table people a.dbf",
          "--keep-deleted a.dbf", "--dialect 1 a.dbf", "--typed --dialect 2 a.dbf", "--typed --dialect x a.dbf",
          "--typed --typed-table 1st a.dbf", "--typed --typed-table order a.dbf", "--typed --typed-table ET a.dbf",
          "--typed --typed-table 'a b' a.dbf", "--typed --typed-table Abcdefghijklmnopqrstuvwxyz123456 a.dbf"}) {
        const TCliResult result = runCli(dir, arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_FALSE(result.err.empty()) << arguments;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.sql")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("atyped.sql")));
}

TEST(Cli, WritesTheTypedScriptAndCountsItsTypes)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    const TCliResult one = runCli(dir, "--typed-script t.sql a.dbf");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "a.dbf: typed table et_data, 2 columns: 1 varchar, 1 smallint\na.dbf: Прцесс завершен.\n");
    const std::string typed = dbf2ext::test::readFile(dir.file("t.sql"));
    EXPECT_TRUE(typed.starts_with("Create table et_data (\r\n       NAME varchar(6) character set NONE,\r\n"
                                  "       QTY smallint);\r\n"))
        << typed;
    EXPECT_NE(typed.find("where isDelete <> '*';"), std::string::npos);

    const TCliResult options =
        runCli(dir, "-q --typed-script t.sql --typed-table people --keep-deleted --dialect 1 a.dbf");
    EXPECT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.out, "") << "-q suppresses the counts too";
    const std::string kept = dbf2ext::test::readFile(dir.file("t.sql"));
    EXPECT_TRUE(kept.starts_with("Create table people (\r\n")) << kept;
    EXPECT_NE(kept.find("is_deleted smallint);"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("where"), std::string::npos) << kept;
}

TEST(Cli, TypedWritesBesideEachScript)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("x.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("y.z.dbf"), kTable.bytes());
    const TCliResult several = runCli(dir, "-q --typed x.dbf y.z.dbf");
    EXPECT_EQ(several.status, 0) << several.err;
    for (const char* path : {"x.sql", "xtyped.sql", "y.sql", "ytyped.sql"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(path))) << path;

    const TCliResult given = runCli(dir, "-q --typed -s load.ddl --dialect 1 x.dbf");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(dbf2ext::test::readFile(dir.file("loadtyped.sql")).find("QTY smallint"), std::string::npos);
}

TEST(Cli, HelpAndVersionSucceed)
{
    TTempDir dir;
    const TCliResult help = runCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--records-per-block"), std::string::npos);
    const TCliResult version = runCli(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(version.out.empty());
}

TEST(Cli, GoesOnAfterAFailureAndExitsWithTheHighestStatus)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("good.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("v4.dbf"), TDbfImage(kTable).version(4).bytes());
    dbf2ext::test::writeFile(dir.file("good2.dbf"), kTable.bytes());

    const TCliResult refused = runCli(dir, "v4.dbf good.dbf");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "v4.dbf: Этот dbf формат не поддерживается\n");
    EXPECT_EQ(refused.out, "good.dbf: Прцесс завершен.\n");

    const TCliResult failed = runCli(dir, "good.dbf missing.dbf v4.dbf good2.dbf");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "missing.dbf: File not found\nv4.dbf: Этот dbf формат не поддерживается\n");
    EXPECT_EQ(failed.out, "good.dbf: Прцесс завершен.\ngood2.dbf: Прцесс завершен.\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("good2.dat")), kTable.records());
    for (const char* source : {"good.dbf", "good2.dbf"})
        EXPECT_EQ(dbf2ext::test::readFile(dir.file(source)), kTable.bytes()) << source;
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("v4.dbf")), TDbfImage(kTable).version(4).bytes());
}

TEST(Cli, RefusesToOverwriteItsSource)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dat"), kTable.bytes());
    const TCliResult result = runCli(dir, "t.dat");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "t.dat: Выходной файл совпадает с исходным dbf файлом\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dat")), kTable.bytes());
}

}  // namespace
