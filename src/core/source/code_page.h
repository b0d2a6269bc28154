#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dbf2ext {

// The code pages a table's text can be in that this tool knows by name.
enum class TCodePage { dos866, win1251 };

// The code page a dBASE language-driver byte (header byte 29) names: 0x26 and 0x65 name 866, 0xC9
// names 1251; any other byte names none known here.
std::optional<TCodePage> codePageOfLanguageDriver(std::uint8_t languageDriver);

// The code page's number as people write it: "866", "1251".
std::string_view codePageNumber(TCodePage codePage);

// Firebird's name for the code page's character set: "DOS866", "WIN1251".
std::string_view firebirdCharacterSet(TCodePage codePage);

// Firebird's name of the single-byte character set called `name` in any letter case ("win1251" gives
// "WIN1251"); nothing when Firebird 3 has no such single-byte set.
std::optional<std::string> singleByteCharacterSet(std::string_view name);

}  // namespace dbf2ext
