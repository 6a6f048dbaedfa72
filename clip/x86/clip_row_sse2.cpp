// TAMBRIL — colour-range diagnostic filter.
// The row with SSE2: built with -msse2 (and SSE2 doubles in the 32-bit build), called only
// on CPUs that have it.
#include "clip/x86/clip_block_sse2.h"
#include "clip/x86/clip_rows_x86.h"

void ClipRowSse2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    if (width <= 0) return;
    const Sse2Weights weights = MakeSse2Weights(MakeIntegerDecision(settings));
    std::int32_t c = 0;
    if (CoarseApplies(settings)) {
        const Sse2Coarse limits = MakeSse2Coarse(settings);
        for (; width - c >= 8; c += 8) SortBlock8(row + c, limits, weights, settings);
    }
    for (; width - c >= 8; c += 8) ClipBlock8(row + c, weights, settings);
    // The last few pixels: the reference decision, exact by construction.
    for (; c < width; ++c) {
        if (!DecideInDouble(row[c], settings)) row[c] = YCbCrPixel{0, 0, 0};
    }
}
