/*
 * Describes a source file in a few lines of text. sourceSummary first rules out anything that
 * exists but is not a regular file, then opens the file and reads its layout; describeLayout turns
 * that into the record count, the field count and the code page line. A refused layout or a
 * standard exception gives its own message in place of the description, so the caller gets text
 * either way.
 */
#include "source_summary.h"

#include <QStringList>
#include <exception>
#include <filesystem>

#include "source/code_page.h"
#include "source/code_page_guess.h"
#include "source/source_layout.h"

namespace dbf2ext {

namespace {

QString number(TCodePage codePage)
{
    const std::string_view text = codePageNumber(codePage);
    // A string_view need not end in a zero, so the length is passed along.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Why the text tells no code page, for a guess that found bytes above 0x7F.
QString unsureReason(const TCodePageGuess& guess)
{
    switch (guess.verdict) {
    case TGuessVerdict::tooFewLetters: return QStringLiteral("мало букв вне ASCII (%1)").arg(guess.letters);
    case TGuessVerdict::ambiguous: return QStringLiteral("текст читается и в 866, и в 1251");
    case TGuessVerdict::koi8: return QStringLiteral("текст похож на KOI8-R");
    case TGuessVerdict::latin: return QStringLiteral("похоже на западную кодовую страницу");
    case TGuessVerdict::notLetters: return QStringLiteral("байты выше 0x7F не буквы ни в 866, ни в 1251");
    // These two verdicts have nothing to explain and give an empty string. Without a default
    // branch, a compiler can warn when a new verdict is not handled.
    case TGuessVerdict::guessed:
    case TGuessVerdict::asciiOnly: break;
    }
    return {};
}

// The guessed case comes first because a guessed page also fills codePage.codePage, and the next
// test would show it as if it were not a guess. Only when there is no page at all does the line
// give the header byte.
QString codePageLine(const TSourceCodePage& codePage, std::uint8_t languageDriver)
{
    if (codePage.origin == TCodePageOrigin::guessed)
        return QStringLiteral("Кодовая страница: %1, угадана по тексту (букв: %2)")
            .arg(number(*codePage.codePage))
            .arg(codePage.guess->letters);
    if (codePage.codePage) return QStringLiteral("Кодовая страница: %1").arg(number(*codePage.codePage));
    // Padded to two digits: 3 is shown as 0x03, and 201 as 0xC9.
    const QString byte = QString::number(languageDriver, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    QString line = QStringLiteral("Кодовая страница: неизвестна (байт 29 = 0x%1)").arg(byte);
    // The reason is added only if the guess met high bytes; plain ASCII text has none to give.
    if (codePage.guess && codePage.guess->highBytes > 0)
        line += QStringLiteral(", по тексту не угадать: %1").arg(unsureReason(*codePage.guess));
    return line;
}

QString describeLayout(const std::string& path, TBinaryFile& source, const TSourceLayout& layout)
{
    // Tested first, so a refused layout is neither counted nor searched for a code page.
    if (layout.refusal != nullptr) return QString::fromUtf8(layout.refusal);
    const TSourceCodePage codePage = sourceCodePageOf(path, source, layout, std::nullopt, std::nullopt);
    // The data file gets the records the data area holds, so that count comes first; a header that
    // declares another number is worth seeing too.
    const std::int64_t held = layout.recordsHeld();
    QString records = QStringLiteral("Записей: %1").arg(held);
    // With 90 records held and 100 declared, the line reads "Записей: 90 (в заголовке: 100)";
    // equal counts show just the first number.
    if (std::int64_t{layout.header.recordCount()} != held)
        records += QStringLiteral(" (в заголовке: %1)").arg(layout.header.recordCount());
    return QStringList{records, QStringLiteral("Полей: %1").arg(layout.fields.size()),
                       codePageLine(codePage, layout.header.languageDriver())}
        .join(QLatin1Char('\n'));
}

}  // namespace

QString sourceSummary(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // The check precedes opening, since opening a pipe could block. A link is judged by its
    // target. A path that does not exist, or whose status cannot be read, passes on to openRead.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return QStringLiteral("Это не файл");
    try {
        TBinaryFile source = TBinaryFile::openRead(path);
        const TSourceLayout layout = readSourceLayout(source);
        return describeLayout(path, source, layout);
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
}

}  // namespace dbf2ext
