// TAMBRIL — colour-range diagnostic filter.
#include "clip/x86/cpu_features.h"

#include <cpuid.h>

namespace {

unsigned long long ReadXcr0() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuFeatures features{false, false, false};
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid also covers CPUs without the CPUID instruction: it answers false there.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
    features.sse2 = (edx & bit_SSE2) != 0;

    const bool osSavesYmm = (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && (ReadXcr0() & 0x6) == 0x6;
    if (osSavesYmm && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.avx2 = (ebx & bit_AVX2) != 0;
        // XCR0: SSE (1) and AVX (2) state as above, opmask (5), upper halves of ZMM0-15 (6), ZMM16-31 (7).
        const unsigned avx512Bits = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
        features.avx512 = (ebx & avx512Bits) == avx512Bits && (ReadXcr0() & 0xE6) == 0xE6;
    }
    return features;
}
