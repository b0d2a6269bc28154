#include "plan/batch_plan.h"

#include <unordered_map>

#include "files/same_file.h"
#include "messages.h"

namespace dbf2ext {

std::vector<std::optional<std::string>> batchRefusals(std::span<const TConversionJob> jobs,
                                                      std::span<const TJobFacts> facts)
{
    std::vector<std::string> sources;
    std::unordered_map<std::string, std::size_t> sourceOwners;
    std::unordered_map<std::string, std::size_t> memoOwners;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        sources.push_back(facts[i].source.identity);
        sourceOwners.emplace(sources.back(), i);
        for (const TPathFacts& memo : facts[i].memoFiles) memoOwners.emplace(memo.identity, i);
    }

    std::unordered_map<std::string, std::size_t> outputOwners;
    std::vector<std::optional<std::string>> refusals(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::vector<std::string> outputs;
        for (const TPathFacts* output : outputFacts(facts[i])) outputs.push_back(output->identity);
        for (const std::string& output : outputs) {
            const auto source = sourceOwners.find(output);
            if (source != sourceOwners.end() && output != sources[i]) {
                refusals[i] = messages::kOutputIsBatchSource + jobs[source->second].sourcePath;
                break;
            }
            const auto memo = memoOwners.find(output);
            if (memo != memoOwners.end() && memo->second != i) {
                refusals[i] = messages::kOutputIsBatchMemoFile + jobs[memo->second].sourcePath;
                break;
            }
            const auto owner = outputOwners.find(output);
            if (owner != outputOwners.end()) {
                refusals[i] = messages::kOutputOfBatchSource + jobs[owner->second].sourcePath;
                break;
            }
        }
        // A job that names its own source, or one file twice, is refused by its run and writes nothing.
        const bool refusedByItsRun = pathConflict(facts[i]) != nullptr;
        if (refusals[i] || refusedByItsRun) continue;
        for (const std::string& output : outputs) outputOwners.emplace(output, i);
    }
    return refusals;
}

}  // namespace dbf2ext
