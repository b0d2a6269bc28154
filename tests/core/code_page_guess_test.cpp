/*
 * Checks how the code page of a table's text is guessed from its bytes, and what a conversion then
 * declares and tells the user. The first tests feed sample strings straight to a tally and compare
 * its verdict. The fixture tests write a one-record table, run a whole conversion and look at the
 * script's column declaration and the warnings. The last test goes through the sampling of real
 * files, a table too large to read whole and a memo file.
 */
#include "source/code_page_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "dbf_image.h"
#include "fake_sinks.h"
#include "temp_dir.h"

namespace dbf2ext {
namespace {

using test::TDbfImage;

// Texts written by hand in each code page (the bytes are iconv's), as registers and letters hold them.
const std::string kRussian866Upper = "\x88\x82\x80\x8D\x8E\x82 \x88\x82\x80\x8D \x88\x82\x80\x8D\x8E\x82\x88\x97 "
                                     "\x83. \x8C\x8E\x91\x8A\x82\x80, \x93\x8B. \x8B\x85\x8D\x88\x8D\x80, \x84. 5";
// The same text as the 866 string above, so that nothing but the byte values can decide: the first
// letter is 88 in 866, C8 in 1251 and E9 in KOI8-R.
const std::string kRussian1251Upper = "\xC8\xC2\xC0\xCD\xCE\xC2 \xC8\xC2\xC0\xCD \xC8\xC2\xC0\xCD\xCE\xC2\xC8\xD7 "
                                      "\xC3. \xCC\xCE\xD1\xCA\xC2\xC0, \xD3\xCB. \xCB\xC5\xCD\xC8\xCD\xC0, \xC4. 5";
// KOI8-R letters share the range C0 to FF with those of 1251, so the range alone cannot tell them
// apart. The bytes E9 F7 E1 EE, ИВАН here, are also four letters in 1251, but read йчбо.
const std::string kRussianKoi8Upper = "\xE9\xF7\xE1\xEE\xEF\xF7 \xE9\xF7\xE1\xEE \xE9\xF7\xE1\xEE\xEF\xF7\xE9\xFE "
                                      "\xE7. \xED\xEF\xF3\xEB\xF7\xE1, \xF5\xEC. \xEC\xE5\xEE\xE9\xEE\xE1, \xE4. 5";
// Петров Пётр Петрович, г. Санкт-Петербург, Невский проспект, дом 12
const std::string kRussian866 =
    "\x8F\xA5\xE2\xE0\xAE\xA2 \x8F\xF1\xE2\xE0 \x8F\xA5\xE2\xE0\xAE\xA2\xA8\xE7, \xA3. "
    "\x91\xA0\xAD\xAA\xE2-\x8F\xA5\xE2\xA5\xE0\xA1\xE3\xE0\xA3, \x8D\xA5\xA2\xE1\xAA\xA8\xA9 "
    "\xAF\xE0\xAE\xE1\xAF\xA5\xAA\xE2, \xA4\xAE\xAC 12";
const std::string kRussianKoi8 =
    "\xF0\xC5\xD4\xD2\xCF\xD7 \xF0\xA3\xD4\xD2 \xF0\xC5\xD4\xD2\xCF\xD7\xC9\xDE, \xC7. "
    "\xF3\xC1\xCE\xCB\xD4-\xF0\xC5\xD4\xC5\xD2\xC2\xD5\xD2\xC7, \xEE\xC5\xD7\xD3\xCB\xC9\xCA "
    "\xD0\xD2\xCF\xD3\xD0\xC5\xCB\xD4, \xC4\xCF\xCD 12";
// Шевченко Тарас Григорович, м. Київ, вулиця Хрещатик, будинок 1, квартира 5
const std::string kUkrainian1251 =
    "\xD8\xE5\xE2\xF7\xE5\xED\xEA\xEE \xD2\xE0\xF0\xE0\xF1 \xC3\xF0\xE8\xE3\xEE\xF0\xEE\xE2\xE8\xF7, \xEC. "
    "\xCA\xE8\xBF\xE2, \xE2\xF3\xEB\xE8\xF6\xFF \xD5\xF0\xE5\xF9\xE0\xF2\xE8\xEA, \xE1\xF3\xE4\xE8\xED\xEE\xEA 1, "
    "\xEA\xE2\xE0\xF0\xF2\xE8\xF0\xE0 5";
// Belarusian in 866, which has no і: DOS users typed the Latin i.
const std::string kBelarusian866 =
    "\x81\xA0\xA3\xA4\xA0\xAD\xAE\xA2i\xE7 \x8C\xA0\xAA\xE1i\xAC \x80\xA4\xA0\xAC\xA0\xA2i\xE7, \xA3. "
    "\x8Ci\xAD\xE1\xAA, \xA2\xE3\xABi\xE6\xA0 \x8D\xA5\xA7\xA0\xAB\xA5\xA6\xAD\xA0\xE1\xE6i, \xA4\xAE\xAC 12, "
    "\xAA\xA2\xA0\xE2\xED\xE0\xA0 5, \xF6\xAB\xA0\xA4\xA0 \xF7\xE1\xF1";
// Unlike 866, 1251 has the Belarusian letters of its own, and they lie below C0: і is B3, Ў is A1,
// ў is A2 and ё is B8. A guess that looked at C0 to FF alone would miss them.
const std::string kBelarusian1251 =
    "\xC1\xE0\xE3\xE4\xE0\xED\xEE\xE2\xB3\xF7 \xCC\xE0\xEA\xF1\xB3\xEC \xC0\xE4\xE0\xEC\xE0\xE2\xB3\xF7, \xE3. "
    "\xCC\xB3\xED\xF1\xEA, \xE2\xF3\xEB\xB3\xF6\xE0 \xCD\xE5\xE7\xE0\xEB\xE5\xE6\xED\xE0\xF1\xF6\xB3, "
    "\xE4\xEE\xEC 12, \xEA\xE2\xE0\xF2\xFD\xF0\xE0 5, \xA1\xEB\xE0\xE4\xE0 \xA2\xF1\xB8";
// The literal is broken after some escapes because a hex escape takes in every hex digit that
// follows: \xDF directly before an e would be read as the one number DFE.
const std::string kGerman1252 = "M\xFCller J\xFCrgen, K\xF6nigstra\xDF"
                                "e 5, M\xFCnchen; Fran\xE7ois Lef\xE8vre, Cr\xE8me br\xFBl\xE9"
                                "e \xE0 la Fran\xE7"
                                "aise";
const std::string kGerman850 = "M\x81ller J\x81rgen, K\x94nigstra\xE1"
                               "e 5, M\x81nchen; Fran\x87ois Lef\x8Avre, Cr\x8Ame br\x96l\x82"
                               "e \x85 la Fran\x87"
                               "aise";

// Adds all pieces to one tally before asking for the guess, so letters and bytes are summed over
// the pieces, as over the fields of a table. The span looks into the strings without copying them,
// and they outlive the tally.
TCodePageGuess guessOf(const std::vector<std::string>& pieces)
{
    TCodePageTally tally;
    for (const std::string& piece : pieces)
        tally.add(std::span(reinterpret_cast<const std::byte*>(piece.data()), piece.size()));
    return tally.guess();
}

TEST(CodePageGuess, TellsEachCodePageFromTheOtherAndFromThirdOnes)
{
    struct TCase {
        const char* name;
        std::vector<std::string> pieces;
        TGuessVerdict verdict;
        // Compared just when the verdict is guessed; in the other rows the value is there to fill
        // the field.
        TCodePage codePage;
    };
    const TCase cases[] = {
        {"Russian 866, upper case", {kRussian866Upper}, TGuessVerdict::guessed, TCodePage::dos866},
        {"Russian 1251, upper case", {kRussian1251Upper}, TGuessVerdict::guessed, TCodePage::win1251},
        {"Russian 866", {kRussian866}, TGuessVerdict::guessed, TCodePage::dos866},
        {"Ukrainian 1251", {kUkrainian1251}, TGuessVerdict::guessed, TCodePage::win1251},
        {"Belarusian 866 with Latin i", {kBelarusian866}, TGuessVerdict::guessed, TCodePage::dos866},
        {"Belarusian 1251", {kBelarusian1251}, TGuessVerdict::guessed, TCodePage::win1251},
        {"KOI8-R, upper case", {kRussianKoi8Upper}, TGuessVerdict::koi8, TCodePage::win1251},
        {"KOI8-R", {kRussianKoi8}, TGuessVerdict::koi8, TCodePage::win1251},
        {"Western 1252", {kGerman1252}, TGuessVerdict::latin, TCodePage::win1251},
        {"Western 850", {kGerman850}, TGuessVerdict::latin, TCodePage::dos866},
        {"ASCII", {"IVANOV IVAN", "MOSCOW, 5"}, TGuessVerdict::asciiOnly, TCodePage::dos866},
        // ИВАН in 866: four letters tell nothing sure.
        {"four letters", {"\x88\x82\x80\x8D 12"}, TGuessVerdict::tooFewLetters, TCodePage::dos866},
    };
    // With the verdicts koi8, latin, asciiOnly and tooFewLetters there is no usable code page, so
    // the code page is left out of the check for them.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TCodePageGuess guess = guessOf(c.pieces);
        EXPECT_EQ(guess.verdict, c.verdict) << guessText(guess);
        if (c.verdict == TGuessVerdict::guessed) {
            EXPECT_EQ(guess.codePage, c.codePage);
        }
    }
}

TEST(CodePageGuess, CountsTheLettersItGuessedFromAndSaysSo)
{
    // 34 Cyrillic letters.
    const TCodePageGuess guess = guessOf({kRussian866Upper});
    EXPECT_EQ(guess.letters, 34);
    EXPECT_EQ(guessText(guess), "guessed 866 from 34 letters");
    // Both pieces count, digits too: 4 bytes of ANNA and 2 of 12 make the 6 in the text.
    EXPECT_EQ(guessText(guessOf({"ANNA", "12"})), "not guessed: nothing to decide, the 6 bytes of text read are ASCII");
}

TEST(CodePageGuess, BoxDrawingAndOtherNoiseIsNoLanguage)
{
    // Rows of 866 box pieces and a few odd bytes, as forms drawn in memo text hold them.
    std::string noise;
    // A row has 19 bytes above 7F, so eight rows give 152 and the sample cannot be turned down
    // merely for being small. Read as 1251, C9 and CD are the letters Й and Н, which is why a
    // plain count of letter bytes would be fooled.
    for (int row = 0; row < 8; ++row)
        noise += "\xC9\xCD\xCD\xCD\xCD\xCD\xBB \xBA \xC8\xCD\xCD\xCD\xBC \xB3\xC4\xDA\xBF\xD9\xC0";
    const TCodePageGuess guess = guessOf({noise});
    EXPECT_EQ(guess.verdict, TGuessVerdict::notLetters) << guessText(guess);
}

// A conversion of a table whose header names no code page, with what it declared and said.
class CodePageRun : public ::testing::Test {
protected:
    // Writes the table and converts it in one go. Messages pile up over several runs in one test,
    // so a test that loops has to clear them first. The assertion returns from this helper alone;
    // the calling test goes on after a failure.
    void run(const std::string& bytes, TRecodeMode mode = TRecodeMode::none)
    {
        test::writeFile(job.sourcePath, bytes);
        job.mode = mode;
        runConversion(job, progress, messages, options);
        ASSERT_TRUE(messages.errors.empty());
    }
    std::string script() const { return test::readFile(job.scriptPath); }

    // Must stay declared before job: members are initialized in the order of declaration, and
    // job's paths are made from this folder.
    test::TTempDir dir;
    TConversionJob job{dir.file("t.dbf"), dir.file("t.dat"), dir.file("t.sql")};
    TScriptOptions options;
    test::TRecordingProgress progress;
    test::TRecordingMessages messages;
};

// Builds a table with one text and one numeric column and a single record. The default language
// driver byte 0x00 names no code page, which is what leaves room for a guess.
TDbfImage tableOf(const std::string& text, std::uint8_t languageDriver = 0x00)
{
    return TDbfImage({{"NAME", 'C', 120}, {"QTY", 'N', 3}}).languageDriver(languageDriver).record({text, "  1"});
}

TEST_F(CodePageRun, AGuessedCodePageIsDeclaredAndTold)
{
    run(tableOf(kRussian866Upper).bytes());
    EXPECT_NE(script().find("NAME char(120) character set DOS866"), std::string::npos) << script();
    EXPECT_EQ(messages.warnings,
              std::vector<std::string>{"the header names no code page: guessed 866 from 34 letters, text columns are "
                                       "DOS866; --code-page 1251 says otherwise"});
}

TEST_F(CodePageRun, AutoDeclaresWhatTheRecodingMakesOfAGuessedCodePage)
{
    // The text is 1251 and the recoding turns it into 866, so the script has to declare what the
    // data file holds after the recoding, not what was guessed for the source.
    run(tableOf(kRussian1251Upper).bytes(), TRecodeMode::ansiToOem);
    EXPECT_NE(script().find("NAME char(120) character set DOS866"), std::string::npos) << script();
    ASSERT_EQ(messages.warnings.size(), 1u);
    // The warning names both code pages, the guessed 1251 and the declared DOS866, as they differ
    // here.
    EXPECT_NE(messages.warnings[0].find("guessed 1251 from 34 letters, text columns are DOS866"), std::string::npos)
        << messages.warnings[0];
}

TEST_F(CodePageRun, TheHeaderTheUserAndCharsetWinOverTheGuess)
{
    struct TCase {
        const char* name;
        std::uint8_t languageDriver;
        std::optional<TCodePage> stated;
        TCharsetRule charset;
        const char* declared;
    };
    // The text is 866 in all rows, so a guess would lead to DOS866; a row passes just when
    // something else has decided. In the third row even the header byte 0x26 stands for 866, and
    // the stated 1251 still wins.
    const TCase cases[] = {
        {"header", 0xC9, std::nullopt, TCharsetRule::automatic, "WIN1251"},
        {"stated", 0x00, TCodePage::win1251, TCharsetRule::automatic, "WIN1251"},
        {"stated over the header", 0x26, TCodePage::win1251, TCharsetRule::automatic, "WIN1251"},
        {"charset none", 0x00, std::nullopt, TCharsetRule::none, "NONE"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the warnings of earlier rows would be counted again below.
        messages = {};
        options.codePage = c.stated;
        options.charset = c.charset;
        run(tableOf(kRussian866Upper, c.languageDriver).bytes());
        EXPECT_NE(script().find(std::string("NAME char(120) character set ") + c.declared), std::string::npos)
            << script();
        // Only a guess is told; under --charset the text columns say what it names whatever the guess.
        EXPECT_EQ(messages.warnings.size(), c.charset == TCharsetRule::automatic ? 0u : 1u);
    }
}

TEST_F(CodePageRun, UnsureTextIsDeclaredNoneWithoutALine)
{
    // One text for each of three verdicts that give no code page: koi8, latin and tooFewLetters.
    // NONE makes no claim about the bytes, so the run needs no warning.
    for (const std::string& text : {kRussianKoi8, kGerman1252, std::string("\x88\x82\x80\x8D")}) {
        messages = {};
        run(tableOf(text).bytes());
        EXPECT_NE(script().find("NAME char(120) character set NONE"), std::string::npos) << script();
        // The streamed text is evaluated on failure alone, so front is not called on an empty
        // list.
        EXPECT_TRUE(messages.warnings.empty()) << messages.warnings.front();
    }
}

TEST(CodePageSample, ReadsWindowsSpreadOverALargeTableAndTheTextMemos)
{
    test::TTempDir dir;
    // 40,000 records of 100 bytes: 4 MB, more than the guess reads whole. Only the last 300 records hold
    // Cyrillic text, and the last window reaches them.
    TDbfImage large({{"NAME", 'C', 99}});
    // A record is 99 bytes of NAME and the deletion flag. Records 39700 to 39999 hold the Cyrillic
    // text, the last 30,000 bytes; a guess made from the start of the table would find nothing but
    // ASCII.
    for (int i = 0; i < 40000; ++i) large.record({i < 39700 ? "ANNA" : kRussian866Upper});
    test::writeFile(dir.file("large.dbf"), large.bytes());
    TBinaryFile source = TBinaryFile::openRead(dir.file("large.dbf"));
    const TSourceLayout layout = readSourceLayout(source);
    const TCodePageGuess guess = guessSourceCodePage(source, layout, nullptr);
    EXPECT_EQ(guess.verdict, TGuessVerdict::guessed) << guessText(guess);
    EXPECT_EQ(guess.codePage, TCodePage::dos866);
    // Bounds the cost: however large the table, no more text is looked at than the windows can
    // hold.
    EXPECT_LE(guess.textBytes, kGuessWindows * kGuessWindowBytes);

    // The text lies in a dBASE III memo alone; the table names its block.
    TDbfImage memoTable = TDbfImage({{"ID", 'N', 3}, {"NOTE", 'M', 10}}).version(0x83).record({"  1", "         1"});
    test::writeFile(dir.file("m.dbf"), memoTable.bytes());
    // Memo blocks are 512 bytes long here. The zeros fill block 0, so the text begins at offset
    // 512, block 1, which is the number the NOTE field holds; the two 1A bytes end it.
    test::writeFile(dir.file("m.dbt"), std::string(512, '\0') + kUkrainian1251 + "\x1A\x1A");
    TBinaryFile memoSource = TBinaryFile::openRead(dir.file("m.dbf"));
    const TSourceLayout memoLayout = readSourceLayout(memoSource);
    // No argument names m.dbt, and the table itself holds digits alone, so a guess of 1251 shows
    // that the memo's text was found and read.
    const TSourceCodePage codePage =
        sourceCodePageOf(dir.file("m.dbf"), memoSource, memoLayout, std::nullopt, std::nullopt);
    EXPECT_EQ(codePage.origin, TCodePageOrigin::guessed) << guessText(*codePage.guess);
    EXPECT_EQ(codePage.codePage, TCodePage::win1251);
}

}  // namespace
}  // namespace dbf2ext
