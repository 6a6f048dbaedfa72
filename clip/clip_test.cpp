// TAMBRIL — colour-range diagnostic filter.
// The reference decision and row. In the 32-bit build this file needs SSE2 doubles.
#include "clip/clip_test.h"

#include "clip/decide_in_double.h"

bool IsOutOfRange(YCbCrPixel pixel, ClipSettings settings) { return DecideInDouble(pixel, settings); }

void ClipRowReference(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipPixelsInDouble(row, width, settings);
}
