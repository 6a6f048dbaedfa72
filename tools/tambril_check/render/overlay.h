// How a picture shows the test: the frame's colours from the host pixels, and the pixels the
// test keeps marked by the channels and sides that left the range.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "tools/tambril_check/check/colour_matrix.h"

// Clip: the clip view, kept pixels in their colour and the rest black. Overlay: the frame
// dimmed, with the kept pixels marked.
enum class PngMode { Clip, Overlay };

// The host pixel as 8-bit R, G, B: the same weights as the clip test, 0..4096 scaled to
// 0..255 and clamped. For pictures only; the clip decision is never taken from it.
void HostToRgb8(YCbCrPixel pixel, std::uint8_t rgb[3]);

// Which channels of the pixel leave the range on which side, as the clip test with this
// matrix decides each (switched-off channels and sides never do).
void ChannelSides(YCbCrPixel pixel, const ClipSettings& settings, ColourMatrix matrix, bool above[3], bool below[3]);

// The same, with what the settings and matrix give worked out once, for every pixel of a
// picture.
class ChannelSideTest {
public:
    ChannelSideTest(const ClipSettings& settings, ColourMatrix matrix);
    void operator()(YCbCrPixel pixel, bool above[3], bool below[3]) const;

private:
    const MatrixWeights* weights_;  // null: the filter's own weights, in doubles
    ScaledBounds bounds_;
    double lower_ = 0;
    double upper_ = 0;
    bool below_[3] = {};  // the sides switched on, for each channel
    bool above_[3] = {};
};

// Renders row `row` of a picture (the host pixels before the test, and whether the test
// keeps each) as RGB, 3 bytes per pixel. Clip: kept pixels in their colour, the rest black.
// Overlay: the frame at a third of its brightness; a kept pixel lights the primaries of the
// channels that left the range (R red, G green, B blue, mixed where several did), solid for
// above and in diagonal stripes on black for below; out on both sides, the stripes
// alternate the two.
void RenderRow(PngMode mode, const ClipSettings& settings, ColourMatrix matrix, int width, int row,
               const YCbCrPixel* pixels, const std::uint8_t* kept, std::uint8_t* rgb);

// The overlay's colour for a pixel (x, y) out of range with these channels above and below:
// each lights its primary, solid above, in stripes on black below, the two alternating.
void OverlayMarking(const bool above[3], const bool below[3], int x, int y, std::uint8_t rgb[3]);
