// TAMBRIL — colour-range diagnostic filter.
// The frame walk and the host's callback. Built for the oldest CPU the host runs on: it
// only reads the settings, asks which row this CPU runs, and walks the rows.
#include <cstddef>

#include "clip/clip_test.h"

void ClipFrame(const FrameInfo& frame, const ClipSettings& settings, ClipRow row) {
    YCbCrPixel* const pixels = frame.pixels;
    const std::int32_t width = frame.width;
    const std::int32_t pitch = frame.pitch;
    // Signed throughout: no rows for a height of zero or less, and a negative pitch walks
    // the rows backwards from the buffer address.
    for (std::int32_t r = 0; r < frame.height; ++r) {
        row(pixels + static_cast<std::ptrdiff_t>(r) * pitch, width, settings);
    }
}

extern "C" std::int32_t HOST_CALL ProcessFrame(FilterInstance* instance, FrameInfo* frame) {
    ClipFrame(*frame, ReadClipSettings(*instance), BestClipRow());
    return 1;
}
