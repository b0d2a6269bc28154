#pragma once

#include <QString>
#include <string>

namespace dbf2ext {

// The application's title, the caption of its error box: the program file's name without its
// folder and without anything from its first dot on, the first character as it is, the rest in lower
// case ("/usr/bin/DBF2EXT.bin" gives "Dbf2ext").
QString applicationTitle(const QString& programPath);

// The text of the application's error box for a failure's message: a full stop is added when the
// message is not empty and its last byte sorts after "." ("File not found" gives "File not found.").
std::string exceptionBoxText(const std::string& message);

}  // namespace dbf2ext
