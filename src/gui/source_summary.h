#pragma once

#include <QString>
#include <string>

namespace dbf2ext {

// What the source at `path` holds, in lines of text for its label's tooltip: the records its data area
// holds (and the header's count when that differs), the fields, and the code page that header byte 29
// names. For a file that holds no readable table, the reason instead. Reads only the header and the
// field descriptors, and never opens anything but a regular file (a pipe or a terminal would block).
QString sourceSummary(const std::string& path);

}  // namespace dbf2ext
