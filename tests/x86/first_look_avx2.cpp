// TAMBRIL — colour-range diagnostic filter.
// The AVX2 kernel for first_look_test.cpp: built with -mavx2, and nothing in it but what
// first_look_avx2.h declares.
#include "tests/x86/first_look_avx2.h"

#include "clip/x86/kernel_avx2.h"

// A const at namespace scope is local to its file by default; the extern declaration in the
// included header is what lets the test link to this one.
const Avx2Weights Avx2FirstLookWeights = {Avx2Kernel::CrToR, Avx2Kernel::CbToG, Avx2Kernel::CrToG,
                                          Avx2Kernel::CbToB};

namespace {

std::uint16_t Lane0(__m256i v) {
    // One lane stands for the whole vector, because MakeFirstLookLimits puts the same word in
    // every lane.
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v)));
}

}  // namespace

Avx2Thresholds Avx2FirstLookThresholds(const ClipSettings& settings) {
    const Avx2Kernel::FirstLookLimits limits = Avx2Kernel::MakeFirstLookLimits(settings);
    return {Lane0(limits.inLow), Lane0(limits.inSpan), Lane0(limits.outFrom), Lane0(limits.outWidth)};
}

void Avx2FirstLookBlocks(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned) {
    const Avx2Kernel::FirstLookLimits limits = Avx2Kernel::MakeFirstLookLimits(settings);
    for (int i = 0; i < count; ++i) returned[i] = Avx2Kernel::FirstLook(blocks + i * Avx2Kernel::Pixels, limits);
}

void Avx2MulHrs(const std::int16_t* values, int count, std::int16_t weight, std::int16_t* products) {
    const __m256i w = _mm256_set1_epi16(weight);
    // Each step reads and writes 16 whole values, so count must be a multiple of 16: with 20, the
    // second step would touch elements 16 to 31. The arrays need no special alignment.
    for (int i = 0; i < count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(products + i), _mm256_mulhrs_epi16(v, w));
    }
}
