#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conversion.h"
#include "progress.h"

namespace dbf2ext::test {

// Records what a run tells its progress indicator.
class TRecordingProgress : public TProgressSink {
public:
    void setMaximum(std::int64_t blocks) override { maximums.push_back(blocks); }
    void step() override
    {
        ++steps;
        ++position;
    }
    void reset() noexcept override
    {
        ++resets;
        // Only the position goes back: after three steps and a reset, steps is still 3 and
        // position 0.
        position = 0;
    }

    std::vector<std::int64_t> maximums;
    std::int64_t steps = 0;
    std::int64_t position = 0;
    int resets = 0;
};

// Records like TRecordingProgress and runs `action` once, when the first block has been copied.
class TActingProgress : public TRecordingProgress {
public:
    explicit TActingProgress(std::function<void()> action) : m_action(std::move(action)) {}
    void step() override
    {
        // Counting comes first, so the step stays counted even if the action throws.
        TRecordingProgress::step();
        // Tests steps, not position, because a reset would let position reach 1 again and repeat
        // the action.
        if (steps == 1) m_action();
    }

private:
    std::function<void()> m_action;
};

// Records the boxes a run shows.
class TRecordingMessages : public TMessageSink {
public:
    void error(const std::string& text) override { errors.push_back(text); }
    void done(const std::string& text) override { dones.push_back(text); }
    void renamed(const std::string& text) override { renamings.push_back(text); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void typedScriptWritten(const std::string& text) override { typedScripts.push_back(text); }

    std::vector<std::string> errors;
    std::vector<std::string> dones;
    std::vector<std::string> renamings;
    std::vector<std::string> warnings;
    std::vector<std::string> typedScripts;
};

}  // namespace dbf2ext::test
