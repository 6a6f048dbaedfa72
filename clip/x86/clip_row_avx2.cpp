// TAMBRIL — colour-range diagnostic filter.
// The row with AVX2: built with -mavx2 (and SSE2 doubles in the 32-bit build, never FMA),
// called only where the CPU has AVX2 and the operating system saves its registers.
#include "clip/x86/clip_rows_x86.h"
#include "clip/x86/count_driver.h"
#include "clip/x86/kernel_avx2.h"

void ClipRowAvx2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Avx2Kernel>(row, width, settings);
}

KeptSpan CountRowAvx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                         std::uint8_t* kept) {
    return CountRowWith<Avx2Kernel>(row, width, settings, counts, kept);
}
