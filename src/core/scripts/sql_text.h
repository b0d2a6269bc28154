#pragma once

// The pieces of SQL text both scripts write the same way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dbf2ext {

inline constexpr const char* kLineEnd = "\r\n";
inline constexpr const char* kIndent = "       ";

// A string literal in SQL: single quotes, each quote inside doubled, so that any path stays a path.
inline std::string sqlStringLiteral(const std::string& text)
{
    std::string literal = "'";
    for (char c : text) {
        literal += c;
        if (c == '\'') literal += '\'';
    }
    return literal + "'";
}

// Declaring the character set fixes the bytes a column takes whatever the database's default is.
inline std::string characterSetClause(const std::string& characterSet)
{
    return characterSet.empty() ? "" : " character set " + characterSet;
}

// The one character set offered that cannot hold every byte: a value with a byte above 0x7F would abort
// an insert into it.
inline constexpr const char* kAsciiCharacterSet = "ASCII";

// The longest varchar Firebird declares in a single-byte character set, in bytes: its length word takes two of
// the 32767.
inline constexpr std::int64_t kMaxFirebirdVarcharBytes = 32765;

// The condition that `text`, at most `length` bytes, holds no byte above 0x7F: read as NONE, which takes any
// byte, so that the test itself never fails on one; as a BLOB when no varchar holds it.
inline std::string holdsOnlyAscii(const std::string& text, std::size_t length)
{
    const std::string type = static_cast<std::int64_t>(length) > kMaxFirebirdVarcharBytes
        ? std::string("blob sub_type text")
        : "varchar(" + std::to_string(length) + ")";
    return "cast(" + text + " as " + type
        + " character set NONE) similar to '[^' || ascii_char(128) || '-' || ascii_char(255) || ']*'";
}

// Each item on its own indented line, separated by commas.
inline std::string listLines(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += kIndent + items[i];
        if (i + 1 < items.size()) text += std::string(",") + kLineEnd;
    }
    return text;
}

}  // namespace dbf2ext
