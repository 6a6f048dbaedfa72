// TAMBRIL — colour-range diagnostic filter.
// The reference decision and row. In the 32-bit build this file needs SSE2 doubles.
#include "clip/clip_test.h"

#include "clip/count_in_double.h"
#include "clip/decide_in_double.h"

bool IsOutOfRange(YCbCrPixel pixel, ClipSettings settings) { return DecideInDouble(pixel, settings); }

void ClipRowReference(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipPixelsInDouble(row, width, settings);
}

KeptSpan CountRowReference(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                           ClipCounts& counts, std::uint8_t* kept) {
    KeptSpan span{-1, -1};
    if (width > 0) CountPixelsInDouble(row, 0, width, settings, counts, kept, span);
    return span;
}
