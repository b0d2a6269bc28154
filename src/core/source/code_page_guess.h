#pragma once

// The code page of a table whose header names none, guessed from its text: which of DOS 866 and Windows 1251
// reads the bytes above 0x7F as Russian, Ukrainian or Belarusian letters, and whether that is sure enough.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/binary_file.h"
#include "source/code_page.h"
#include "source/memo_file.h"
#include "source/source_layout.h"

namespace dbf2ext {

// What a guess reads of a source: the whole data area when it is at most kGuessWindows * kGuessWindowBytes,
// else kGuessWindows runs of whole records of about kGuessWindowBytes each, spread evenly from the first record
// to the last; of the text memos those records point to, at most kGuessMemoBytes in all and kGuessMemoPiece
// of each.
inline constexpr std::int64_t kGuessWindows = 16;
inline constexpr std::int64_t kGuessWindowBytes = 64 * 1024;
inline constexpr std::int64_t kGuessMemoBytes = 256 * 1024;
inline constexpr std::int64_t kGuessMemoPiece = 16 * 1024;
// The fewest letters a guess is made from.
inline constexpr std::int64_t kGuessMinLetters = 24;

// How a guess ended: a code page; or none, for the reason given.
enum class TGuessVerdict {
    guessed,
    // No byte of the text read is above 0x7F: there is nothing to decide.
    asciiOnly,
    // Too few letters outside ASCII to tell.
    tooFewLetters,
    // The bytes read about as well in one code page as in the other.
    ambiguous,
    // The text reads best as KOI8-R (or KOI8-U), neither of the two.
    koi8,
    // The bytes above 0x7F sit inside Latin words, as a Western code page writes accented letters.
    latin,
    // The bytes above 0x7F spell no words in either code page: too many are no letters, or the letters come
    // as no language has them (box drawing read as letters, noise).
    notLetters
};

// The outcome of a guess and the counts it rests on.
struct TCodePageGuess {
    TGuessVerdict verdict = TGuessVerdict::asciiOnly;
    // The code page guessed; when none is, the one of the two that reads the text better.
    TCodePage codePage = TCodePage::dos866;
    // Bytes of text read, and those of them above 0x7F that were weighed (a run of one byte is weighed twice).
    std::int64_t textBytes = 0;
    std::int64_t highBytes = 0;
    // The bytes above 0x7F that `codePage` reads as letters.
    std::int64_t letters = 0;
    // Words (runs of ASCII letters and bytes above 0x7F) that hold a byte above 0x7F, and of them those that
    // also hold Latin letters other than i and I (which Ukrainian and Belarusian text in 866 uses for і).
    std::int64_t words = 0;
    std::int64_t latinWords = 0;

    bool guessed() const { return verdict == TGuessVerdict::guessed; }
};

// Gathers what the guess weighs, one piece of text (a field's value, a memo) at a time; no word runs from
// one piece into the next.
class TCodePageTally {
public:
    void add(std::span<const std::byte> text);
    // The guess from what was added so far.
    TCodePageGuess guess() const;

    // How each code page read the text: 866, 1251 and KOI8-R.
    struct TReading {
        // The log-likelihood of the text as Russian, Ukrainian or Belarusian letters in nats; bytes that are no
        // letter and words whose letter case makes no sense cost more.
        double score = 0;
        std::int64_t letters = 0;
    };

private:
    void addWord(std::span<const std::byte> word);

    std::array<TReading, 3> m_readings{};
    std::int64_t m_textBytes = 0;
    std::int64_t m_highBytes = 0;
    std::int64_t m_words = 0;
    std::int64_t m_latinWords = 0;
};

// Guesses the code page of the text of a source laid out as `layout`: its C and V fields not flagged binary
// and, when `memo` is given, the text memos (M not flagged binary), as much as the limits above let it read.
// Leaves the files positioned anywhere. Throws EInOutError when a read of the table fails; a memo that cannot
// be read is left out.
TCodePageGuess guessSourceCodePage(TBinaryFile& source, const TSourceLayout& layout, TMemoFile* memo);

// The guess in words: "guessed 866 from 1234 letters", "not guessed: ...".
std::string guessText(const TCodePageGuess& guess);

// Where the code page of a source's text comes from.
enum class TCodePageOrigin { stated, header, guessed, unknown };

// The code page of a source's text and where it comes from; the guess when one was made.
struct TSourceCodePage {
    std::optional<TCodePage> codePage;
    TCodePageOrigin origin = TCodePageOrigin::unknown;
    std::optional<TCodePageGuess> guess;
};

// The code page of the source at `sourcePath` (open as `source`, laid out as `layout`): the one `stated`
// when given, else the one its language-driver byte names, else a guess from its text and the text of its
// memo file (`memoPath`, else the .dbt or .fpt beside it). Throws EInOutError when a read of the table fails.
TSourceCodePage sourceCodePageOf(const std::string& sourcePath, TBinaryFile& source, const TSourceLayout& layout,
                                 std::optional<TCodePage> stated, const std::optional<std::string>& memoPath);

}  // namespace dbf2ext
