#pragma once

#include <string>
#include <vector>

#include "plan/run_notes.h"

namespace dbf2ext::test {

// The English texts of notes, in order.
inline std::vector<std::string> textsOf(const TRunNotes& notes)
{
    std::vector<std::string> texts;
    for (const TRunNote& note : notes) texts.push_back(note.text);
    return texts;
}

}  // namespace dbf2ext::test
