#pragma once

#include <string>

namespace dbf2ext {

// The folder of the source chosen last, kept in the user's settings across runs of the program, as
// bytes; empty when none was kept.
std::string lastSourceFolder();

// Keeps the folder of `sourcePath` as the one the open chooser starts in next time; a path without
// a folder changes nothing.
void rememberSourceFolder(const std::string& sourcePath);

}  // namespace dbf2ext
