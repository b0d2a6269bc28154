#pragma once

#include <map>
#include <string>

#include "load_run.h"
#include "plan/run_notes.h"

namespace dbf2ext {

// What a source's conversion told during a load: its refusal, if any, and its notes.
struct TSourceMessages {
    std::string refusal;
    TRunNotes notes;
};

// The end of a load in Russian, as the console program tells it: a line per table (rows read, loaded and
// deleted records left out, or why it did not load, a refusal being the one its conversion told), below it
// the notes of its conversion (columns renamed, memos that are NULL and why, numbers capped...), one indented
// line each; then the totals and where the database is. `messages` is by source path.
std::string loadSummary(const TLoadRequest& request, const TLoadTotals& totals,
                        const std::map<std::string, TSourceMessages>& messages);

}  // namespace dbf2ext
