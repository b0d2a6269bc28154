#pragma once

#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace dbf2ext {

// Sources given to the window other than through its open chooser.

// The source named on the command line (`dbf2ext table.dbf`, or a file manager's "Open with"), as the
// bytes of the argument made absolute against the working folder; nothing when there is no argument.
// Later arguments are ignored. `argv` is what QApplication leaves of the program's arguments.
std::optional<std::string> sourceArgument(int argc, const char* const* argv);

// The path of the one local file a drag carries, with the exact bytes of its name (a URL carries a
// name that is no UTF-8 percent-encoded, and QUrl::toLocalFile would lose it); nothing for several
// files, a folder, a remote URL or no URL.
std::optional<std::string> droppedSource(const QMimeData& data);

// The sources a drag carries for a batch: each local file, and the files of each folder whose names end in
// ".dbf" in any letter case (not those of its subfolders), sorted by name; every path with its exact bytes.
std::vector<std::string> droppedSources(const QMimeData& data);

}  // namespace dbf2ext
