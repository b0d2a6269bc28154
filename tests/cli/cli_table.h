#pragma once

#include "dbf_image.h"

namespace dbf2ext::test {

// A small source for the console program: a Cyrillic name in code page 1251 and a deleted record.
inline const TDbfImage kTable =
    TDbfImage({{"NAME", 'C', 6}, {"QTY", 'N', 4}}).record({"\xC8\xE2\xE0\xED", "  12"}).record({"Petr", "   3"}, true);

}  // namespace dbf2ext::test
