#include "plan/conversion_job.h"

#include <algorithm>

#include "messages.h"
#include "source/memo_file.h"

namespace dbf2ext {

namespace {

bool hasMemoFields(const TSourceLayout& layout)
{
    return std::any_of(layout.fields.begin(), layout.fields.end(),
                       [](const TDbfField& field) { return field.isMemo(); });
}

// Whether a run of `job` may write a memo data file, before the source says whether it has memo fields.
bool mayWriteMemoData(const TConversionJob& job)
{
    return job.typedScriptPath && job.memoDataPath;
}

// The refusal for two outputs that are one file, by their places in outputFacts' order: the data file, the
// script, the typed script, the memo data file (written only with a typed script).
const char* outputsCoincide(std::size_t first, std::size_t second)
{
    constexpr const char* kPairs[4][4] = {
        {nullptr, messages::kOutputsCoincide, messages::kDataIsTypedScript, messages::kDataIsMemoData},
        {nullptr, nullptr, messages::kScriptIsTypedScript, messages::kScriptIsMemoData},
        {nullptr, nullptr, nullptr, messages::kTypedScriptIsMemoData},
        {nullptr, nullptr, nullptr, nullptr}};
    return kPairs[first][second];
}

}  // namespace

std::vector<const TPathFacts*> outputFacts(const TJobFacts& facts)
{
    std::vector<const TPathFacts*> outputs{&facts.data, &facts.script};
    if (facts.typedScript) outputs.push_back(&*facts.typedScript);
    if (facts.memoData) outputs.push_back(&*facts.memoData);
    return outputs;
}

const char* pathConflict(const TJobFacts& facts)
{
    const std::vector<const TPathFacts*> outputs = outputFacts(facts);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i]->identity == facts.source.identity) return messages::kOutputIsSource;
        for (const TPathFacts& memo : facts.memoFiles)
            if (outputs[i]->identity == memo.identity) return messages::kOutputIsMemoFile;
        for (std::size_t j = 0; j < i; ++j)
            if (outputs[i]->identity == outputs[j]->identity) return outputsCoincide(j, i);
    }
    return nullptr;
}

std::optional<std::string> memoDataPathWritten(const TConversionJob& job, const TSourceLayout& layout)
{
    if (!mayWriteMemoData(job) || !hasMemoFields(layout)) return std::nullopt;
    return job.memoDataPath;
}

TJobFacts lookAtJob(const TConversionJob& job)
{
    TJobFacts facts{lookAt(job.sourcePath), lookAt(job.dataPath), lookAt(job.scriptPath),
                    std::nullopt,           std::nullopt,         {}};
    if (job.typedScriptPath) facts.typedScript = lookAt(*job.typedScriptPath);
    if (mayWriteMemoData(job)) facts.memoData = lookAt(*job.memoDataPath);
    // Only a typed script reads the memo file.
    if (job.typedScriptPath)
        for (const std::string& memo : memoFilesOf(job.sourcePath, job.memoPath))
            facts.memoFiles.push_back(lookAt(memo));
    return facts;
}

}  // namespace dbf2ext
