#pragma once

// UTF-8 as the names and paths this tool shows are checked, decoded and written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dbf2ext {

// The code point of the valid UTF-8 sequence at `at` and its length; nothing when none starts there.
// Overlong forms, surrogates and values past U+10FFFF are invalid.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view bytes, std::size_t at);

bool isValidUtf8(std::string_view bytes);

void appendUtf8(std::string& out, char32_t c);

}  // namespace dbf2ext
