/*
 * Turns path bytes into text and back without loss. Bytes that do not decode travel as lone low
 * surrogates, so 0xE9 on its own becomes U+DCE9 and textToPath makes it 0xE9 again. Decodable
 * stretches are converted as whole runs between such bytes.
 */
#include "path_text.h"

#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace dbf2ext {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    // Bytes below 0x80 are valid UTF-8 by themselves, so escapes start at U+DC80.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

}  // namespace

QString pathToText(const std::string& path)
{
    QString text;
    std::size_t runStart = 0;
    std::size_t at = 0;
    const auto flushRun = [&] {
        text += QString::fromUtf8(path.data() + runStart, static_cast<qsizetype>(at - runStart));
    };
    while (at < path.size()) {
        // An escape can never be mistaken for a decoded byte: overlong forms and surrogates are invalid.
        if (const auto sequence = utf8At(path, at)) {
            at += sequence->second;
            continue;
        }
        flushRun();
        text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(path[at])));
        // The next run starts after the escaped byte, which is already in the text.
        runStart = ++at;
    }
    flushRun();
    return text;
}

std::string textToPath(const QString& text)
{
    std::string path;
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) { path += text.mid(runStart, end - runStart).toStdString(); };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar unit = text[at];
        // A proper pair is stepped over whole, because its low half can look like an escape:
        // U+1F480 is D83D DC80.
        if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            ++at;
        } else if (isEscape(unit.unicode())) {
            flushRun(at);
            path += static_cast<char>(unit.unicode() - kEscapeBase);
            runStart = at + 1;
        }
    }
    flushRun(text.size());
    return path;
}

QString shownPath(const QString& text)
{
    QString shown = text;
    // One unit replaces one unit, so the length and the indexes stay valid during the loop.
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (shown[at].isHighSurrogate() && at + 1 < shown.size() && shown[at + 1].isLowSurrogate())
            ++at;
        else if (isEscape(shown[at].unicode()))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

}  // namespace dbf2ext
