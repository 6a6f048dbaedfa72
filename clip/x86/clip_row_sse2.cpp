// TAMBRIL — colour-range diagnostic filter.
// The row with SSE2: built with -msse2 (and SSE2 doubles in the 32-bit build), called only
// on CPUs that have it.
#include "clip/x86/clip_rows_x86.h"
#include "clip/x86/count_driver.h"
#include "clip/x86/kernel_sse2.h"

void ClipRowSse2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Sse2Kernel>(row, width, settings);
}

KeptSpan CountRowSse2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                         std::uint8_t* kept) {
    return CountRowWith<Sse2Kernel>(row, width, settings, counts, kept);
}
