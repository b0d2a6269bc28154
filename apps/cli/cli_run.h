#pragma once

#include <string_view>

#include "cli_options.h"

namespace dbf2ext {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

// Converts every source the options name, one after another, each into its own outputs; goes on after
// a refusal or a failure. Returns the highest exit status of the sources.
int convertSources(const TOptions& options, std::string_view programName);

// Describes every source the options name and the columns it would get, converting nothing.
int describeSources(const TOptions& options);

}  // namespace dbf2ext
