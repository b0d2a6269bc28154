#pragma once

#include <QString>
#include <string>

namespace dbf2ext {

// What the source at `path` holds, in lines of text for its label's tooltip: the records its data area
// holds (and the header's count when that differs), the fields, and the code page that header byte 29
// names or, when it names none, the one guessed from the text (or why none is). For a file that holds no
// readable table, the reason instead. Reads the header, the field descriptors and the guess's bounded
// sample of the text, and never opens anything but a regular file (a pipe or a terminal would block).
QString sourceSummary(const std::string& path);

}  // namespace dbf2ext
