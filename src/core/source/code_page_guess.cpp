#include "source/code_page_guess.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "source/code_page_characters.h"

namespace dbf2ext {

namespace {

// The readings weighed, in the order of TCodePageTally's readings.
constexpr std::size_t k866 = 0;
constexpr std::size_t k1251 = 1;
constexpr std::size_t kKoi8 = 2;

// What a byte above 0x7F is in one reading.
struct TByteClass {
    enum class TKind : std::uint8_t { letter, neutral, foreign } kind = TKind::foreign;
    bool upper = false;
    // What the byte adds to the reading's score: a letter's log frequency, or the cost of a sign or of a
    // foreign byte.
    double weight = 0;
};

// A sign that text uses in every Cyrillic code page (no-break space, №, quotes, dashes): neither for nor
// against a reading, so it costs less than a byte that is no letter of the alphabets.
constexpr double kNeutralCost = -5.0;
// A byte that reads as no letter of Russian, Ukrainian or Belarusian and no common sign: a box-drawing piece,
// a Serbian letter, a currency sign.
constexpr double kForeignCost = -12.0;
// A word whose letters change case where no spelling would (lower then upper, or upper then lower after the
// second letter): what the wrong reading of a capitalized word gives.
constexpr double kCaseBreakCost = -6.0;
// The margin by which the best reading must beat the second, in nats: at least this, and at least
// kMarginPerLetter for each letter read.
constexpr double kMinMargin = 20.0;
constexpr double kMarginPerLetter = 0.25;
// The least mean score per byte weighed of a reading that is text: letters drawn at random score about -4.0,
// Russian text -3.1, Ukrainian and Belarusian a little less.
constexpr double kMinMeanScore = -4.0;

// Letter frequencies of Russian text, а to я; Ukrainian and Belarusian letters get the frequencies of their
// own texts, roughly: enough to tell a reading that makes words from one that makes noise.
constexpr std::array<double, 32> kRussianFrequencies = {0.0801, 0.0159, 0.0454, 0.0170, 0.0298, 0.0845, 0.0094, 0.0165,
                                                        0.0735, 0.0121, 0.0349, 0.0440, 0.0321, 0.0670, 0.1097, 0.0281,
                                                        0.0473, 0.0547, 0.0626, 0.0262, 0.0026, 0.0097, 0.0048, 0.0144,
                                                        0.0073, 0.0036, 0.0004, 0.0190, 0.0174, 0.0032, 0.0064, 0.0201};

// The frequency of a lower-case letter of the three alphabets; 0 for any other character.
double letterFrequency(char32_t lower)
{
    if (lower >= 0x0430 && lower <= 0x044F) return kRussianFrequencies[lower - 0x0430];
    switch (lower) {
    case 0x0451: return 0.0030;  // ё
    case 0x0454: return 0.0040;  // є
    case 0x0456: return 0.0200;  // і
    case 0x0457: return 0.0040;  // ї
    case 0x045E: return 0.0060;  // ў
    case 0x0491: return 0.0010;  // ґ
    default: return 0;
    }
}

// The lower-case form of a Cyrillic capital letter; other characters unchanged.
char32_t lowerCase(char32_t c)
{
    if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
    if (c == 0x0490) return 0x0491;
    return c;
}

bool isNeutralSign(char32_t c)
{
    switch (c) {
    case 0x00A0:  // no-break space
    case 0x00AB:  // «
    case 0x00BB:  // »
    case 0x2116:  // №
    case 0x2013:  // –
    case 0x2014:  // —
    case 0x2018:  // ‘
    case 0x2019:  // ’
    case 0x201C:  // “
    case 0x201D:  // ”
    case 0x201E:  // „
    case 0x2026:  // …
    case 0x00B0:  // °
    case 0x00B7:  // ·
    case 0x00A7:  // §
        return true;
    default: return false;
    }
}

TByteClass classOf(char32_t c)
{
    const char32_t lower = lowerCase(c);
    if (const double frequency = letterFrequency(lower); frequency > 0)
        return {TByteClass::TKind::letter, lower != c, std::log(frequency)};
    if (isNeutralSign(c)) return {TByteClass::TKind::neutral, false, kNeutralCost};
    return {TByteClass::TKind::foreign, false, kForeignCost};
}

// KOI8-R's letters (0xC0 to 0xFF, lower case first) and the Ukrainian ones KOI8-U adds; its other bytes draw
// boxes, but for a no-break space and two signs.
char32_t koi8Character(std::uint8_t byte)
{
    static constexpr char32_t kLetters[32] = {0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
                                              0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
                                              0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
                                              0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A};
    if (byte >= 0xC0) return byte >= 0xE0 ? kLetters[byte - 0xE0] - 0x20 : kLetters[byte - 0xC0];
    switch (byte) {
    case 0x9A: return 0x00A0;
    case 0x9C: return 0x00B0;
    case 0x9E: return 0x00B7;
    case 0xA3: return 0x0451;
    case 0xB3: return 0x0401;
    case 0xA4: return 0x0454;
    case 0xB4: return 0x0404;
    case 0xA6: return 0x0456;
    case 0xB6: return 0x0406;
    case 0xA7: return 0x0457;
    case 0xB7: return 0x0407;
    case 0xAD: return 0x0491;
    case 0xBD: return 0x0490;
    default: return 0x2500;
    }
}

using TClassTable = std::array<std::array<TByteClass, 128>, 3>;

const TClassTable& classTable()
{
    static const TClassTable table = [] {
        TClassTable built{};
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            const auto b = static_cast<std::uint8_t>(byte);
            built[k866][byte - 0x80] = classOf(characterOf(TCodePage::dos866, b));
            built[k1251][byte - 0x80] = classOf(characterOf(TCodePage::win1251, b));
            built[kKoi8][byte - 0x80] = classOf(koi8Character(b));
        }
        return built;
    }();
    return table;
}

bool isAsciiLetter(std::uint8_t byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool isWordByte(std::byte b)
{
    const auto byte = std::to_integer<std::uint8_t>(b);
    return byte >= 0x80 || isAsciiLetter(byte);
}

// Counts the places where a word's letter case breaks every spelling: all lower, all upper, or capitalized.
class TCaseBreaks {
public:
    void letter(bool upper)
    {
        if (m_count > 0 && upper != m_previousUpper && (upper || m_count > 1)) ++m_breaks;
        m_previousUpper = upper;
        ++m_count;
    }
    std::int64_t breaks() const { return m_breaks; }

private:
    std::int64_t m_count = 0;
    std::int64_t m_breaks = 0;
    bool m_previousUpper = false;
};

// Weighs one word as one reading reads it; returns the bytes above 0x7F weighed.
std::int64_t readWord(TCodePageTally::TReading& tally, const std::array<TByteClass, 128>& classes,
                      std::span<const std::byte> word)
{
    std::int64_t weighed = 0;
    TCaseBreaks cases;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto byte = std::to_integer<std::uint8_t>(word[i]);
        if (byte < 0x80) {
            cases.letter(byte <= 'Z');
            continue;
        }
        // A byte repeated more than twice draws a line (a row of box pieces in 866) more often than it spells a
        // word: the rest of the run is not weighed.
        if (i >= 2 && word[i - 1] == word[i] && word[i - 2] == word[i]) continue;
        ++weighed;
        const TByteClass& cls = classes[byte - 0x80];
        tally.score += cls.weight;
        if (cls.kind != TByteClass::TKind::letter) continue;
        ++tally.letters;
        cases.letter(cls.upper);
    }
    tally.score += kCaseBreakCost * static_cast<double>(cases.breaks());
    return weighed;
}

}  // namespace

void TCodePageTally::add(std::span<const std::byte> text)
{
    m_textBytes += static_cast<std::int64_t>(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (!isWordByte(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && isWordByte(text[end])) ++end;
        addWord(text.subspan(at, end - at));
        at = end;
    }
}

void TCodePageTally::addWord(std::span<const std::byte> word)
{
    bool high = false;
    bool latin = false;
    for (const std::byte b : word) {
        const auto byte = std::to_integer<std::uint8_t>(b);
        if (byte >= 0x80)
            high = true;
        else if (byte != 'i' && byte != 'I')
            latin = true;
    }
    if (!high) return;
    ++m_words;
    if (latin) ++m_latinWords;

    const TClassTable& table = classTable();
    const std::int64_t weighed = readWord(m_readings[k866], table[k866], word);
    readWord(m_readings[k1251], table[k1251], word);
    readWord(m_readings[kKoi8], table[kKoi8], word);
    m_highBytes += weighed;
}

TCodePageGuess TCodePageTally::guess() const
{
    TCodePageGuess guess;
    guess.textBytes = m_textBytes;
    guess.highBytes = m_highBytes;
    guess.words = m_words;
    guess.latinWords = m_latinWords;
    const TReading& r866 = m_readings[k866];
    const TReading& r1251 = m_readings[k1251];
    guess.codePage = r1251.score > r866.score ? TCodePage::win1251 : TCodePage::dos866;
    guess.letters = guess.codePage == TCodePage::win1251 ? r1251.letters : r866.letters;
    if (m_highBytes == 0) {
        guess.verdict = TGuessVerdict::asciiOnly;
        return guess;
    }

    std::size_t best = 0;
    for (std::size_t i = 1; i < m_readings.size(); ++i)
        if (m_readings[i].score > m_readings[best].score) best = i;
    double second = -INFINITY;
    for (std::size_t i = 0; i < m_readings.size(); ++i)
        if (i != best) second = std::max(second, m_readings[i].score);
    const TReading& top = m_readings[best];

    if (m_latinWords * 4 > m_words)
        guess.verdict = TGuessVerdict::latin;
    else if (top.letters < kGuessMinLetters)
        guess.verdict = TGuessVerdict::tooFewLetters;
    else if (best == kKoi8)
        guess.verdict = TGuessVerdict::koi8;
    else if (top.letters * 100 < m_highBytes * 85 || top.score < kMinMeanScore * static_cast<double>(m_highBytes))
        guess.verdict = TGuessVerdict::notLetters;
    else if (top.score - second < std::max(kMinMargin, kMarginPerLetter * static_cast<double>(top.letters)))
        guess.verdict = TGuessVerdict::ambiguous;
    else
        guess.verdict = TGuessVerdict::guessed;
    return guess;
}

namespace {

struct TTextField {
    std::int64_t offset;
    std::int64_t length;
};

// The text fields, and the text memo fields, that lie inside the record.
struct TTextFields {
    std::vector<TTextField> fields;
    std::vector<TTextField> memos;
};

TTextFields textFieldsOf(const TSourceLayout& layout)
{
    TTextFields text;
    const std::vector<std::int64_t> offsets = fieldOffsets(layout.fields);
    const std::int64_t recordLength = layout.header.recordLength();
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const TDbfField& field = layout.fields[i];
        if (field.length() == 0 || offsets[i] + field.length() > recordLength) continue;
        if (field.holdsText()) text.fields.push_back({offsets[i], field.length()});
        if (field.holdsMemoText()) text.memos.push_back({offsets[i], field.length()});
    }
    return text;
}

// Thrown by a memo's sink once it holds enough, to stop reading a long memo.
struct TMemoPieceFull {};

// Reads the memos of one record into the tally while the memo budget lasts.
class TMemoSampler {
public:
    explicit TMemoSampler(TMemoFile* memo) : m_memo(memo) {}

    void addMemos(std::span<const std::byte> record, const std::vector<TTextField>& memos, TCodePageTally& tally)
    {
        for (const TTextField& field : memos) {
            if (m_memo == nullptr || m_left <= 0) return;
            const auto stored =
                record.subspan(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.length));
            const std::optional<std::uint32_t> block = memoBlockNumber(stored);
            if (!block || *block == 0) continue;
            std::vector<std::byte> text;
            const std::size_t room = static_cast<std::size_t>(std::min(m_left, kGuessMemoPiece));
            const auto sink = [&text, room](std::span<const std::byte> piece) {
                text.insert(text.end(), piece.begin(),
                            piece.begin() + static_cast<std::ptrdiff_t>(std::min(piece.size(), room - text.size())));
                if (text.size() == room) throw TMemoPieceFull{};
            };
            try {
                m_memo->read(*block, sink);
            } catch (const TMemoPieceFull&) {
            } catch (const EInOutError&) {
                // A memo file that cannot be read is the memo step's to report; the guess goes on without it.
                m_memo = nullptr;
            }
            m_left -= static_cast<std::int64_t>(text.size());
            tally.add(text);
        }
    }

private:
    TMemoFile* m_memo;
    std::int64_t m_left = kGuessMemoBytes;
};

}  // namespace

TCodePageGuess guessSourceCodePage(TBinaryFile& source, const TSourceLayout& layout, TMemoFile* memo)
{
    TCodePageTally tally;
    const TTextFields text = textFieldsOf(layout);
    const std::int64_t recordLength = layout.header.recordLength();
    const std::int64_t records = layout.recordsHeld();
    if ((text.fields.empty() && (text.memos.empty() || memo == nullptr)) || records == 0) return tally.guess();

    const std::int64_t perWindow = std::max<std::int64_t>(1, kGuessWindowBytes / recordLength);
    const std::int64_t windows = records <= perWindow * kGuessWindows ? 1 : kGuessWindows;
    const std::int64_t windowRecords = windows == 1 ? records : perWindow;
    TMemoSampler memos(memo);
    std::vector<std::byte> buffer(static_cast<std::size_t>(windowRecords * recordLength));
    for (std::int64_t w = 0; w < windows; ++w) {
        const std::int64_t first = windows == 1 ? 0 : w * (records - windowRecords) / (windows - 1);
        source.seek(layout.dataOffset + first * recordLength);
        const std::size_t got = source.read(buffer);
        for (std::size_t at = 0; at + static_cast<std::size_t>(recordLength) <= got;
             at += static_cast<std::size_t>(recordLength)) {
            const auto record = std::span<const std::byte>(buffer).subspan(at, static_cast<std::size_t>(recordLength));
            for (const TTextField& field : text.fields)
                tally.add(
                    record.subspan(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.length)));
            memos.addMemos(record, text.memos, tally);
        }
    }
    return tally.guess();
}

std::string guessText(const TCodePageGuess& guess)
{
    const std::string high = std::to_string(guess.highBytes);
    switch (guess.verdict) {
    case TGuessVerdict::guessed:
        return "guessed " + std::string(codePageNumber(guess.codePage)) + " from " + std::to_string(guess.letters)
            + " letters";
    case TGuessVerdict::asciiOnly:
        return guess.textBytes == 0 ? "not guessed: the table holds no text to read"
                                    : "not guessed: nothing to decide, the " + std::to_string(guess.textBytes)
                + " bytes of text read are ASCII";
    case TGuessVerdict::tooFewLetters:
        return "not guessed: only " + std::to_string(guess.letters)
            + " letters outside ASCII, too few to tell 866 from 1251 (--code-page states it)";
    case TGuessVerdict::ambiguous:
        return "not guessed: the " + high
            + " bytes above 0x7F read about as well in 866 as in 1251 (--code-page states it)";
    case TGuessVerdict::koi8: return "not guessed: the text reads as KOI8-R, neither 866 nor 1251";
    case TGuessVerdict::latin:
        return "not guessed: " + std::to_string(guess.latinWords) + " of " + std::to_string(guess.words)
            + " words with bytes above 0x7F hold Latin letters too, as a Western code page writes";
    case TGuessVerdict::notLetters:
        return "not guessed: the " + high + " bytes above 0x7F spell no words in 866 or 1251";
    }
    return "not guessed";
}

TSourceCodePage sourceCodePageOf(const std::string& sourcePath, TBinaryFile& source, const TSourceLayout& layout,
                                 std::optional<TCodePage> stated, const std::optional<std::string>& memoPath)
{
    if (stated) return {stated, TCodePageOrigin::stated, std::nullopt};
    if (const auto named = codePageOfLanguageDriver(layout.header.languageDriver()))
        return {named, TCodePageOrigin::header, std::nullopt};

    std::optional<TMemoFile> memo;
    if (!textFieldsOf(layout).memos.empty()) {
        const std::optional<TMemoFileChoice> found = chooseMemoFile(sourcePath, memoPath, layout.header.version());
        try {
            if (found && found->regular) memo.emplace(found->path, found->format);
        } catch (const EInOutError&) {
            // The memo step reports a memo file it cannot read; the guess reads the table alone.
        }
    }
    const TCodePageGuess guess = guessSourceCodePage(source, layout, memo ? &*memo : nullptr);
    if (guess.guessed()) return {guess.codePage, TCodePageOrigin::guessed, guess};
    return {std::nullopt, TCodePageOrigin::unknown, guess};
}

}  // namespace dbf2ext
