#pragma once

#include <cstdint>

namespace dbf2ext {

// What a run needs of a progress indicator whose minimum is 0.
class TProgressSink {
public:
    virtual ~TProgressSink() = default;
    // The range becomes 0..blocks, the number of blocks the run will copy.
    virtual void setMaximum(std::int64_t blocks) = 0;
    // Advances by one block.
    virtual void step() = 0;
    // Puts the position back to 0; must not throw.
    virtual void reset() noexcept = 0;
};

}  // namespace dbf2ext
