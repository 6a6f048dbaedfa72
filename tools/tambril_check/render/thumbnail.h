// Small pictures of a frame for the HTML report: the clip view and the overlay side by side
// at a whole fraction of the frame's size. A block of the frame becomes one pixel, and any
// pixel out of range in the block marks it, so a small clipping spot never vanishes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/check/colour_matrix.h"
#include "tools/tambril_check/check/frame_check.h"

struct Thumbnail {
    int width = 0;
    int height = 0;
    int scale = 1;                         // frame pixels per thumbnail pixel, each way
    std::vector<std::uint8_t> clip;        // RGB, 3 bytes a pixel
    std::vector<std::uint8_t> overlay;
};

// Renders frame `number` no wider than maxWidth pixels. Throws what the checker throws.
Thumbnail MakeThumbnail(FrameChecker& checker, const Y4mFormat& format, const ClipSettings& settings,
                        ColourMatrix matrix, const Y4mFrame& frame, std::int64_t number, int maxWidth);
