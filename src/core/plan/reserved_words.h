#pragma once

#include <string_view>

namespace dbf2ext {

// Whether `word` is one of Firebird's reserved words (the list of Firebird 5.0, which holds those of
// 3.0 and 4.0), whatever its letter case. A reserved word cannot be an unquoted column name.
bool isReservedWord(std::string_view word);

}  // namespace dbf2ext
