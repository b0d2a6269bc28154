#pragma once

namespace dbf2ext {

// The recoding applied to character fields: none, ANSI (1251) to OEM (866), OEM (866) to ANSI (1251).
enum class TRecodeMode : int { none = 0, ansiToOem = 1, oemToAnsi = 2 };

}  // namespace dbf2ext
