#pragma once

#include <functional>
#include <utility>

#include "fake_sinks.h"

namespace dbf2ext::test {

// A progress indicator that runs an action once the first block has been copied, so that a test can change
// the files in the middle of a run.
class TActingProgress : public TRecordingProgress {
public:
    explicit TActingProgress(std::function<void()> action) : m_action(std::move(action)) {}
    void step() override
    {
        TRecordingProgress::step();
        if (steps == 1) m_action();
    }

private:
    std::function<void()> m_action;
};

}  // namespace dbf2ext::test
