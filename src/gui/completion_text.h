#pragma once

#include <string>

#include "plan/run_notes.h"

namespace dbf2ext {

// The text of the window's completion box: the run's own text, then, after an empty line, one line in
// Russian per note (at most 20 renamed fields, then how many more), like what the console program
// prints; the run's text alone when there is no note.
std::string completionText(const std::string& done, const TRunNotes& notes);

// One note in Russian, for the window's user.
std::string russianNote(const TRunNote& note);

}  // namespace dbf2ext
