/*
 * Runs the console program on a small dBASE III table with a memo field and checks how it treats
 * the memo file: which file it picks, when it refuses to overwrite it, and what it reports when
 * memos cannot be read. Refusals must give status 1 and, where the folder is compared, leave it as
 * it was; problems in reading memos or loading them later are only warnings, with status 0. Most
 * tests share one table and one memo file, which have to agree on the block the memo starts at.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cli_runner.h"
#include "dbf_image.h"
#include "folder_state.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

namespace fs = std::filesystem;
using test::quoted;
using test::readFile;
using test::runCli;
using test::TCliResult;
using test::TDbfImage;
using test::TTempDir;
using test::writeFile;

// A dBASE III table whose one record points at block 1 of its memo file, and that memo file.
const TDbfImage kMemoTable = TDbfImage({{"NAME", 'C', 4}, {"NOTE", 'M', 10}}).version(0x83).record({"a", "         1"});
// Two blocks of 512 bytes: the header, then block 1 with the text, its two end marks and zero
// padding up to 1,024 bytes. The record's memo field holds 1, so the text has to start at byte
// 512.
std::string memoFile()
{
    std::string memo(512, '\0');
    memo += "text\x1A\x1A";
    memo.resize(1024, '\0');
    return memo;
}

// The memo file is input, so writing an output over it would destroy the source. Comparing path
// texts is not enough: the same file is reached here through ./, an absolute path, a parent folder
// and a symbolic link.
TEST(CliMemo, NoOutputMayNameTheMemoFileInAnySpelling)
{
    const std::string refusal = "m.dbf: Выходной файл совпадает с мемо-файлом исходного dbf файла\n";
    // These go through a shell, which expands $PWD. The last two name the memo file with --memo,
    // so the check must use the file actually chosen and not just the one beside the table.
    const char* commandLines[] = {"--typed -d m.dbt m.dbf",
                                  "--typed -d ./m.dbt m.dbf",
                                  "--typed -d \"$PWD/m.dbt\" m.dbf",
                                  "--typed -d sub/../m.dbt m.dbf",
                                  "--typed -d link.dbt m.dbf",
                                  "--typed -s m.dbt m.dbf",
                                  "--typed-script m.dbt m.dbf",
                                  "--typed-script t.sql --memo other.mem -d other.mem m.dbf",
                                  "--typed-script t.sql --memo other.mem -s ./other.mem m.dbf"};
    for (const char* arguments : commandLines) {
        TTempDir dir;
        writeFile(dir.file("m.dbf"), kMemoTable.bytes());
        writeFile(dir.file("m.dbt"), memoFile());
        writeFile(dir.file("other.mem"), memoFile());
        fs::create_directory(dir.file("sub"));
        fs::create_symlink("m.dbt", dir.file("link.dbt"));
        const auto before = test::folderState(dir.path());
        const TCliResult result = runCli(dir, std::string("-q ") + arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.err, refusal) << arguments;
        // The captured output files lie in the folder being compared and were not there before the
        // run.
        auto after = test::folderState(dir.path());
        after.erase("stderr.txt");
        after.erase("stdout.txt");
        EXPECT_EQ(after, before) << arguments;
    }
}

TEST(CliMemo, AMemoFileInAnUnusualSpellingIsNoOutputEither)
{
    // Only a walk over the folder finds M.Dbt for m.dbf: the run itself refuses to write it.
    TTempDir dir;
    writeFile(dir.file("m.dbf"), kMemoTable.bytes());
    // Differs from the table's name in letter case, so the test relies on a file system that tells
    // the two cases apart.
    writeFile(dir.file("M.Dbt"), memoFile());
    const auto before = test::folderState(dir.path());
    const TCliResult result = runCli(dir, "-q --typed -d M.Dbt m.dbf");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "m.dbf: Выходной файл совпадает с мемо-файлом исходного dbf файла\n");
    auto after = test::folderState(dir.path());
    after.erase("stderr.txt");
    after.erase("stdout.txt");
    EXPECT_EQ(after, before);
}

// The user never names the memo data file: its path comes from the data file's, x.dat giving
// x.memo.dat. A clash with it therefore has to be explained by what the file is, not by an option.
TEST(CliMemo, TheMemoDataFileMeetingAnotherOutputIsNamedAsSuch)
{
    const struct {
        std::string arguments;
        std::string refusal;
        bool link;
    } cases[] = {
        {"-d x.dat -s x.memo.dat --typed-script t.sql", "Файл скрипта и файл мемо-данных совпадают", false},
        {"-d x.dat -s x.sql --typed-script x.memo.dat", "Файл типизированного скрипта и файл мемо-данных совпадают",
         false},
        // The memo data file beside x.dat is a link to x.dat itself.
        {"-d x.dat -s x.sql --typed-script t.sql", "Файл данных и файл мемо-данных совпадают", true},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        writeFile(dir.file("m.dbf"), kMemoTable.bytes());
        writeFile(dir.file("m.dbt"), memoFile());
        // The link dangles when the program starts, since x.dat does not exist yet; the clash has
        // to be found all the same.
        if (c.link) fs::create_symlink("x.dat", dir.file("x.memo.dat"));
        const TCliResult result = runCli(dir, "-q " + c.arguments + " m.dbf");
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_EQ(result.err, "m.dbf: " + c.refusal + "\n") << c.arguments;
        // The data file must not have been created, so the refusal comes before any output is left
        // in place.
        EXPECT_FALSE(fs::exists(dir.file("x.dat"))) << c.arguments;
    }
}

// Opening a FIFO without a writer would block and /dev/zero has no end, so reading either as a
// memo file could hang the run. The table is still converted, with its memos NULL.
TEST(CliMemo, AMemoFileThatIsNoRegularFileIsSaidSo)
{
    const struct {
        const char* what;
        // Plain function pointers suffice because the lambdas capture nothing; each makes its kind
        // of file at the path where the memo file is expected.
        void (*make)(const std::string& path);
    } cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        writeFile(dir.file("m.dbf"), kMemoTable.bytes());
        c.make(dir.file("m.dbt"));
        const TCliResult result = runCli(dir, "-q --typed m.dbf");
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.err,
                  "m.dbf: the memo file m.dbt is not a regular file: the typed table's memo columns are "
                  "NULL\n")
            << c.what;
        EXPECT_EQ(readFile(dir.file("m.memo.dat")), "") << c.what;
        const TCliResult info = runCli(dir, "--info m.dbf");
        EXPECT_EQ(info.status, 0) << c.what << ": " << info.err;
        EXPECT_NE(info.out.find("  memo file            m.dbt is not a regular file\n"), std::string::npos)
            << c.what << ": " << info.out;
    }
}

// Both files fit the table when letter case is ignored. The decoy also has its text at block 1, so
// reading the wrong file would succeed and show up in the rows.
TEST(CliMemo, OfTwoMemoFilesTheOneSpelledAsTheTableIsReadAndNamed)
{
    TTempDir dir;
    writeFile(dir.file("UPPER.DBF"), kMemoTable.bytes());
    writeFile(dir.file("UPPER.DBT"), memoFile());
    writeFile(dir.file("upper.dbt"), std::string(512, '\0') + "decoy\x1A");
    const TCliResult result = runCli(dir, "-q --typed UPPER.DBF");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "UPPER.DBF: several files may be the memo file: UPPER.DBT is read, not upper.dbt\n");
    const std::string rows = readFile(dir.file("UPPER.memo.dat"));
    EXPECT_NE(rows.find("text"), std::string::npos);
    EXPECT_EQ(rows.find("decoy"), std::string::npos);
    const TCliResult info = runCli(dir, "--info UPPER.DBF");
    // The 4 bytes are those of "text": the end marks and the padding are not counted.
    EXPECT_NE(info.out.find("  memo file            UPPER.DBT (dBASE III, blocks of 512 bytes): 1 memos of 4 bytes "
                            "in all, 0 that cannot be read\n  also beside it       upper.dbt (not read)\n"),
              std::string::npos)
        << info.out;
}

// Block 99 would start at byte 50,688 of a file of 1,024. The record pointing there is marked
// deleted, so the broken memo counts only when --keep-deleted brings that record into the typed
// table.
TEST(CliMemo, BrokenMemosAreCountedOnlyForTheRecordsTheTypedTableGets)
{
    // The deleted record points past the end of the memo file.
    const auto table = TDbfImage({{"NAME", 'C', 4}, {"NOTE", 'M', 10}})
                           .version(0x83)
                           .record({"a", "         1"})
                           .record({"b", "        99"}, true);
    TTempDir dir;
    writeFile(dir.file("m.dbf"), table.bytes());
    writeFile(dir.file("m.dbt"), memoFile());
    const TCliResult kept = runCli(dir, "-q --typed m.dbf");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    // Same files, run again over the first run's outputs; only the option differs, so the message
    // can only come from the deleted record.
    const TCliResult all = runCli(dir, "-q --typed --keep-deleted m.dbf");
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "m.dbf: 1 memos cannot be read from m.dbt and are NULL in the typed table\n");
}

TEST(CliMemo, AMemoDataPathLongerThanFirebirdTakesIsWarnedAbout)
{
    TTempDir dir;
    writeFile(dir.file("m.dbf"), kMemoTable.bytes());
    writeFile(dir.file("m.dbt"), memoFile());
    // A data path of 251 bytes gives a memo data path of 256 (".dat" becomes ".memo.dat").
    std::string folder = dir.path().string();
    // Long paths are built from folders of 100 characters because a single name may not exceed 255
    // bytes on common file systems. The loop stops while there is still room for the file name.
    while (folder.size() + 1 + 100 < 251 - 4) {
        folder += "/" + std::string(100, 'd');
        fs::create_directory(folder);
    }
    // The name fills what is left after the slash and ".dat": from a temporary path of 30 bytes
    // the folder grows to 232, leaving 14 characters, and 232 + 1 + 14 + 4 = 251.
    const std::string dataPath = folder + "/" + std::string(251 - 4 - folder.size() - 1, 'x') + ".dat";
    ASSERT_EQ(dataPath.size(), 251U);
    const TCliResult result = runCli(dir, "-q --typed -d " + quoted(dataPath) + " m.dbf");
    // The conversion itself succeeds. The data path of 251 bytes is within the limit, so the only
    // message is about the memo data file.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "m.dbf: the memo data file's path takes 256 bytes, more than the 255 Firebird takes for an external "
              "file: the typed script will not load\n");
}

}  // namespace
}  // namespace dbf2ext
