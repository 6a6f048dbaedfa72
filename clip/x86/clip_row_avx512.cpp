// TAMBRIL — colour-range diagnostic filter.
// The row with AVX-512: built with -mavx512f -mavx512bw -mavx512vl (and SSE2 doubles in the
// 32-bit build, never FMA), called only where the CPU has all three and the operating system
// saves the mask and 512-bit registers.
#include "clip/x86/clip_rows_x86.h"
#include "clip/x86/count_driver.h"
#include "clip/x86/kernel_avx512.h"

void ClipRowAvx512(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Avx512Kernel>(row, width, settings);
}

KeptSpan CountRowAvx512(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                         std::uint8_t* kept) {
    return CountRowWith<Avx512Kernel>(row, width, settings, counts, kept);
}
