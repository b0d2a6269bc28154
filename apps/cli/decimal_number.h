#pragma once

#include <CLI/CLI.hpp>

namespace dbf2ext {

// A check for a numeric option written in decimal digits only: "010" is ten, while "0x10", "1e3", "+5"
// and "" are refused with a text saying so. It passes the number on without leading zeros, which the
// option's own conversion would read as octal.
CLI::Validator decimalNumber();

}  // namespace dbf2ext
