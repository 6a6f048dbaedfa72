// TAMBRIL — colour-range diagnostic filter.
// The AVX-512 kernel for first_look_test.cpp: built with the AVX-512 flags, and nothing in it
// but what first_look_avx512.h declares.
#include "clip/x86/kernel_avx512.h"  // first: it includes the intrinsics' header in its own way
#include "tests/x86/first_look_avx512.h"

const Avx2Weights Avx512FirstLookWeights = {Avx512Kernel::CrToR, Avx512Kernel::CbToG, Avx512Kernel::CrToG,
                                            Avx512Kernel::CbToB};

namespace {

std::uint16_t Lane0(__m512i v) {
    std::uint16_t words[32];
    _mm512_storeu_si512(words, v);
    return words[0];
}

}  // namespace

Avx2Thresholds Avx512FirstLookThresholds(const ClipSettings& settings) {
    const Avx512Kernel::FirstLookLimits limits = Avx512Kernel::MakeFirstLookLimits(settings);
    return {Lane0(limits.inLow), Lane0(limits.inSpan), Lane0(limits.outFrom), Lane0(limits.outWidth)};
}

void Avx512FirstLookBlocks(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned) {
    const Avx512Kernel::FirstLookLimits limits = Avx512Kernel::MakeFirstLookLimits(settings);
    for (int i = 0; i < count; ++i) returned[i] = Avx512Kernel::FirstLook(blocks + i * Avx512Kernel::Pixels, limits);
}
