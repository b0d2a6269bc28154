#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "copy/field_recoder.h"

namespace dbf2ext {

// Bytes of mask beyond one period, so that a kernel may load a whole vector of it from any phase.
inline constexpr std::size_t kRecodeMaskSlack = 64;

// One way of recoding the bytes that a periodic mask selects. `mask` holds `period` + kRecodeMaskSlack
// entries, entry j being 0xFF when byte j mod period of each period is to be recoded and 0 otherwise;
// bytes[i] lies at offset (phase + i) mod period of its period. Bytes below 0x80 are never changed:
// every substitution row leaves them as they are.
struct TRecodeKernel {
    const char* name;
    void (*apply)(std::span<std::byte> bytes, const TRecodeRow& substitution, std::span<const std::uint8_t> mask,
                  std::size_t period, std::size_t phase);
};

// The kernels this processor can run, fastest first; the last one is plain C++ and runs anywhere.
std::span<const TRecodeKernel> availableRecodeKernels();

}  // namespace dbf2ext
