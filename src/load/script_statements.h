#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dbf2ext {

// The statements of a script as isql runs them, each without its terminator and the blanks around it: ";" ends a
// statement until "SET TERM x;" makes x the terminator; terminators inside quoted strings, delimited identifiers and
// comments end nothing. The SET TERM commands themselves, which belong to isql and not to Firebird, are left out,
// and so is text after the last terminator when it is blank.
std::vector<std::string> scriptStatements(std::string_view script);

}  // namespace dbf2ext
