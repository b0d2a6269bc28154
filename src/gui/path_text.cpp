#include "path_text.h"

#include <cstddef>
#include <cstdint>

namespace dbf2ext {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit)
{
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence starting at `at`, or 0 when none starts there. Overlong
// forms and encoded surrogates are invalid, so an escape can never be mistaken for a decoded byte.
std::size_t validSequenceAt(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const auto continuation = [&](std::size_t i, std::uint8_t low = 0x80, std::uint8_t high = 0xBF) {
        return i < bytes.size() && byte(i) >= low && byte(i) <= high;
    };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const std::uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        const std::uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const std::uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        const std::uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(at + 1, low, high) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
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
        const std::size_t length = validSequenceAt(path, at);
        if (length != 0) {
            at += length;
            continue;
        }
        flushRun();
        text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<std::uint8_t>(path[at])));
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
    for (qsizetype at = 0; at < shown.size(); ++at) {
        if (shown[at].isHighSurrogate() && at + 1 < shown.size() && shown[at + 1].isLowSurrogate())
            ++at;
        else if (isEscape(shown[at].unicode()))
            shown[at] = QChar::ReplacementCharacter;
    }
    return shown;
}

}  // namespace dbf2ext
