#pragma once

#include <map>
#include <string>

#include "load_run.h"

namespace dbf2ext {

// The end of a load in Russian, as the console program sums it up: a line per table (rows read, loaded and
// deleted records left out, or why it did not load, with the refusal told by its conversion in `refusals`,
// by source), then the totals and where the database is.
std::string loadSummary(const TLoadRequest& request, const TLoadTotals& totals,
                        const std::map<std::string, std::string>& refusals);

}  // namespace dbf2ext
