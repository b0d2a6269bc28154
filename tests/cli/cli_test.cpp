#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "dbf_image.h"
#include "temp_dir.h"

namespace {

using dbf2ext::test::quoted;
using dbf2ext::test::runCli;
using dbf2ext::test::TCliResult;
using dbf2ext::test::TDbfImage;
using dbf2ext::test::TTempDir;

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
              "Create table et external file 'my.dat' (\r\n       isDelete    char(1),\r\n"
              "       NAME char(6),\r\n       QTY char(4));\r\n");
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
