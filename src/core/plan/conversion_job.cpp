#include "plan/conversion_job.h"

#include "messages.h"

namespace dbf2ext {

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
        for (std::size_t j = 0; j < i; ++j)
            if (outputs[i]->identity == outputs[j]->identity) return messages::kOutputsCoincide;
    }
    return nullptr;
}

TJobFacts lookAtJob(const TConversionJob& job)
{
    TJobFacts facts{lookAt(job.sourcePath), lookAt(job.dataPath), lookAt(job.scriptPath), std::nullopt, std::nullopt};
    if (job.typedScriptPath) facts.typedScript = lookAt(*job.typedScriptPath);
    if (job.typedScriptPath && job.memoDataPath) facts.memoData = lookAt(*job.memoDataPath);
    return facts;
}

}  // namespace dbf2ext
