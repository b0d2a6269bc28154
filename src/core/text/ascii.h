#pragma once

// Letter case as SQL identifiers and Firebird's names compare it: ASCII letters only, whatever the locale.

#include <string>
#include <string_view>

namespace dbf2ext {

constexpr bool isAsciiLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char asciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiUpperCase(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper) c = asciiUpper(c);
    return upper;
}

}  // namespace dbf2ext
