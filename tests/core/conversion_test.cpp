/*
 * Runs whole conversions through runConversion and compares what they leave behind with exact
 * expectations. A dbf image is built in memory and written into a temporary folder; after the
 * conversion the tests read back the data file and the scripts, and look at the messages and
 * progress calls caught by recording sinks. The fixture's run does this for ordinary cases, while
 * tests that need a missing source or a failing output call runConversion themselves. The sinks
 * accumulate, so a test that converts several times clears them wherever it counts their entries.
 * One test outside the fixture works past 2 GiB on a sparse source, with helpers that find a
 * folder with room and read or write at 64-bit offsets.
 */
#include "conversion.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "checked_run.h"
#include "copy/copier.h"
#include "dbf_field.h"
#include "dbf_image.h"
#include "failure_code.h"
#include "fake_sinks.h"
#include "files/binary_file.h"
#include "messages.h"
#include "reference_copy.h"
#include "scripts/script_writer.h"
#include "scripts/typed_script_writer.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// One run on a source written into a fresh folder, with everything it showed and wrote.
class ConversionRun : public ::testing::Test {
protected:
    // Sets the source bytes, block size and mode anew on each call, so a later run without a mode
    // goes back to no recoding. Output paths and script options stay as the test left them. When
    // runConversion throws, the expectations after it are not reached, and the test has to check
    // the progress itself.
    void run(const std::string& sourceBytes, std::int32_t recordsPerBlock = 1000, TRecodeMode mode = TRecodeMode::none)
    {
        test::writeFile(job.sourcePath, sourceBytes);
        job.recordsPerBlock = recordsPerBlock;
        job.mode = mode;
        runConversion(job, progress, messages, scriptOptions);
        // This also covers jobs whose output path names the source: opening that output for
        // writing would already change these bytes.
        EXPECT_EQ(test::readFile(job.sourcePath), sourceBytes) << "the source must never change";
        EXPECT_EQ(progress.position, 0) << "the progress position returns to 0 on every way out";
    }

    bool exists(const std::string& path) const { return std::filesystem::exists(path); }
    std::string data() const { return test::readFile(job.dataPath); }
    std::string script() const { return test::readFile(job.scriptPath); }

    // Expects exactly one error, no completion message, neither output file and a single progress
    // reset. All of these look at accumulated state, so a loop must clear both sinks before each
    // run and must not leave outputs of an earlier successful run in the folder.
    void expectRefusedWith(const std::string& text)
    {
        EXPECT_EQ(messages.errors, std::vector<std::string>{text});
        EXPECT_TRUE(messages.dones.empty());
        EXPECT_FALSE(exists(job.dataPath));
        EXPECT_FALSE(exists(job.scriptPath));
        EXPECT_EQ(progress.resets, 1);
    }

    // Declared before the job, because members are initialized in order and the job takes its
    // paths from this folder. The folder is also destroyed after the members below it.
    test::TTempDir dir;
    TConversionJob job = test::jobIn(dir);
    TScriptOptions scriptOptions;
    test::TRecordingProgress progress;
    test::TRecordingMessages messages;
};

// The shared table: one flag byte and fields of 10, 3, 8 and 1 bytes make records of 23 bytes.
// Names are in code page 1251, so recoding has something to change, and the second record is
// marked deleted to show that such records are kept. Tests that need a variant modify a copy.
const TDbfImage kPeople = TDbfImage({{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"BORN", 'D', 8}, {"OK", 'L', 1}})
                              .record({"\xC8\xE2\xE0\xED", " 42", "19840131", "T"})
                              .record({"\xCF\xB8\xF2\xF0", "  7", "20010704", "F"}, true)
                              .record({"Ann", "100", "19991231", "?"});

TEST_F(ConversionRun, ConvertsAVersion3Table)
{
    run(kPeople.bytes());
    // The output is the data area without its end marker: 69 of the 70 bytes, with the deletion
    // flags and the deleted record still in it.
    EXPECT_EQ(data(), kPeople.records());
    // The declared widths must add up to the record length, here 1 + 10 + 3 + 8 + 1 = 23, since
    // the data file has fixed-width records with nothing between them. The first column takes the
    // deletion flag; numbers and dates stay char because the file holds them as text.
    EXPECT_EQ(script(),
              "Create table et external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(10) character set NONE,\r\n"
                    "       AGE char(3) character set NONE,\r\n"
                    "       BORN char(8) character set NONE,\r\n"
                    "       OK char(1) character set NONE);\r\n");
    EXPECT_EQ(messages.dones, std::vector<std::string>{"Прцесс завершен."});
    EXPECT_TRUE(messages.errors.empty());
    // A block of 1000 records is 23000 bytes, so the 70 bytes make one block.
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{1});
    EXPECT_EQ(progress.steps, 1);
    EXPECT_EQ(progress.resets, 1);
}

TEST_F(ConversionRun, ProgressCountsBlocksOfTheDataArea)
{
    // Three records of 23 bytes and the marker: 70 bytes of data area.
    struct TCase {
        std::int32_t recordsPerBlock;
        std::int64_t blocks;
    };
    // The block count is rounded up. Two records a block give 46 bytes, so 70 bytes need 2 blocks;
    // three give 69, and the marker alone costs a second block; four give 92, and one block is
    // enough.
    for (const auto& c : {TCase{1, 4}, TCase{2, 2}, TCase{3, 2}, TCase{4, 1}, TCase{1000, 1}, TCase{99999999, 1}}) {
        progress = {};
        run(kPeople.bytes(), c.recordsPerBlock);
        EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{c.blocks}) << c.recordsPerBlock;
        EXPECT_EQ(progress.steps, c.blocks) << c.recordsPerBlock;
        // The block size is only a unit of progress here: the bytes written must not depend on it.
        EXPECT_EQ(data(), kPeople.records()) << c.recordsPerBlock;
    }
}

TEST_F(ConversionRun, ExactMultipleOfTheBlockWithoutMarker)
{
    // Now the data area is 69 bytes, exactly three blocks of 23. A count that added one block
    // regardless of the remainder would give 4.
    const auto image = TDbfImage(kPeople).endOfFileMarker(false);
    run(image.bytes(), 1);
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{3});
    EXPECT_EQ(progress.steps, 3);
    EXPECT_EQ(data(), image.records()) << "without a marker the last record keeps its last byte";
}

TEST_F(ConversionRun, RecodesCharacterFieldsInBothDirections)
{
    run(kPeople.bytes(), 2, TRecodeMode::ansiToOem);
    const std::string oem = data();
    // In the first record byte 0 is the flag, bytes 1 to 10 are NAME and bytes 11 to 22 are the
    // other three fields. The padding spaces are the same in both code pages.
    EXPECT_EQ(oem.substr(1, 10), std::string("\x88\xA2\xA0\xAD      "));
    // Offset 23 is the flag of the second record, the deleted one; its NAME starts at 24.
    EXPECT_EQ(oem.substr(23, 1), "*") << "the deletion flag is copied";
    EXPECT_EQ(oem.substr(24, 4), "\x8F\xF1\xE2\xE0");
    EXPECT_EQ(oem.substr(11, 12), kPeople.records().substr(11, 12)) << "other fields are not touched";

    // Feeds the recoded output back as the data area of a new table. The letters used exist in
    // both code pages, so recoding the other way must restore the original bytes exactly.
    const auto oemSource =
        TDbfImage({{"NAME", 'C', 10}, {"AGE", 'N', 3}, {"BORN", 'D', 8}, {"OK", 'L', 1}}).rawData(oem).bytes();
    run(oemSource, 1, TRecodeMode::oemToAnsi);
    EXPECT_EQ(data(), kPeople.records());
}

TEST_F(ConversionRun, EveryXBaseVersionConvertsAndOtherVersionsAreRefused)
{
    // dBASE III and III+, IV, FoxBASE, FoxPro 2 and Visual FoxPro lay out their records alike.
    const std::set<int> readable = {0x02, 0x03, 0x30, 0x31, 0x32, 0x43, 0x63, 0x83, 0x8B, 0xCB, 0xF5, 0xFB};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int version = 0; version < 256; ++version) {
        SCOPED_TRACE(version);
        messages = {};
        progress = {};
        // Outputs of a readable version would otherwise still be there when the next version is
        // refused, and the refusal check demands that neither file exists.
        std::filesystem::remove(job.dataPath);
        std::filesystem::remove(job.scriptPath);
        run(TDbfImage(kPeople).version(static_cast<std::uint8_t>(version)).bytes());
        if (readable.contains(version)) {
            EXPECT_TRUE(messages.errors.empty());
            EXPECT_EQ(data(), kPeople.records());
        } else {
            // Level-7 dBASE tables have descriptors of another size.
            expectRefusedWith(version == 0x04 || version == 0x8C ? "Этот dbf формат не поддерживается"
                                                                 : "Это не dbf файл");
        }
    }
}

TEST_F(ConversionRun, RecodingTouchesOnlyTextAndBinaryColumnsKeepTheirBytes)
{
    // Every byte 0xC0 to 0xC7, which 1251 -> 866 changes: in C and V text, in C flagged binary, an integer,
    // a double, a memo block and the null flags.
    const std::string high = "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7";
    // The last number of a field is its flag byte. NAME has 0x02 and still counts as text, while
    // RAW has 0x04 and counts as binary, so the two C fields must be treated differently. The
    // record takes 1 + 4 + 4 + 4 + 4 + 8 + 4 + 1 = 30 bytes, and 263 bytes of padding separate the
    // terminator from it.
    const auto image = TDbfImage({{"NAME", 'C', 4, 0, 0x02},
                                  {"NICK", 'V', 4},
                                  {"RAW", 'C', 4, 0, 0x04},
                                  {"QTY", 'I', 4},
                                  {"RATE", 'B', 8},
                                  {"NOTE", 'M', 4},
                                  {"_NullFlags", '0', 1, 0, 0x05}})
                           .version(0x32)
                           .languageDriver(0xC9)
                           .padding(std::string(263, '\0'))
                           .rawData(" " + high.substr(0, 4) + high.substr(4) + high.substr(0, 4) + high.substr(4) + high
                                    + high.substr(0, 4) + high.substr(0, 1));
    run(image.bytes(), 1000, TRecodeMode::ansiToOem);
    ASSERT_TRUE(messages.errors.empty());
    const std::string oem = "\x80\x81\x82\x83\x84\x85\x86\x87";
    // Only the first eight bytes after the flag, NAME and NICK, are expected in the new code page.
    // The remaining 21 bytes must come out as they went in, or integers, doubles and memo block
    // numbers would change their values.
    EXPECT_EQ(data(),
              " " + oem.substr(0, 4) + oem.substr(4) + high.substr(0, 4) + high.substr(4) + high + high.substr(0, 4)
                  + high.substr(0, 1));
    // The character set describes the bytes after recoding: text from a table with language driver
    // 0xC9 is declared DOS866 here because the job turned it from 1251 into 866. Binary columns
    // become OCTETS, and the leading underscore of _NullFlags gets an F in front.
    EXPECT_EQ(script(),
              "Create table et external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(4) character set DOS866,\r\n"
                    "       NICK char(4) character set DOS866,\r\n"
                    "       RAW char(4) character set OCTETS,\r\n"
                    "       QTY char(4) character set OCTETS,\r\n"
                    "       RATE char(8) character set OCTETS,\r\n"
                    "       NOTE char(4) character set OCTETS,\r\n"
                    "       F_NullFlags char(1) character set OCTETS);\r\n");
}

TEST_F(ConversionRun, BrokenLayoutsAreRefusedWithoutOutput)
{
    const std::string whole = kPeople.bytes();
    // Each cut ends the file at a different stage of reading the header: before the 32-byte prefix
    // is complete, right after it, 7 bytes into the second descriptor, and after all four
    // descriptors at byte 160, where the terminator should stand. In the last case 100 bytes of
    // 'A' fill three descriptors and part of a fourth without any terminator.
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"a lone version byte", "\x03"},
        {"31 bytes", whole.substr(0, 31)},
        {"header only", whole.substr(0, 32)},
        {"cut inside a descriptor", whole.substr(0, 32 + 32 + 7)},
        {"cut before the terminator", whole.substr(0, 32 + 32 * 4)},
        {"no terminator at all", TDbfImage({}).bytes().substr(0, 32) + std::string(100, 'A')}};
    for (const auto& [what, bytes] : cases) {
        messages = {};
        progress = {};
        SCOPED_TRACE(what);
        run(bytes);
        expectRefusedWith("Это не dbf файл");
    }
}

TEST_F(ConversionRun, FieldNamesThatWouldAlterTheScriptAreRefusedWhenKept)
{
    // With this rule a name goes into the script unchanged, so one that could end the column list,
    // open a string or comment, or break the line has to stop the conversion. Empty and blank
    // names are refused too, as they name no column.
    scriptOptions.names = TNameRule::keep;
    for (const char* name : {"A;DROP", "A'B", "A)", "A/*", "", "   ", "A\nB"}) {
        messages = {};
        progress = {};
        run(TDbfImage({{"OK", 'C', 1}, {name, 'C', 2}}).record({"x", "yy"}).bytes());
        SCOPED_TRACE(name);
        expectRefusedWith("Недопустимое имя поля в dbf файле");
    }
}

TEST_F(ConversionRun, FieldNamesThatWouldAlterTheScriptBecomeLegalAndAreReported)
{
    const std::pair<const char*, const char*> cases[] = {{"A;DROP", "A_DROP"}, {"A'B", "A_B"},    {"A)", "A_"},
                                                         {"A/*", "A__"},       {"", "FIELD2"},    {"   ", "FIELD2"},
                                                         {"A\nB", "A_B"},      {"DATE", "DATE_"}, {"ok", "ok_2"}};
    for (const auto& [name, column] : cases) {
        messages = {};
        progress = {};
        const auto image = TDbfImage({{"OK", 'C', 1}, {name, 'C', 2}}).record({"x", "yy"});
        run(image.bytes());
        SCOPED_TRACE(name);
        EXPECT_EQ(messages.dones.size(), 1u);
        EXPECT_EQ(data(), image.records());
        // The search text includes the end of the previous column's line and the closing of the
        // statement, so it matches only if the new name is the whole name of the last column.
        EXPECT_NE(script().find(",\r\n       " + std::string(column) + " char(2) character set NONE);\r\n"),
                  std::string::npos);
        // Only the second field is reported: OK keeps its name and must not appear among the
        // renamings.
        ASSERT_EQ(messages.renamings.size(), 1u);
        EXPECT_TRUE(messages.renamings[0].starts_with("field 2 ")) << messages.renamings[0];
        EXPECT_TRUE(messages.renamings[0].ends_with(" becomes column " + std::string(column))) << messages.renamings[0];
    }
}

TEST_F(ConversionRun, FieldsOfLengthZeroAreLeftOutAndReported)
{
    // GAP takes no bytes in the record, so leaving out its column does not shift B: the record is
    // flag, "xy" and "7", 4 bytes, and the script declares 1 + 2 + 1.
    const auto image = TDbfImage({{"A", 'C', 2}, {"GAP", 'C', 0}, {"B", 'N', 1}}).record({"xy", "", "7"});
    run(image.bytes());
    EXPECT_EQ(data(), image.records());
    EXPECT_EQ(script(),
              "Create table et external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       A char(2) character set NONE,\r\n"
                    "       B char(1) character set NONE);\r\n");
    // The warning gives the field's position in the table, 2, although the script has no column
    // for it.
    EXPECT_EQ(messages.warnings,
              std::vector<std::string>{"field 2 \"GAP\" has length 0 and is left out of the script"});
    EXPECT_TRUE(messages.renamings.empty());
}

TEST_F(ConversionRun, ScriptOptionsNameTheTableAndTheCharacterSets)
{
    // "Time" is a reserved word in mixed case, so the first script has to alter it, and the second
    // can keep it only by quoting.
    const auto image =
        TDbfImage({{"NAME", 'C', 4}, {"Time", 'C', 2}}).languageDriver(0xC9).record({"\xC8\xE2\xE0\xED", "12"});
    run(image.bytes(), 1000, TRecodeMode::ansiToOem);
    // No table name is set yet, so the default name et is used.
    EXPECT_EQ(script(),
              "Create table et external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       NAME char(4) character set DOS866,\r\n"
                    "       Time_ char(2) character set DOS866);\r\n");
    scriptOptions.tableName = "people";
    scriptOptions.names = TNameRule::quote;
    scriptOptions.charset = TCharsetRule::omit;
    // Running without a mode also switches recoding off, which does not show in this script
    // because the character sets are omitted, including the one of isDelete.
    run(image.bytes());
    EXPECT_EQ(script(),
              "Create table people external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1),\r\n"
                    "       \"NAME\" char(4),\r\n"
                    "       \"Time\" char(2));\r\n");
}

TEST_F(ConversionRun, TypedScriptFollowsTheTableScriptsPlanWhenAsked)
{
    // The field "Date" collides with a reserved word, which shows whether the typed script takes
    // over the renamed column or works out a name of its own.
    const auto image = TDbfImage({{"NAME", 'C', 4}, {"Date", 'D', 8}}).languageDriver(0xC9).record({"Ann", "20240229"});
    run(image.bytes());
    EXPECT_TRUE(messages.typedScripts.empty()) << "no typed script unless the job names one";

    job.typedScriptPath = dir.file("typed.sql");
    job.typedScript.dialect = TSqlDialect::one;
    scriptOptions.tableName = "staging";
    run(image.bytes());
    // Dialect 1: a D field becomes timestamp; the column keeps the table script's name Date_, and the
    // language driver 0xC9 gives the varchar the character set WIN1251.
    const std::string typed = test::readFile(dir.file("typed.sql"));
    // The typed table takes the script's table name with _data added, and has no column for the
    // deletion flag.
    EXPECT_TRUE(typed.starts_with("Create table staging_data (\r\n"
                                  "       NAME varchar(4) character set WIN1251,\r\n"
                                  "       Date_ timestamp);\r\n"
                                  "\r\n"
                                  "Insert into staging_data (\r\n"
                                  "       NAME,\r\n"
                                  "       Date_)\r\n"
                                  "select\r\n"))
        << typed;
    // Instead, the flag is used as a filter: rows marked '*' stay in the external table and are
    // not inserted. The statement ends with a Commit.
    EXPECT_TRUE(typed.ends_with("from staging\r\nwhere isDelete <> '*';\r\n\r\nCommit;\r\n")) << typed;
    EXPECT_NE(typed.find("as timestamp)\r\n"), std::string::npos) << "the date is cast to dialect 1's DATE";
    EXPECT_EQ(messages.typedScripts,
              std::vector<std::string>{"typed table staging_data, 2 columns: 1 varchar, 1 timestamp"});
    // The messages are not cleared between the two runs, so both completions are counted here.
    EXPECT_EQ(messages.dones.size(), 2u);
}

TEST_F(ConversionRun, ATypedScriptPathThatNamesAnotherFileIsRefused)
{
    const std::string source = kPeople.bytes();
    test::writeFile(job.sourcePath, source);
    struct TCase {
        std::string typed;
        const char* refusal;
    };
    // Each case sets the typed script against one other file of the job: the source, the data file
    // and the table script. The last one spells the script's path by way of a subfolder, so
    // comparing the paths as text would miss it.
    const TCase cases[] = {{job.sourcePath, "Выходной файл совпадает с исходным dbf файлом"},
                           {job.dataPath, "Файл данных и файл типизированного скрипта совпадают"},
                           {dir.file("sub/../src.sql"), "Файл скрипта и файл типизированного скрипта совпадают"}};
    // The subfolder has to exist, since the system resolves "sub/.." only through a real folder.
    std::filesystem::create_directory(dir.file("sub"));
    for (const auto& c : cases) {
        messages = {};
        progress = {};
        job.typedScriptPath = c.typed;
        run(source);
        EXPECT_EQ(messages.errors, std::vector<std::string>{c.refusal}) << c.typed;
        // The refusal has to come before the first write: neither of the other two outputs may
        // appear, even though only the typed script's path is wrong.
        EXPECT_FALSE(exists(job.dataPath));
        EXPECT_FALSE(exists(job.scriptPath));
        EXPECT_TRUE(messages.typedScripts.empty());
    }
}

TEST_F(ConversionRun, AFailingTypedScriptIsRaisedAfterTheOtherOutputs)
{
    test::writeFile(job.sourcePath, kPeople.bytes());
    // This device can be opened, but every write to it fails for lack of space, so the failure
    // comes while writing and not from checking the path.
    job.typedScriptPath = "/dev/full";
    // Called directly because the exception would leave run before its checks. The completion
    // message must not appear, since one of the requested outputs is missing.
    EXPECT_THROW(runConversion(job, progress, messages), EInOutError);
    EXPECT_TRUE(messages.dones.empty());
    EXPECT_TRUE(messages.typedScripts.empty());
    EXPECT_EQ(progress.position, 0);
}

TEST_F(ConversionRun, OutputsThatNameTheSourceOrEachOtherAreRefused)
{
    const std::string source = kPeople.bytes();
    const std::string link = dir.file("link.dbf");
    test::writeFile(job.sourcePath, source);
    // A hard link is a second name for the same file, with nothing in the path to give it away.
    // Only the identity of the file on disk shows that writing to it would overwrite the source.
    std::filesystem::create_hard_link(job.sourcePath, link);
    std::filesystem::create_directory(dir.file("sub"));
    // Its content shows whether a refused job had already opened its output: opening for writing
    // would normally empty the file.
    test::writeFile(dir.file("existing.sql"), "keep me");

    struct TCase {
        std::string data;
        std::string script;
        const char* refusal;
    };
    // Four cases reach the source by its own path, by the link or through a subfolder, as data
    // file or as script. The last two make the outputs meet: once at a path where no file exists
    // yet, so only the paths can be compared, and once at an existing file spelled in two ways.
    const TCase cases[] = {
        {job.sourcePath, dir.file("a.sql"), "Выходной файл совпадает с исходным dbf файлом"},
        {dir.file("a.dat"), job.sourcePath, "Выходной файл совпадает с исходным dbf файлом"},
        {link, dir.file("a.sql"), "Выходной файл совпадает с исходным dbf файлом"},
        {dir.file("sub/../src.dbf"), dir.file("a.sql"), "Выходной файл совпадает с исходным dbf файлом"},
        {dir.file("a.dat"), dir.file("a.dat"), "Файл данных и файл скрипта совпадают"},
        {dir.file("sub/../existing.sql"), dir.file("existing.sql"), "Файл данных и файл скрипта совпадают"}};
    for (const auto& c : cases) {
        messages = {};
        progress = {};
        job.dataPath = c.data;
        job.scriptPath = c.script;
        run(source);
        EXPECT_EQ(messages.errors, std::vector<std::string>{c.refusal}) << c.data << " " << c.script;
        EXPECT_FALSE(exists(dir.file("a.dat")));
        EXPECT_FALSE(exists(dir.file("a.sql")));
        EXPECT_EQ(test::readFile(dir.file("existing.sql")), "keep me");
    }
}

TEST_F(ConversionRun, TableWithoutRecordsGivesAnEmptyDataFile)
{
    const auto image = TDbfImage({{"A", 'C', 4}});
    run(image.bytes());
    // The area is a single byte, the marker. It counts as a block for the progress but is not
    // written to the data file.
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{1}) << "the marker alone is one block";
    EXPECT_EQ(data(), "");
    EXPECT_EQ(script(),
              "Create table et external file '" + job.dataPath
                  + "' (\r\n"
                    "       isDelete    char(1) character set NONE,\r\n"
                    "       A char(4) character set NONE);\r\n");
    EXPECT_EQ(messages.dones.size(), 1u);
}

TEST_F(ConversionRun, EmptyDataAreaCompletesWithNoBlocks)
{
    // Without the marker the data area has 0 bytes, so the block count is 0 and no step is made.
    // The conversion must still write both files and report completion.
    run(TDbfImage({{"A", 'C', 4}}).endOfFileMarker(false).bytes());
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{0});
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(data(), "");
    EXPECT_TRUE(exists(job.scriptPath));
    EXPECT_EQ(messages.dones, std::vector<std::string>{"Прцесс завершен."});
}

TEST_F(ConversionRun, PaddingAfterTheTerminatorIsSkippedWhenTheHeaderDeclaresIt)
{
    run(TDbfImage(kPeople).padding(std::string(1, '\0')).bytes());
    EXPECT_EQ(data(), kPeople.records());
    // A header length past the end of the file, inside the descriptors or at the terminator is not trusted.
    const auto atTerminator = static_cast<std::uint16_t>(TDbfImage(kPeople).header().size() - 1);
    // For all four lengths the data must be taken from the byte after the terminator.
    for (std::uint16_t headerLength : {std::uint16_t{0}, std::uint16_t{40}, atTerminator, std::uint16_t{65535}}) {
        run(TDbfImage(kPeople).headerLength(headerLength).bytes());
        EXPECT_EQ(data(), kPeople.records()) << headerLength;
    }
}

TEST_F(ConversionRun, RecordLengthZeroIsADivisionFailure)
{
    // A record length of 0 makes the block 0 bytes long whatever the number of records. Dividing a
    // non-empty area by it is a division by zero, while an empty area gives 0 / 0, which has a
    // message of its own.
    const std::pair<std::string, const char*> cases[] = {
        {TDbfImage({}).recordLength(0).rawData("abc").bytes(), "Floating point division by zero"},
        {TDbfImage({}).recordLength(0).endOfFileMarker(false).bytes(), "Invalid floating point operation"}};
    for (const auto& [bytes, message] : cases) {
        messages = {};
        progress = {};
        try {
            run(bytes);
            ADD_FAILURE() << "expected a division failure";
        } catch (const EDivisionFailure& failure) {
            EXPECT_STREQ(failure.what(), message);
        }
        // Repeated here because the exception skipped the same check in run. The absent data file
        // shows that the division comes before any output is put in place.
        EXPECT_EQ(progress.position, 0);
        EXPECT_EQ(progress.resets, 1);
        EXPECT_FALSE(exists(job.dataPath));
    }
}

TEST_F(ConversionRun, LargestBlockIsComputedExactlyAndCapped)
{
    // 99999999 x 65535 exceeds 32 bits; the block is then the whole data area.
    const auto image = TDbfImage({{"A", 'C', 3}}).recordLength(65535).rawData(std::string(70000, 'z'));
    run(image.bytes(), 99999999);
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{1});
    EXPECT_EQ(data(), image.records());
}

TEST_F(ConversionRun, SourcesLargerThanACopyBufferGiveTheSameOutputAndProgress)
{
    const std::vector<test::TFieldSpec> specs{{"NAME", 'C', 40}, {"AGE", 'N', 3}, {"CITY", 'C', 20}, {"OK", 'L', 1}};
    const auto image = [&](const std::string& area) { return TDbfImage(specs).rawData(area); };
    const std::uint16_t recordLength = image("").recordLengthValue();
    // The size is asked from the copier itself, so the sources below still span several buffers if
    // the buffer size changes.
    const std::size_t chunk = copyBufferSize(recordLength, std::int64_t{1} << 40);
    const std::string records = test::varietyBytes(chunk * 2);
    struct TSource {
        const char* what;
        std::string area;
    };
    // The first source ends exactly with a buffer. The second adds half a buffer, rounded down to
    // whole records, and a marker, so its last read is short and ends in a byte that must be
    // dropped.
    const TSource sources[] = {{"two buffers exactly", records},
                               {"two buffers and a half, and the marker",
                                records + records.substr(0, chunk / recordLength / 2 * recordLength) + '\x1A'}};
    TDbfFieldList fields;
    for (const auto& spec : specs) fields.push_back(test::makeField("", spec.type, spec.length));
    for (const auto& [what, area] : sources) {
        const auto size = static_cast<std::int64_t>(area.size());
        for (std::int32_t recordsPerBlock : {1, 2, 3, 1000, 99999999}) {
            const std::int64_t blockBytes = std::int64_t{recordsPerBlock} * recordLength;
            // Division rounded up: one byte past a full block adds a block, an exact multiple does
            // not. The expected steps follow from this and not from how many buffers the copier
            // fills.
            const std::int64_t blocks = (size + blockBytes - 1) / blockBytes;
            for (TRecodeMode mode : {TRecodeMode::none, TRecodeMode::ansiToOem, TRecodeMode::oemToAnsi}) {
                SCOPED_TRACE(testing::Message()
                             << what << ", " << recordsPerBlock << " records a block, mode " << static_cast<int>(mode));
                progress = {};
                // No marker is added by the image, because the area already has one where the case
                // calls for it.
                run(image(area).endOfFileMarker(false).bytes(), recordsPerBlock, mode);
                EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{blocks});
                EXPECT_EQ(progress.steps, blocks);
                // Compared with EXPECT_TRUE so that a mismatch does not print two whole data
                // files. The block given to the reference copy is limited to the area, as the
                // largest setting is far bigger than the source.
                EXPECT_TRUE(data()
                            == test::referenceDataFile(area, fields, recordLength,
                                                       static_cast<std::size_t>(std::min(blockBytes, size)), mode))
                    << "the data file differs";
            }
        }
    }
}

// Writes `bytes` at `offset` of an existing file.
void writeAt(const std::string& path, std::int64_t offset, const std::string& bytes)
{
    // No O_CREAT: a missing file is an error here. ASSERT_GE returns from the function it stands
    // in, which has to be void, and so leaves this helper but not the calling test.
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::pwrite(descriptor, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
}

std::string readAt(const std::string& path, std::int64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return "";
    // pread returns the bytes it found, or -1 on failure, which becomes an empty string. A read
    // past the end gives a shorter string, and the large test relies on this to see where the file
    // stops.
    bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(descriptor, bytes.data(), count, offset))));
    ::close(descriptor);
    return bytes;
}

// The first of `candidates` that is a folder with `bytes` available, if any.
std::optional<std::filesystem::path> folderWithRoom(const std::vector<std::filesystem::path>& candidates,
                                                    std::uintmax_t bytes)
{
    for (const std::filesystem::path& folder : candidates) {
        std::error_code error;
        // The overload with an error code does not throw, so a folder that is missing or
        // unreadable is passed over and the next one is tried.
        const std::filesystem::space_info space = std::filesystem::space(folder, error);
        if (!error && std::filesystem::is_directory(folder, error) && space.available >= bytes) return folder;
    }
    return std::nullopt;
}

// Where a test may write large files: the folders in DBF2EXT_LARGE_TEST_FOLDERS (separated by colons) when it
// is set, else memory first (/dev/shm), then the temporary folder, the working folder and /var/tmp.
std::vector<std::filesystem::path> largeFileFolders()
{
    std::vector<std::filesystem::path> folders;
    // The list replaces the default folders and is not added to them. Empty entries are dropped,
    // so a variable that is set but empty leaves no candidates and the test is skipped.
    if (const char* listed = std::getenv("DBF2EXT_LARGE_TEST_FOLDERS")) {
        std::istringstream list{std::string(listed)};
        for (std::string folder; std::getline(list, folder, ':');)
            if (!folder.empty()) folders.emplace_back(folder);
        return folders;
    }
    std::error_code error;
    folders.emplace_back("/dev/shm");
    // On failure these calls return an empty path, which folderWithRoom then skips like any folder
    // it cannot query.
    folders.push_back(std::filesystem::temp_directory_path(error));
    folders.push_back(std::filesystem::current_path(error));
    folders.emplace_back("/var/tmp");
    return folders;
}

TEST(LargeSource, ASourceOver2GiBConvertsWithEveryPositionIn64Bits)
{
    // A sparse source whose records are zeros but for a few around the 2 GiB mark and at the end; the data file
    // is real, so the folder needs room for it, and it is removed with the folder.
    constexpr std::int64_t kRecord = 16;
    // 2^31 / 16 + 1000 = 134218728 records, which takes the data 16000 bytes past 2 GiB, where a
    // signed 32-bit offset would overflow.
    constexpr std::int64_t kRecords = (std::int64_t{1} << 31) / kRecord + 1000;
    constexpr std::uintmax_t kSlack = std::uintmax_t{64} << 20;  // the script, the source's written pages
    // The room for the whole data file and 64 MiB more, 2112 MiB in all.
    constexpr std::uintmax_t kRoom = static_cast<std::uintmax_t>(kRecords * kRecord) + kSlack;
    const std::vector<std::filesystem::path> candidates = largeFileFolders();
    const std::optional<std::filesystem::path> root = folderWithRoom(candidates, kRoom);
    if (!root) {
        std::string tried;
        for (const std::filesystem::path& folder : candidates) tried += " " + folder.string();
        GTEST_SKIP() << "needs " << (kRoom >> 20) << " MiB free in one folder; none of" << tried
                     << " has it (DBF2EXT_LARGE_TEST_FOLDERS names others)";
    }
    // mkdtemp replaces the six X in place, so it needs a modifiable string, which holds the real
    // folder name afterwards.
    std::string pattern = (*root / "dbf2ext-large-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    // Removes the folder on every return from here on, including the skip further down and failed
    // ASSERT checks, so that no file of 2 GiB is left behind.
    struct TRemove {
        std::filesystem::path path;
        ~TRemove() { std::filesystem::remove_all(path); }
    } removeAtEnd{dir};

    const auto image = TDbfImage({{"NAME", 'C', 10}, {"SUM", 'N', 5}});
    // Only the prefix, two descriptors and the terminator are kept, 97 bytes, so the records start
    // at offset 97.
    const std::string header = image.bytes().substr(0, 32 + 32 * 2 + 1);
    const std::int64_t dataOffset = static_cast<std::int64_t>(header.size());
    const std::int64_t dataSize = kRecords * kRecord + 1;
    const std::string sourcePath = (dir / "big.dbf").string();
    test::writeFile(sourcePath, header);
    // Growing the file fills it with zero bytes, which most file systems keep as a hole without
    // using disk space.
    std::filesystem::resize_file(sourcePath, static_cast<std::uintmax_t>(dataOffset + dataSize));

    // One whole record: the flag, ten bytes of NAME and five digits, 16 bytes. The recoded form
    // below differs only in the eight letters.
    const std::string ansi = std::string(" \xC8\xE2\xE0\xED \xB8\xC0\xFF\xA8 ") + "12345";
    const std::string oem = std::string(" \x88\xA2\xA0\xAD \xF1\x80\xEF\xF0 ") + "12345";
    // Records just before, across and after byte 2^31 of the source and of the data file, and last.
    const std::int64_t aroundBoundary = ((std::int64_t{1} << 31) - dataOffset) / kRecord - 2;
    std::vector<std::int64_t> written;
    for (std::int64_t r = aroundBoundary; r < aroundBoundary + 6; ++r) written.push_back(r);
    written.push_back(kRecords - 1);
    for (std::int64_t r : written) writeAt(sourcePath, dataOffset + r * kRecord, ansi);
    writeAt(sourcePath, dataOffset + dataSize - 1, "\x1A");
    // Where the file system keeps no holes, the source itself took the room of its size.
    if (folderWithRoom({dir}, kRoom - kSlack) == std::nullopt)
        GTEST_SKIP() << dir.parent_path().string() << " keeps no holes: the source took its whole size, and "
                     << (kRoom >> 20) << " MiB are not left for the data file";

    const TConversionJob job{.sourcePath = sourcePath,
                             .dataPath = (dir / "big.dat").string(),
                             .scriptPath = (dir / "big.sql").string(),
                             .mode = TRecodeMode::ansiToOem,
                             .recordsPerBlock = 1000};
    test::TRecordingProgress progress;
    test::TRecordingMessages messages;
    runConversion(job, progress, messages);

    EXPECT_EQ(messages.dones.size(), 1u);
    // A block is 1000 * 16 = 16000 bytes, so 2147499649 bytes with the marker make 134219 blocks.
    EXPECT_EQ(progress.maximums, std::vector<std::int64_t>{(dataSize + 16000 - 1) / 16000});
    EXPECT_EQ(progress.steps, progress.maximums.front());
    // The marker is the one byte that the data file does not have.
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(job.dataPath)), dataSize - 1);
    for (std::int64_t r : written) EXPECT_EQ(readAt(job.dataPath, r * kRecord, kRecord), oem) << "record " << r;
    // The record before the written group must still be zeros; a position off by one record would
    // show up here.
    EXPECT_EQ(readAt(job.dataPath, (aroundBoundary - 1) * kRecord, kRecord), std::string(kRecord, '\0'));
    // Three records are asked for but only two are left, so the result equals these 32 bytes only
    // if nothing follows the last record.
    EXPECT_EQ(readAt(job.dataPath, (kRecords - 2) * kRecord, 3 * kRecord), std::string(kRecord, '\0') + oem)
        << "the data file ends with the last record";
}

TEST_F(ConversionRun, InputOutputFailuresAreRaised)
{
    // run cannot be used for this, as it would create the source. The steps below share one job,
    // and each corrects the previous fault before adding the next, so their order matters.
    EXPECT_EQ(test::failureCode([&] { runConversion(job, progress, messages); }), 2) << "missing source";
    EXPECT_EQ(progress.resets, 1);

    test::writeFile(job.sourcePath, kPeople.bytes());
    job.dataPath = dir.file("missing-folder/a.dat");
    EXPECT_EQ(test::failureCode([&] { runConversion(job, progress, messages); }), 2);
    EXPECT_FALSE(exists(job.scriptPath)) << "no script after the data file failed";

    // Unlike the missing folder, this path opens and then fails on writing, and so gives a
    // different code.
    job.dataPath = "/dev/full";
    EXPECT_EQ(test::failureCode([&] { runConversion(job, progress, messages); }), 101);

    job.dataPath = dir.file("a.dat");
    // The data path is valid again and only the script can fail, which shows what happens to a
    // data file that was already converted.
    job.scriptPath = dir.path().string();
    EXPECT_EQ(test::failureCode([&] { runConversion(job, progress, messages); }), 21) << "script path is a folder";
    EXPECT_FALSE(exists(job.dataPath)) << "a data file without its script is never put in place";

    EXPECT_TRUE(messages.dones.empty());
    EXPECT_EQ(progress.position, 0);
}

TEST_F(ConversionRun, RecordsPerBlockOutsideTheRangeIsAProgrammingError)
{
    test::writeFile(job.sourcePath, kPeople.bytes());
    // The accepted range is 1 to 99999999, whose two ends are used in other tests; these are the
    // values just outside it and a negative one.
    for (std::int32_t bad : {0, -1, 100000000}) {
        job.recordsPerBlock = bad;
        EXPECT_THROW(runConversion(job, progress, messages), std::invalid_argument);
    }
    // The argument is checked before any output is made, even though the source is a valid table.
    EXPECT_FALSE(exists(job.dataPath));
}

}  // namespace
}  // namespace dbf2ext
