/*
 * Settles clashes between the entries of one batch. batchRefusals gathers the identities of all
 * sources and memo files, then walks the jobs in order, either recording a refusal or letting a
 * job claim its outputs against later ones. batchTableNames walks the sources in the same way,
 * reserving each table name along with the typed and memo names derived from it. Where two outputs
 * or two names clash, the earlier entry keeps its own, so the order of the input matters.
 */
#include "plan/batch_plan.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "files/same_file.h"
#include "messages.h"
#include "plan/column_names.h"
#include "plan/output_paths.h"
#include "scripts/typed_script_writer.h"

namespace dbf2ext {

std::vector<std::optional<std::string>> batchRefusals(std::span<const TConversionJob> jobs,
                                                      std::span<const TJobFacts> facts)
{
    std::vector<std::string> sources;
    std::unordered_map<std::string, std::size_t> sourceOwners;
    std::unordered_map<std::string, std::size_t> memoOwners;
    // A full pass comes first because an output may hit the source of a later job. Both spans are
    // read by the same index, so facts needs an entry for every job.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        sources.push_back(facts[i].source.identity);
        // emplace keeps the first owner when several jobs share a source, so messages name the
        // earliest.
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
            // A job's output on its own source is left to pathConflict below.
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
        // Only a job that will write claims its outputs; a refused one leaves its names free for
        // later jobs.
        if (refusals[i] || refusedByItsRun) continue;
        for (const std::string& output : outputs) outputOwners.emplace(output, i);
    }
    return refusals;
}

std::vector<std::string> batchTableNames(std::span<const std::string> sources)
{
    // Short enough that "_data" and "_memo" fit after it within 31 bytes, so that a table's followers differ
    // whenever the tables do; a legal name is ASCII, so any cut is whole characters.
    const std::size_t longest = kMaxIdentifierBytes - std::string_view(kTypedTableSuffix).size();
    std::unordered_set<std::string> used;
    const auto tablesOf = [](const std::string& name) {
        const std::string typed = defaultTypedTableName(name);
        return std::array{name, typed, memoTableName(name, typed)};
    };
    const auto isFree = [&](const std::string& name) {
        const auto tables = tablesOf(name);
        return std::none_of(tables.begin(), tables.end(),
                            [&used](const std::string& table) { return used.contains(firebirdNameKey(table)); });
    };
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        std::string stem = sourceStem(sources[i]);
        if (stem.empty()) stem = "TABLE" + std::to_string(i + 1);
        const std::string legal =
            legalColumnName(stem, nameCodingOf(TRecodeMode::none, 0, stem), i + 1).substr(0, longest);
        std::string name = legal;
        // Each try cuts the original legal name afresh, so suffixes never pile up: if longest is
        // 26, "_2" leaves room for 24 bytes and "_10" for 23.
        for (int suffix = 2; !isFree(name); ++suffix) {
            const std::string tail = "_" + std::to_string(suffix);
            name = legal.substr(0, longest - tail.size()) + tail;
        }
        // Reserving all three names also keeps a later source from taking an earlier one's typed
        // or memo table name.
        for (const std::string& table : tablesOf(name)) used.insert(firebirdNameKey(table));
        names.push_back(name);
    }
    return names;
}

}  // namespace dbf2ext
