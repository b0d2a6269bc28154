#include "copy/recode_kernels.h"

#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DBF2EXT_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace dbf2ext {

namespace {

void applyPortable(std::span<std::byte> bytes, const TRecodeRow& substitution, std::span<const std::uint8_t> mask,
                   std::size_t period, std::size_t phase)
{
    std::size_t q = phase;
    for (std::byte& byte : bytes) {
        if (mask[q] != 0) byte = std::byte{substitution[std::to_integer<std::uint8_t>(byte)]};
        if (++q == period) q = 0;
    }
}

#ifdef DBF2EXT_X86_KERNELS

// Each vector kernel walks whole vectors, with unaligned loads of data and mask from any byte, and
// leaves the bytes past the last whole vector to the portable loop, from the phase it reached.
// The loops are written out in each kernel: a lambda would not inherit the kernel's target.

__attribute__((target("avx2"))) void applyAvx2(std::span<std::byte> bytes, const TRecodeRow& substitution,
                                               std::span<const std::uint8_t> mask, std::size_t period,
                                               std::size_t phase)
{
    constexpr std::size_t kWidth = 32;
    // The upper half of the row as eight 16-entry tables, one per high nibble 8 to F, for vpshufb.
    __m256i tables[8];
    for (int h = 0; h < 8; ++h)
        tables[h] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(substitution.data() + 128 + 16 * h)));
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    const std::size_t advance = kWidth % period;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::size_t q = phase;
    std::size_t i = 0;
    for (; i + kWidth <= bytes.size(); i += kWidth) {
        auto* at = reinterpret_cast<__m256i*>(data + i);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i chosen =
            _mm256_and_si256(x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.data() + q)));
        q += advance;
        if (q >= period) q -= period;
        // Most vectors of text padded with spaces, and all of the other fields, have nothing to change.
        if (_mm256_movemask_epi8(chosen) == 0) continue;
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), lowNibble);
        const __m256i low = _mm256_and_si256(x, lowNibble);
        __m256i result = x;
        for (int h = 0; h < 8; ++h) {
            const __m256i inTable = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(8 + h)));
            result = _mm256_blendv_epi8(result, _mm256_shuffle_epi8(tables[h], low), inTable);
        }
        _mm256_storeu_si256(at, _mm256_blendv_epi8(x, result, chosen));
    }
    applyPortable(bytes.subspan(i), substitution, mask, period, q);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void applyAvx512(std::span<std::byte> bytes,
                                                                        const TRecodeRow& substitution,
                                                                        std::span<const std::uint8_t> mask,
                                                                        std::size_t period, std::size_t phase)
{
    constexpr std::size_t kWidth = 64;
    // vpermi2b looks up 128 entries at once, indexed by the low seven bits: the row's upper half.
    const __m512i lowerTable = _mm512_loadu_si512(substitution.data() + 128);
    const __m512i upperTable = _mm512_loadu_si512(substitution.data() + 192);
    const std::size_t advance = kWidth % period;
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    std::size_t q = phase;
    std::size_t i = 0;
    for (; i + kWidth <= bytes.size(); i += kWidth) {
        const __m512i x = _mm512_loadu_si512(data + i);
        const __mmask64 chosen = _mm512_movepi8_mask(_mm512_and_si512(x, _mm512_loadu_si512(mask.data() + q)));
        q += advance;
        if (q >= period) q -= period;
        if (chosen == 0) continue;
        const __m512i result = _mm512_permutex2var_epi8(lowerTable, x, upperTable);
        _mm512_storeu_si512(data + i, _mm512_mask_mov_epi8(x, chosen, result));
    }
    applyPortable(bytes.subspan(i), substitution, mask, period, q);
}

#endif

std::vector<TRecodeKernel> detectKernels()
{
    std::vector<TRecodeKernel> kernels;
#ifdef DBF2EXT_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        kernels.push_back({"avx512vbmi", applyAvx512});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", applyAvx2});
#endif
    kernels.push_back({"portable", applyPortable});
    return kernels;
}

}  // namespace

std::span<const TRecodeKernel> availableRecodeKernels()
{
    static const std::vector<TRecodeKernel> kernels = detectKernels();
    return kernels;
}

}  // namespace dbf2ext
