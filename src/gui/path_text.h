#pragma once

#include <QString>
#include <string>

namespace dbf2ext {

// A path's bytes as text that gives the same bytes back: valid UTF-8 is decoded, and each byte that
// is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte (as Python's "surrogateescape").
// Qt's own QFile::decodeName turns such bytes into U+FFFD and loses them.
QString pathToText(const std::string& path);

// The bytes of a path held as text by pathToText.
std::string textToPath(const QString& text);

// The text to show for a path held by pathToText: each byte that was no UTF-8 shows as U+FFFD.
QString shownPath(const QString& text);

}  // namespace dbf2ext
