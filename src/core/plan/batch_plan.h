#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plan/conversion_job.h"

namespace dbf2ext {

// For each job of a batch, in order, the refusal its paths call for before anything is written, or
// nothing: an output that is the source or the memo file of another job, or an output of an earlier job that will write
// it (one refused neither here nor by its run's own path checks). The refusal names that other source.
// A job's conflicts with its own paths are left to runConversion. Files are told apart by the identities
// in `facts`, one entry per job as lookAtJob gives it, in time linear in the number of jobs; throws only
// for lack of memory.
std::vector<std::optional<std::string>> batchRefusals(std::span<const TConversionJob> jobs,
                                                      std::span<const TJobFacts> facts);

// The external tables' names for a batch of sources, one a source in order, so that their scripts load into
// one database: each source's stem (see sourceStem; "TABLE<n>" for an empty one) made a legal identifier as
// a field's name is, at most 26 bytes so that its typed table (name_data) and memo table (name_memo) keep the
// whole name, then distinct from every other table the batch's scripts create as Firebird compares names
// (a name met before gets "_2", "_3"...). Runs in time linear in the number of sources.
std::vector<std::string> batchTableNames(std::span<const std::string> sources);

}  // namespace dbf2ext
