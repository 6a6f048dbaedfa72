// Small pictures of a frame for the HTML report: the clip view and the overlay side by side
// at a whole fraction of the frame's size. A block of the frame becomes one pixel, and any
// pixel out of range in the block marks it, so a small clipping spot never vanishes.
#pragma once

#include <cstdint>
#include <functional>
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

// Where a thumbnail's frame rows come from, top to bottom: row `row`'s host pixels (the
// frame's width of them) and, for each, whether the test keeps it.
using ThumbnailRows = std::function<void(int row, YCbCrPixel* pixels, std::uint8_t* kept)>;

// The same from rows given one by one, of a width x height frame. path: the vector build to
// add the rows with ("sse2", "avx2", "avx512": tests, benchmarks), or null for the fastest
// this CPU runs; throws std::invalid_argument when it is not one of those or not available.
Thumbnail MakeThumbnail(int width, int height, const ThumbnailRows& rows, const ClipSettings& settings,
                        ColourMatrix matrix, int maxWidth, const char* path = nullptr);
