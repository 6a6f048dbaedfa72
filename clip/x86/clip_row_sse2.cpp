// TAMBRIL — colour-range diagnostic filter.
// The row with SSE2: built with -msse2 (and SSE2 doubles in the 32-bit build), called only
// on CPUs that have it.
#include "clip/x86/clip_block_sse2.h"
#include "clip/x86/clip_rows_x86.h"

void ClipRowSse2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    if (width <= 0) return;
    std::int32_t c = 0;
    if (CoarseApplies(settings)) {
        const Sse2Coarse limits = MakeSse2Coarse(settings);
        YCbCrPixel* const end = row + (width - width % 8);  // after the last whole block
        // The first look, from block on to the first block that needs the exact decision.
        const auto sortPlainBlocks = [&](YCbCrPixel* block) {
            while (block != end && SortBlock8(block, limits)) block += 8;
            return block;
        };
        YCbCrPixel* block = sortPlainBlocks(row);
        // Most rows never need the exact decision: its weights are built at the first block that does.
        if (block != end) {
            const Sse2Weights weights = MakeSse2Weights(MakeIntegerDecision(settings));
            constexpr int exactRun = 32;
            do {
                // Where one block needed the exact decision the next few likely do too (a
                // stretch of pixels along a bound): they go there directly, then the first
                // look resumes.
                for (int k = 0; k <= exactRun && block != end; ++k, block += 8) ClipBlock8<true>(block, weights, settings);
                block = sortPlainBlocks(block);
            } while (block != end);
        }
        c = static_cast<std::int32_t>(end - row);
    }
    if (width - c >= 8) {  // whole blocks the first look did not take
        const Sse2Weights weights = MakeSse2Weights(MakeIntegerDecision(settings));
        for (; width - c >= 8; c += 8) ClipBlock8<false>(row + c, weights, settings);
    }
    // The last few pixels: the reference decision, exact by construction.
    for (; c < width; ++c) {
        if (!DecideInDouble(row[c], settings)) row[c] = YCbCrPixel{0, 0, 0};
    }
}
