/*
 * Runs the console program as a user would and compares its exit status, its streams and the files
 * it leaves with what is expected. A test writes tables built in memory into its own TTempDir,
 * calls runCli with a command line relative to that folder and reads the outputs back, so tests
 * share only constant tables. Status 0 means done, 1 a source refused, 2 a source that is missing
 * and 64 a command line not accepted; with several sources the highest status wins. Later runs
 * within a test may overwrite or reuse the files of earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "cli_runner.h"
#include "cli_table.h"
#include "dbf_image.h"
#include "folder_state.h"
#include "temp_dir.h"

namespace {

using dbf2ext::test::kTable;
using dbf2ext::test::quoted;
using dbf2ext::test::runCli;
using dbf2ext::test::TCliResult;
using dbf2ext::test::TDbfImage;
using dbf2ext::test::TTempDir;

// Output names are cut at the first dot of the source's name: my.table.dbf gives my.dat and
// my.sql, not my.table.dat. The data file is the record area byte for byte, since no recoding is
// asked for.
TEST(Cli, ConvertsToTheDerivedPaths)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("my.table.dbf"), kTable.bytes());
    const TCliResult result = runCli(dir, "my.table.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "my.table.dbf: Прцесс завершен.\n");
    EXPECT_EQ(result.err, "") << "no progress display when stderr is not a terminal";
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.dat")), kTable.records());
    // The script declares one column more than the table has fields: isDelete takes the mark byte
    // in front of a record, without which NAME and QTY would be read one byte too early. QTY is
    // numeric but becomes char(4), the four characters as stored. Lines end in CRLF.
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.sql")),
              "Create table et external file '" + dir.file("my.dat")
                  + "' (\r\n       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(6) character set NONE,\r\n       QTY char(4) character set NONE);\r\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("my.table.dbf")), kTable.bytes()) << "the source never changes";
}

TEST(Cli, ADerivedDataPathIsAbsoluteAndARelativeOneGivenIsKeptWithAWarning)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    dbf2ext::test::writeFile(dir.file("sub/t.dbf"), kTable.bytes());
    // The leading ./ shows that the derived path is not just the source's spelling with another
    // extension: the script holds the folder's full path followed by sub/t.dat, with the dot
    // segment gone.
    const TCliResult derived = runCli(dir, "-q ./sub/t.dbf");
    EXPECT_EQ(derived.status, 0) << derived.err;
    EXPECT_EQ(derived.err, "");
    EXPECT_TRUE(dbf2ext::test::readFile(dir.file("sub/t.sql"))
                    .starts_with("Create table et external file '" + dir.file("sub/t.dat") + "' ("))
        << dbf2ext::test::readFile(dir.file("sub/t.sql"));

    // A path given with -d goes into the script as spelled, and the warning comes even with -q.
    // The data file itself is still written relative to the folder the program runs in.
    const TCliResult given = runCli(dir, "-q -d sub/x.dat -s x.sql sub/t.dbf");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(given.err,
              "sub/t.dbf: the data file's path sub/x.dat is relative: a Firebird server resolves it "
              "against its own folder, not the script's\n");
    EXPECT_TRUE(dbf2ext::test::readFile(dir.file("x.sql")).starts_with("Create table et external file 'sub/x.dat' ("));
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("sub/x.dat")), kTable.records());
}

// The mode is taken by name in either letter case or by number, here 1 for ansi-oem. The three
// runs write to the same two files, so a later pass replaces the outputs of the one before.
TEST(Cli, OptionsSetModeBlockSizeAndPaths)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dbf"), kTable.bytes());
    for (const char* mode : {"ansi-oem", "1", "ANSI-OEM"}) {
        const TCliResult result = runCli(
            dir, std::string("-q -m ") + mode + " -n 1 -d out.bin --script " + quoted(dir.file("out.ddl")) + " t.dbf");
        // Stderr is printed when this fails but is not compared: the relative out.bin earns the
        // warning about relative data paths.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "") << "-q suppresses the completion line";
        // The mark byte and the six bytes of NAME make up the seven compared. The name is C8 E2 E0
        // ED in code page 1251 and 88 A2 A0 AD in 866; the blanks that fill the field stay blanks.
        EXPECT_EQ(dbf2ext::test::readFile(dir.file("out.bin")).substr(0, 7), " \x88\xA2\xA0\xAD  ") << mode;
        EXPECT_NE(dbf2ext::test::readFile(dir.file("out.ddl")).find("'out.bin'"), std::string::npos);
    }
    // A name given with -d replaces the derived one; no second data file appears beside the
    // source.
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.dat")));
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dbf")), kTable.bytes()) << "the source never changes";
}

// Runs the console program on a.dbf and b.dbf with each argument list and expects a usage error: status 64, a
// message, and nothing written beside the sources.
void expectUsageErrors(std::initializer_list<const char*> argumentLists)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("b.dbf"), kTable.bytes());
    for (const char* arguments : argumentLists) {
        const TCliResult result = runCli(dir, arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_FALSE(result.err.empty()) << arguments;
    }
    // The folder is looked at once, after the last argument list, so a stray file fails the test
    // without telling which list made it. The two .txt files belong to the expected set because
    // the program's streams are captured in the same folder.
    std::set<std::string> written;
    for (const auto& [name, content] : dbf2ext::test::folderState(dir.path())) written.insert(name);
    EXPECT_EQ(written, (std::set<std::string>{"a.dbf", "b.dbf", "stderr.txt", "stdout.txt"}));
}

TEST(Cli, UsageErrorsExitWith64)
{
    // The block size is tried just outside both ends of its range, at 0 and at 99999999 + 1. The
    // last two lists name one output for two sources, where the second conversion would overwrite
    // the first.
    expectUsageErrors({"--bogus a.dbf", "-n 0 a.dbf", "-n 100000000 a.dbf", "-n ten a.dbf", "-m latin a.dbf", "",
                       "-d x.dat a.dbf b.dbf", "-s x.sql a.dbf b.dbf"});
}

// No a.dbf is written here: these mistakes are found before the source is opened, so the missing
// table does not turn the 64 into a 2. An option is reported by its long name even when given by
// its short one, as -n 0 shows.
TEST(Cli, UsageErrorsAreSaidInTheProgramsOwnWords)
{
    TTempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"--mode oem a.dbf", "--mode: takes none, ansi-oem or oem-ansi (or 0, 1, 2), not oem"},
        {"", "no SOURCE given: name the xBase tables to convert"},
        {"--bogus a.dbf", "not an option or argument of this program: --bogus"},
        {"a.dbf -d", "--data needs a value"},
        {"-n 0 a.dbf", "--records-per-block: takes a number from 1 to 99999999, not 0"},
        {"-n 100000000 a.dbf", "--records-per-block: takes a number from 1 to 99999999, not 100000000"},
        {"-n 5 -n 6 a.dbf", "--records-per-block is given more than once"},
        {"--typed --typed-script t.sql a.dbf",
         "--typed and --typed-script cannot go together: --typed puts the typed script beside each script, "
         "--typed-script names it"},
        {"--typed --dialect 2 a.dbf", "--dialect: takes 1 or 3, not 2"},
        {"--names legalize a.dbf", "--names: takes legal, quote or keep, not legalize"},
        {"--typed --memo none.dbt a.dbf", "--memo: no such file: none.dbt"},
    };
    for (const auto& [arguments, text] : cases) {
        const TCliResult result = runCli(dir, arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        // The whole of stderr is compared, so the message must be a single line followed by the
        // pointer to --help, with no warning or second complaint around it.
        EXPECT_EQ(result.err, "dbf2ext-cli: " + text + "\ndbf2ext-cli --help lists the options.\n") << arguments;
    }
}

#ifdef DBF2EXT_LOAD
// Compiled only where DBF2EXT_LOAD is defined. The folder holds neither a.dbf nor x.fdb, and still
// the answer is 64 and speaks of the option: its value is checked first.
TEST(Cli, LoadOptionsAreRefusedInTheProgramsOwnWords)
{
    TTempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"--load x.fdb --if-exists keep a.dbf", "--if-exists: takes fail, replace or append, not keep"},
        {"--load h:x.fdb --password-file none.txt a.dbf", "--password-file: no such file: none.txt"},
        {"--load h:x.fdb --external-dir none a.dbf", "--external-dir: no such folder: none"},
    };
    for (const auto& [arguments, text] : cases) {
        const TCliResult result = runCli(dir, arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_EQ(result.err, "dbf2ext-cli: " + text + "\ndbf2ext-cli --help lists the options.\n") << arguments;
    }
}
#endif

// Options that only shape the typed script are refused when no typed script is asked for, rather
// than ignored. Among the names for the typed table, 1st begins with a digit, order is a reserved
// word, ET is the external table's default name et in another letter case, 'a b' holds a blank,
// and the longest has 26 + 6 = 32 characters.
TEST(Cli, TypedScriptOptionsThatCannotWorkExitWith64)
{
    expectUsageErrors(
        {"--typed-script t.sql a.dbf b.dbf", "--typed-script t.sql --typed a.dbf", "--typed-table people a.dbf",
         "--keep-deleted a.dbf", "--dialect 1 a.dbf", "--dialect 3 a.dbf", "--typed --dialect 2 a.dbf",
         "--typed --dialect x a.dbf", "--typed --names quote --dialect 1 a.dbf", "--typed --typed-table 1st a.dbf",
         "--typed --typed-table order a.dbf", "--typed --typed-table ET a.dbf", "--typed --typed-table 'a b' a.dbf",
         "--typed --typed-table Abcdefghijklmnopqrstuvwxyz123456 a.dbf", "--memo b.dbf a.dbf"});
}

// Options for outputs that --info does not write are refused rather than ignored, so a command
// line that mixes the two modes gets a clear answer.
TEST(Cli, InfoRefusesTheOptionsItDoesNotUse)
{
    expectUsageErrors({"--info --typed a.dbf", "--info --typed-script t.sql a.dbf", "--info --typed-table p a.dbf",
                       "--info --keep-deleted a.dbf", "--info --dialect 1 a.dbf", "--info -d x.dat a.dbf",
                       "--info -s x.sql a.dbf", "--info -n 5 a.dbf", "--info -q a.dbf"});
    // What it does use: the recoding, the script's names and character sets, the memo file.
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    // The table is named as its own memo file: --memo wants a file that exists, and as this table
    // has no memo field, its content does not matter. NAME and QTY are legal column names, so
    // --names keep accepts them.
    const TCliResult used = runCli(dir, "--info -m ansi-oem -t people --names keep --charset none --memo a.dbf a.dbf");
    EXPECT_EQ(used.status, 0) << used.err;
    EXPECT_NE(used.out.find("  table                people\n"), std::string::npos) << used.out;
}

TEST(Cli, TheDialectAnswersAlikeWithoutATypedScriptAndRefusesDelimitedNamesInDialect1)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("a.dbf"), kTable.bytes());
    // Without a typed script the dialect's value plays no part: 1 and 3 must give the same
    // refusal, word for word.
    const TCliResult one = runCli(dir, "--dialect 1 a.dbf");
    const TCliResult three = runCli(dir, "--dialect 3 a.dbf");
    EXPECT_EQ(one.status, 64);
    EXPECT_EQ(three.status, 64);
    EXPECT_EQ(one.err, three.err);
    EXPECT_NE(three.err.find("--dialect and --memo need --typed-script or --typed"), std::string::npos) << three.err;

    // In dialect 1 double quotes enclose strings, not names, so these two options exclude each
    // other. From here to the end of the test, quoted is this result and hides the quoting helper
    // of the same name.
    const TCliResult quoted = runCli(dir, "--typed --names quote --dialect 1 a.dbf");
    EXPECT_EQ(quoted.status, 64);
    EXPECT_NE(quoted.err.find("--names quote writes delimited identifiers, which dialect 1 does not have"),
              std::string::npos)
        << quoted.err;
    const TCliResult quotedIn3 = runCli(dir, "-q --typed --names quote --dialect 3 a.dbf");
    EXPECT_EQ(quotedIn3.status, 0) << quotedIn3.err;
    EXPECT_NE(dbf2ext::test::readFile(dir.file("a.typed.sql")).find("\"NAME\" varchar(6)"), std::string::npos);
}

// The four characters of QTY hold at most 9999, within a smallint's 32767, so it becomes smallint,
// while the text field becomes a varchar of its own length. The line with the counts comes before
// the completion line.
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
    // isDelete holds '*' for a deleted record, as for Petr in kTable, and this condition keeps
    // such rows out of the typed table.
    EXPECT_NE(typed.find("where isDelete <> '*';"), std::string::npos);

    // This run overwrites t.sql. With --keep-deleted the condition goes away, and a last column,
    // is_deleted, is there to tell the deleted rows from the others. Dialect 1 is accepted because
    // the names are not quoted.
    const TCliResult options =
        runCli(dir, "-q --typed-script t.sql --typed-table people --keep-deleted --dialect 1 a.dbf");
    EXPECT_EQ(options.status, 0) << options.err;
    EXPECT_EQ(options.out, "") << "-q suppresses the counts too";
    const std::string kept = dbf2ext::test::readFile(dir.file("t.sql"));
    EXPECT_TRUE(kept.starts_with("Create table people (\r\n")) << kept;
    EXPECT_NE(kept.find("is_deleted smallint);"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("where"), std::string::npos) << kept;
}

// The typed script's name is made from the script's name, not from the source's: y.z.dbf gives
// y.sql and so y.typed.sql. Since each source gets its own file, --typed works with several
// sources where --typed-script does not.
TEST(Cli, TypedWritesBesideEachScript)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("x.dbf"), kTable.bytes());
    dbf2ext::test::writeFile(dir.file("y.z.dbf"), kTable.bytes());
    const TCliResult several = runCli(dir, "-q --typed x.dbf y.z.dbf");
    EXPECT_EQ(several.status, 0) << several.err;
    for (const char* path : {"x.sql", "x.typed.sql", "y.sql", "y.typed.sql"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(path))) << path;

    // The typed name follows a script named with -s as well, and the extension is replaced, not
    // kept: load.ddl gives load.typed.sql.
    const TCliResult given = runCli(dir, "-q --typed -s load.ddl --dialect 1 x.dbf");
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(dbf2ext::test::readFile(dir.file("load.typed.sql")).find("QTY smallint"), std::string::npos);
}

// Both options succeed without a SOURCE, though an empty command line is a usage error. The
// example in the help text is checked against a real run, so a change to the naming rule must
// change the help too.
TEST(Cli, HelpAndVersionSucceed)
{
    TTempDir dir;
    const TCliResult help = runCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--records-per-block"), std::string::npos);
    // --typed beside KLIENT.sql writes KLIENT.typed.sql, and --help says so.
    dbf2ext::test::writeFile(dir.file("KLIENT.DBF"), kTable.bytes());
    ASSERT_EQ(runCli(dir, "-q --typed KLIENT.DBF").status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("KLIENT.typed.sql")));
    EXPECT_NE(help.out.find("KLIENT.sql gives KLIENT.typed.sql"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("<stem>"), std::string::npos) << help.out;
    const TCliResult version = runCli(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(version.out.empty());
}

TEST(Cli, GoesOnAfterAFailureAndExitsWithTheHighestStatus)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("good.dbf"), kTable.bytes());
    // Version byte 4 is one the program refuses. It is set on a copy, so that kTable keeps its own
    // version for the other tests.
    dbf2ext::test::writeFile(dir.file("v4.dbf"), TDbfImage(kTable).version(4).bytes());
    dbf2ext::test::writeFile(dir.file("good2.dbf"), kTable.bytes());

    // The refused table comes first: the success after it must neither be skipped nor bring the
    // status back to 0.
    const TCliResult refused = runCli(dir, "v4.dbf good.dbf");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "v4.dbf: Этот dbf формат не поддерживается\n");
    EXPECT_EQ(refused.out, "good.dbf: Прцесс завершен.\n");

    // The missing file's 2 comes before the 1 of v4.dbf, which tells the highest status from the
    // last one: keeping the last failure's status would give 1 here. Messages follow the order of
    // the sources.
    const TCliResult failed = runCli(dir, "good.dbf missing.dbf v4.dbf good2.dbf");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "missing.dbf: File not found\nv4.dbf: Этот dbf формат не поддерживается\n");
    EXPECT_EQ(failed.out, "good.dbf: Прцесс завершен.\ngood2.dbf: Прцесс завершен.\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("good2.dat")), kTable.records());
    for (const char* source : {"good.dbf", "good2.dbf"})
        EXPECT_EQ(dbf2ext::test::readFile(dir.file(source)), kTable.bytes()) << source;
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("v4.dbf")), TDbfImage(kTable).version(4).bytes());
}

// The data path derived from t.dat is t.dat itself. The refusal has to come before the output is
// opened, because opening it for writing would empty the table; the final comparison of bytes
// checks that.
TEST(Cli, RefusesToOverwriteItsSource)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dat"), kTable.bytes());
    const TCliResult result = runCli(dir, "t.dat");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "t.dat: Выходной файл совпадает с исходным dbf файлом\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dat")), kTable.bytes());
}

// Every field but the first has its own difficulty: date is a reserved word, GAP takes no bytes,
// and the last name is Город in code page 866, which language driver 0x26 declares. A record takes
// 1 + 4 + 8 + 0 + 6 = 19 bytes.
const TDbfImage kAwkwardNames =
    TDbfImage({{"NAME", 'C', 4}, {"date", 'D', 8}, {"GAP", 'C', 0}, {"\x83\xAE\xE0\xAE\xA4", 'C', 6}})
        .languageDriver(0x26)
        .record({"Ivan", "19800517", "", "\x8C\xAE\xE1\xAA\xA2\xA0"});

TEST(Cli, TellsWhichFieldsWereRenamedOrLeftOut)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dbf"), kAwkwardNames.bytes());
    const TCliResult result = runCli(dir, "t.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    // Renames are told first and omissions after them, so field 4 comes before field 3. The
    // Cyrillic name is shown in UTF-8 and becomes a column name in Latin letters.
    EXPECT_EQ(result.err,
              "t.dbf: field 2 \"date\" becomes column date_\n"
              "t.dbf: field 4 \"Город\" becomes column Gorod\n"
              "t.dbf: field 3 \"GAP\" has length 0 and is left out of the script\n");
    // Text fields take DOS866 from the header's language driver, while the mark byte and the date
    // get NONE. GAP can be left out without moving Gorod: with no bytes of its own, it does not
    // change where the next column starts, and the data file stays an exact copy.
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.sql")),
              "Create table et external file '" + dir.file("t.dat")
                  + "' (\r\n       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(4) character set DOS866,\r\n       date_ char(8) character set NONE,\r\n"
                    "       Gorod char(6) character set DOS866);\r\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dat")), kAwkwardNames.records());

    const TCliResult quiet = runCli(dir, "-q t.dbf");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "t.dbf: field 3 \"GAP\" has length 0 and is left out of the script\n")
        << "-q leaves out the renames, not the warnings";
}

TEST(Cli, ScriptOptionsSetTableNamesAndCharacterSets)
{
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dbf"), kAwkwardNames.bytes());
    struct TCase {
        const char* arguments;
        std::string expected;
    };
    const std::string head = "Create table people external file '" + dir.file("t.dat") + "' (\r\n";
    // In the second case --charset none wins over the WIN1251 that -m oem-ansi brings by itself,
    // as the k.dbf run below shows. In the third, Koi8R is written as KOI8R, and --names quote
    // keeps date and Город as spelled; isDelete is not a field of the table and stays unquoted.
    const TCase cases[] = {
        {"-t people --charset omit",
         head
             + "       isDelete    char(1),\r\n       NAME char(4),\r\n"
               "       date_ char(8),\r\n       Gorod char(6));\r\n"},
        {"--table people --charset none -m oem-ansi",
         head
             + "       isDelete    char(1) character set NONE,\r\n       NAME char(4) character set NONE,\r\n"
               "       date_ char(8) character set NONE,\r\n       Gorod char(6) character set NONE);\r\n"},
        {"-t people --charset Koi8R --names quote",
         head
             + "       isDelete    char(1) character set NONE,\r\n       \"NAME\" char(4) character set KOI8R,\r\n"
               "       \"date\" char(8) character set NONE,\r\n       \"Город\" char(6) character set KOI8R);\r\n"}};
    for (const auto& c : cases) {
        const TCliResult result = runCli(dir, std::string("-q ") + c.arguments + " t.dbf");
        EXPECT_EQ(result.status, 0) << c.arguments << result.err;
        EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.sql")), c.expected) << c.arguments;
    }

    // --names keep refuses a table when a name would have to change: marker-col has a hyphen, and
    // t.dbf has a reserved word and a Cyrillic name. The refusal leaves no script behind.
    dbf2ext::test::writeFile(dir.file("h.dbf"), TDbfImage({{"marker-col", 'C', 1}}).record({"x"}).bytes());
    for (const char* source : {"h.dbf", "t.dbf"}) {
        const TCliResult refused = runCli(dir, std::string("-s refused.sql --names keep ") + source);
        EXPECT_EQ(refused.status, 1) << source;
        EXPECT_EQ(refused.err, std::string(source) + ": Недопустимое имя поля в dbf файле\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("refused.sql")));
    }
    // Mixed letter case, a digit and an underscore need no change, so keep accepts both names and
    // reports nothing. The header names no code page here; the recoding decides the character set,
    // since text is in code page 1251 after oem-ansi.
    dbf2ext::test::writeFile(dir.file("k.dbf"), TDbfImage({{"Name", 'C', 2}, {"QTY_1", 'N', 3}}).record({"x"}).bytes());
    const TCliResult kept = runCli(dir, "--names keep -m oem-ansi k.dbf");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("k.sql")),
              "Create table et external file '" + dir.file("k.dat")
                  + "' (\r\n       isDelete    char(1) character set NONE,\r\n"
                    "       Name char(2) character set WIN1251,\r\n       QTY_1 char(3) character set NONE);\r\n");
    // The table refused above converts under the default naming, which turns the hyphen into an
    // underscore and says so.
    const TCliResult legal = runCli(dir, "h.dbf");
    EXPECT_EQ(legal.status, 0);
    EXPECT_EQ(legal.err, "h.dbf: field 1 \"marker-col\" becomes column marker_col\n");
}

// The escaped quotes are for the shell: they pass a name with a blank, or an empty value, as one
// argument. The long table name has 3 * 10 + 2 = 32 characters, and date is a reserved word,
// refused here although a field of that name is merely renamed.
TEST(Cli, ScriptOptionsThatAreNotUnderstoodExitWith64)
{
    expectUsageErrors({"-t date a.dbf", "-t 1x a.dbf", "--table \"a b\" a.dbf", "-t \"\" a.dbf",
                       "-t ABCDEFGHIJABCDEFGHIJABCDEFGHIJAB a.dbf", "--charset utf8 a.dbf", "--charset win_1251 a.dbf",
                       "--charset \"\" a.dbf", "--names legalize a.dbf"});
}

// With two sources on the command line the table is called t after its file, while --info on a
// single t.dbf, in a later test, shows et. The refused v4.dbf accounts for the status of 1, and
// the description of the other source is printed in full.
TEST(Cli, InfoDescribesSourcesAndConvertsNothing)
{
    TTempDir dir;
    std::string broken = kAwkwardNames.bytes();
    broken[4] = 9;  // the header declares 9 records
    dbf2ext::test::writeFile(dir.file("t.dbf"), broken);
    dbf2ext::test::writeFile(dir.file("v4.dbf"), TDbfImage({}).version(4).bytes());
    const TCliResult result = runCli(dir, "--info t.dbf v4.dbf");
    EXPECT_EQ(result.status, 1);
    // The header takes 32 + 4 * 32 + 1 = 161 bytes. The row is the record's 19 bytes plus null
    // flags, one bit for each of the four columns rounded up to 4 bytes, which makes 23. GAP and
    // Город share offset 13 because GAP is empty. The closing blank line is there because another
    // source follows, even though that one prints nothing on stdout.
    EXPECT_EQ(result.out,
              "t.dbf\n"
              "  version              0x03 (dBASE III)\n"
              "  header length        161 (records start at 161)\n"
              "  record length        19 (the fields take 1 + 18 = 19)\n"
              "  records              9 in the header, 1 in the data area\n"
              "  language driver      0x26 (code page 866)\n"
              "  code page            866, from the header\n"
              "  table                t\n"
              "  #  field  type  length  offset  column      character set\n"
              "  1  NAME   C          4       1  NAME        DOS866\n"
              "  2  date   D          8       5  date_       NONE\n"
              "  3  GAP    C          0      13  (left out)\n"
              "  4  Город  C          6      13  Gorod       DOS866\n"
              "  row in Firebird      23 bytes with its null flags (at most 65535)\n"
              "\n");
    EXPECT_EQ(result.err, "v4.dbf: Этот dbf формат не поддерживается\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.sql")));
}

TEST(Cli, InfoNamesTheKindOfTableAndTheFlagsOfItsFields)
{
    TTempDir dir;
    // The flags are 0x02 for nullable, 0x04 for binary, and 0x05 for system and binary together
    // (0x01 + 0x04). The padding stands between the field list and the records, so they start at
    // 32 + 4 * 32 + 1 + 263 = 424.
    dbf2ext::test::writeFile(
        dir.file("v.dbf"),
        TDbfImage(
            {{"NAME", 'C', 4, 0, 0x02}, {"RAW", 'C', 2, 0, 0x04}, {"QTY", 'I', 4}, {"_NullFlags", '0', 1, 0, 0x05}})
            .version(0x30)
            .languageDriver(0xC9)
            .padding(std::string(263, '\0'))
            .bytes());
    // A text field longer than 255 bytes keeps the high byte of its length where other fields keep
    // their decimals: 0x2C + 1 * 256 = 300. For the N field the same 1 adds nothing to the length,
    // so a record takes 1 + 300 + 3 = 304 bytes, the length set in the header.
    dbf2ext::test::writeFile(dir.file("c.dbf"),
                             TDbfImage({{"NOTE", 'C', 0x2C, 1}, {"QTY", 'N', 3, 1}}).recordLength(304).bytes());
    const TCliResult result = runCli(dir, "--info v.dbf c.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    // _NullFlags becomes F_NullFlags because an unquoted Firebird name has to begin with a letter.
    // RAW is of type C but gets OCTETS, since its binary flag means that its bytes are not text in
    // a code page. The flags heading appears for v.dbf and not for c.dbf, whose fields have none.
    EXPECT_EQ(result.out,
              "v.dbf\n"
              "  version              0x30 (Visual FoxPro)\n"
              "  header length        424 (records start at 424)\n"
              "  record length        12 (the fields take 1 + 11 = 12)\n"
              "  records              0 in the header, 0 in the data area\n"
              "  language driver      0xC9 (code page 1251)\n"
              "  code page            1251, from the header\n"
              "  table                v\n"
              "  #  field       type  length  offset  column       character set  flags\n"
              "  1  NAME        C          4       1  NAME         WIN1251        nullable\n"
              "  2  RAW         C          2       5  RAW          OCTETS         binary\n"
              "  3  QTY         I          4       7  QTY          OCTETS\n"
              "  4  _NullFlags  0          1      11  F_NullFlags  OCTETS         system, binary\n"
              "  row in Firebird      16 bytes with its null flags (at most 65535)\n"
              "\n"
              "c.dbf\n"
              "  version              0x03 (dBASE III)\n"
              "  header length        97 (records start at 97)\n"
              "  record length        304 (the fields take 1 + 303 = 304)\n"
              "  records              0 in the header, 0 in the data area\n"
              "  language driver      0x00 (no code page known here)\n"
              "  code page            not guessed: the table holds no text to read\n"
              "  table                c\n"
              "  #  field  type  length  offset  column  character set\n"
              "  1  NOTE   C        300       1  NOTE    NONE\n"
              "  2  QTY    N          3     301  QTY     NONE\n"
              "  row in Firebird      308 bytes with its null flags (at most 65535)\n");
}

TEST(Cli, InfoSaysWhatTheMemoFileBesideTheTableHolds)
{
    TTempDir dir;
    // Olga's block 7 and Anna's 1x, which is not a number, are the two memos that cannot be read.
    // Petr's empty field means that there is no memo, so it counts neither as read nor as
    // unreadable.
    const auto table = TDbfImage({{"NAME", 'C', 4}, {"NOTE", 'M', 10}})
                           .version(0x83)
                           .record({"Ivan", "         1"})
                           .record({"Olga", "         7"})
                           .record({"Petr", ""})
                           .record({"Anna", "1x"});
    dbf2ext::test::writeFile(dir.file("t.dbf"), table.bytes());
    dbf2ext::test::writeFile(dir.file("n.dbf"), table.bytes());
    // Block 1 holds a text ended by two markers; block 7 lies past the end of the file.
    std::string memo(512, '\0');
    // The first byte of a dBASE III memo header is the low byte of the next free block's number:
    // 2, as block 1 is in use. Block 1 begins right after these 512 bytes.
    memo[0] = 2;
    // The upper-case name beside t.dbf shows that the search ignores letter case. n.dbf holds the
    // same records but gets no memo file; neither that nor an unreadable memo makes --info fail.
    dbf2ext::test::writeFile(dir.file("T.DBT"), memo + "Hello\x1A\x1A");
    const TCliResult result = runCli(dir, "--info t.dbf n.dbf");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("t.dbf\n  version              0x83 (dBASE III with memo)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("  memo file            T.DBT (dBASE III, blocks of 512 bytes): 1 memos of 5 bytes in "
                              "all, 2 that cannot be read\n\nn.dbf\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(result.out.ends_with("  memo file            not found (n.dbt or .fpt beside the table, in any letter "
                                     "case)\n"))
        << result.out;
}

TEST(Cli, DeclaresTheBytesAfterTheFieldsAndRefusesRecordsShorterThanThem)
{
    // Records of 9 bytes, two of them after the fields, as some writers pad them.
    const std::string area = std::string(" Ivan12\0\0", 9) + std::string("*Olga 7\0\0", 9);
    TTempDir dir;
    // The strings above are built with explicit lengths because their padding is NUL bytes, at
    // which a plain literal would end. The header's count stays at 0, and the 2 records reported
    // come from the size of the data area, 18 / 9.
    dbf2ext::test::writeFile(dir.file("t.dbf"),
                             TDbfImage({{"NAME", 'C', 4}, {"QTY", 'N', 2}}).recordLength(9).rawData(area).bytes());
    const TCliResult info = runCli(dir, "--info t.dbf");
    EXPECT_EQ(info.status, 0) << info.err;
    // The 8 bytes of text are the two values of NAME, the deleted record's included; QTY is not
    // text and does not count. The row takes the record's 9 bytes plus 4 of null flags, 13 in all.
    EXPECT_EQ(info.out,
              "t.dbf\n"
              "  version              0x03 (dBASE III)\n"
              "  header length        97 (records start at 97)\n"
              "  record length        9 (the fields take 1 + 6 = 7; a filler declares the other 2)\n"
              "  records              0 in the header, 2 in the data area\n"
              "  language driver      0x00 (no code page known here)\n"
              "  code page            not guessed: nothing to decide, the 8 bytes of text read are ASCII\n"
              "  table                et\n"
              "  #  field     type  length  offset  column  character set\n"
              "  1  NAME      C          4       1  NAME    NONE\n"
              "  2  QTY       N          2       5  QTY     NONE\n"
              "     (filler)             2       7  filler  OCTETS\n"
              "  row in Firebird      13 bytes with its null flags (at most 65535)\n");

    const TCliResult converted = runCli(dir, "-q t.dbf");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err,
              "t.dbf: a record holds 2 bytes after its fields: column filler declares them as they are\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dat")), area);
    // Without the filler column Firebird would take a row for 7 bytes where 9 are stored, and from
    // the second record on it would read the fields from the wrong places.
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.sql")),
              "Create table et external file '" + dir.file("t.dat")
                  + "' (\r\n       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(4) character set NONE,\r\n       QTY char(2) character set NONE,\r\n"
                    "       filler char(2) character set OCTETS);\r\n");

    // A length of 6 is too short for the fields' 7, and the 18 bytes are not a multiple of 7
    // either (two records and 4 bytes over). So the fields' length cannot take the header's place,
    // as it does in the next test.
    dbf2ext::test::writeFile(dir.file("s.dbf"),
                             TDbfImage({{"NAME", 'C', 4}, {"QTY", 'N', 2}}).recordLength(6).rawData(area).bytes());
    const TCliResult refused = runCli(dir, "s.dbf");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "s.dbf: Длина записи в заголовке dbf файла меньше суммы длин его полей\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.sql")));
    // --info still prints what it can: it counts 18 / 6 = 3 records by the header's length and
    // puts the reason for the refusal where the list of columns would stand. The status is 1 all
    // the same.
    const TCliResult described = runCli(dir, "--info s.dbf");
    EXPECT_EQ(described.status, 1);
    EXPECT_NE(described.out.find("  record length        6 (the fields take 1 + 6 = 7, which differs)\n"
                                 "  records              0 in the header, 3 in the data area\n"),
              std::string::npos)
        << described.out;
    EXPECT_NE(described.out.find("  columns              Длина записи"), std::string::npos) << described.out;
}

TEST(Cli, ARecordLengthOneShortOfWholeRecordsIsReadAsTheFieldsSayAndSaidSo)
{
    // These 14 bytes are exactly two records of 7 and not a whole number of records of 6, which
    // decides for the fields against the header.
    const std::string area = " Ivan12*Olga 7";
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("t.dbf"),
                             TDbfImage({{"NAME", 'C', 4}, {"QTY", 'N', 2}}).recordLength(6).rawData(area).bytes());
    const std::string note = "t.dbf: the header's record length 6 is shorter than the fields' 1 + 6 = 7, but the data "
                             "area holds whole records of 7 bytes: they are read as the fields say\n";
    const TCliResult info = runCli(dir, "--info t.dbf");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  record length        6 (the fields take 1 + 6 = 7; the data area holds whole records "
                            "of them, which are read so)\n"
                            "  records              0 in the header, 2 in the data area\n"),
              std::string::npos)
        << info.out;
    // The note counts as a warning, so -q does not silence it. The header's wrong length affects
    // only how the records are split: the data file is still a plain copy of the area.
    const TCliResult converted = runCli(dir, "-q t.dbf");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, note);
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("t.dat")), area);
}

TEST(Cli, MemoFieldsBecomeBlobsOrAreLeftOutWhereNoMemoDataFileCanBeWritten)
{
    const auto image = TDbfImage({{"NAME", 'C', 10}, {"NOTE", 'M', 10}, {"QTY", 'N', 4}})
                           .version(0x83)
                           .record({"a", "         1", "12"});
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("m.dbf"), image.bytes());

    // No memo file beside the table: the memo column is there, and NULL, and the console says why.
    const TCliResult typed = runCli(dir, "-q --typed-script m.typed.sql m.dbf");
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err,
              "m.dbf: the memo file m.dbt or m.fpt is not beside the table: the typed table's memo columns are NULL\n");
    const std::string script = dbf2ext::test::readFile(dir.file("m.typed.sql"));
    EXPECT_NE(script.find("NOTE blob sub_type text character set NONE"), std::string::npos) << script;
    // The memo data file takes its name from the data file, m.dat giving m.memo.dat. It is written
    // even with no memo to put in it, because the script declares an external table on it.
    EXPECT_NE(script.find("external file '" + dir.file("m.memo.dat") + "'"), std::string::npos) << script;
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("m.memo.dat")), "");

    // A data file that is a device has nothing beside it: the memo fields are left out.
    const TCliResult device = runCli(dir, "-q -d /dev/null --typed-script n.typed.sql m.dbf");
    EXPECT_EQ(device.status, 0) << device.err;
    // The typed script has a path of its own and is still written, with the other columns and
    // without NOTE. Leaving the field out is a warning, not a failure.
    EXPECT_EQ(device.err, "m.dbf: field 2 \"NOTE\" holds a memo block and is left out of the typed table\n");
    const std::string leftOut = dbf2ext::test::readFile(dir.file("n.typed.sql"));
    EXPECT_EQ(leftOut.find("NOTE"), std::string::npos) << leftOut;
    EXPECT_NE(leftOut.find("QTY smallint"), std::string::npos) << leftOut;

    // The memo data file is an output like the others: it may not be another output or the source.
    const TCliResult same = runCli(dir, "-q -d x.dat -s x.sql --typed-script x.memo.dat m.dbf");
    // With -d x.dat the memo data would go to x.memo.dat, the very name given to the typed script.
    // The clash is found before an output is opened, so x.dat does not appear.
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.err, "m.dbf: Файл типизированного скрипта и файл мемо-данных совпадают\n")
        << "a refusal comes before any warning";
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.dat")));
}

TEST(Cli, WarnsAboutTypedRowsAndDataPathsFirebirdCannotTake)
{
    // 254 fields of C(255): the external row fits, the typed one does not.
    const auto image = TDbfImage(std::vector<dbf2ext::test::TFieldSpec>(254, {"F", 'C', 255})).record({"x"});
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("wide.dbf"), image.bytes());
    const TCliResult typed = runCli(dir, "-q --typed-script wide.typed.sql wide.dbf");
    EXPECT_EQ(typed.status, 0) << typed.err;
    // A varchar(255) takes 2 bytes of length and 255 of text, and the next one starts at an even
    // offset: 254 * 258 - 1 = 65531, and 32 bytes of null flags make 65563. The external row has
    // no such extra: 1 + 254 * 255 + 32 = 64803, which fits, so it earns no warning.
    EXPECT_EQ(typed.err,
              "wide.dbf: a row of the typed table et_data takes 65563 bytes in Firebird, more than the "
              "65535 it can hold: the typed script will not load\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("wide.typed.sql")));

    // A data path of 256 bytes, in folders of 100.
    std::string folder = dir.path().string();
    // Folders are added until the rest of the path fits into one file name of at most 100
    // characters before .dat, as a single name of some 250 could exceed the file system's limit.
    // From a folder of 20 bytes the loop goes to 121 and 222 and stops; the name then gets 252 -
    // 222 - 1 = 29 characters, and 222 + 1 + 29 + 4 = 256.
    while (folder.size() + 1 + 100 < 256 - 4) {
        folder += "/" + std::string(100, 'd');
        std::filesystem::create_directory(folder);
    }
    const std::string longPath = folder + "/" + std::string(256 - 4 - folder.size() - 1, 'x') + ".dat";
    // The path must be one byte over the 255 allowed, the smallest length that earns the warning;
    // if the loop missed it, the checks below would prove nothing.
    ASSERT_EQ(longPath.size(), 256u);
    dbf2ext::test::writeFile(dir.file("t.dbf"), kTable.bytes());
    const TCliResult longResult = runCli(dir, "-q -d " + quoted(longPath) + " t.dbf");
    EXPECT_EQ(longResult.status, 0) << longResult.err;
    EXPECT_EQ(longResult.err,
              "t.dbf: the data file's path takes 256 bytes, more than the 255 Firebird takes for an "
              "external file: the script will not load\n");
    EXPECT_EQ(dbf2ext::test::readFile(longPath), kTable.records());

    // The path is absolute, so the warning about relative paths stays away and stderr holds this
    // one alone. The file is written under the name given, whatever Firebird can do with it.
    const TCliResult cyrillic = runCli(dir, "-q -d " + quoted(dir.file("данные.dat")) + " t.dbf");
    EXPECT_EQ(cyrillic.status, 0) << cyrillic.err;
    EXPECT_EQ(cyrillic.err,
              "t.dbf: the data file's path holds bytes outside ASCII: Firebird opens it only through a "
              "connection whose character set is the name's encoding (UTF8 for a UTF-8 name), elsewhere "
              "it reads another file, and a name in code page 1251 or 866 it cannot open at all\n");
    EXPECT_TRUE(std::filesystem::exists(dir.file("данные.dat")));
}

TEST(Cli, WarnsAboutRowsFirebirdCannotHoldAndStillWritesTheOutputs)
{
    // 256 fields of 255 bytes and one of 219: a record of 65500 bytes, 65536 with Firebird's null flags.
    std::vector<dbf2ext::test::TFieldSpec> fields(256, {"F", 'C', 255});
    fields.push_back({"L", 'C', 219});
    // With isDelete there are 258 columns, whose null flags need 258 bits: 33 bytes, rounded up to
    // 36. That gives 65500 + 36 = 65536, one byte more than a row can hold.
    const auto image = TDbfImage(fields).record({"x"});
    TTempDir dir;
    dbf2ext::test::writeFile(dir.file("wide.dbf"), image.bytes());
    const TCliResult result = runCli(dir, "-q wide.dbf");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "wide.dbf: a row takes 65536 bytes in Firebird with its null flags, more than the 65535 it "
              "can hold: the script will not load\n");
    EXPECT_EQ(dbf2ext::test::readFile(dir.file("wide.dat")), image.records());
    // The last column with its closing parenthesis shows that the script was written to its end in
    // spite of the warning.
    EXPECT_NE(dbf2ext::test::readFile(dir.file("wide.sql")).find("L char(219) character set NONE);"),
              std::string::npos);
}

}  // namespace
