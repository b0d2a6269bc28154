#pragma once

#include <string>
#include <vector>

#include "cli_options.h"

namespace dbf2ext {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

// Called in a catch block: says on the error stream what the exception being handled says about `subject`
// (memory that ran out in words) and returns the exit status of a failure, 2.
int statusOfFailure(const std::string& subject);

// The conversion of each source the options name. Throws CLI::ValidationError when an output's path
// cannot be derived.
std::vector<TConversionJob> jobsOf(const TOptions& options);

// Runs the jobs one after another, each into its own outputs; goes on after a refusal or a failure.
// Returns the highest exit status of the jobs.
int convertJobs(const std::vector<TConversionJob>& jobs, const TOptions& options, const std::string& programName);

// Describes every source the options name and the columns it would get, converting nothing.
int describeSources(const TOptions& options);

}  // namespace dbf2ext
