#pragma once

#include <string>
#include <string_view>

namespace dbf2ext {

// `text` made safe to show on a terminal, escaped the way `ls -b` escapes file names: control
// characters (C0, DEL and C1), bytes that are no part of valid UTF-8, the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the backslash become backslash
// escapes: \a \b \t \n \v \f \r, \\ and three octal digits per byte otherwise ("\033", "\342\200\256").
// Every other character, Cyrillic included, stays as it is.
std::string terminalText(std::string_view text);

}  // namespace dbf2ext
