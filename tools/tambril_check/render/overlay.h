// How a picture shows the test: the frame's colours from the host pixels, and the pixels the
// test keeps marked by the channels and sides that left the range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/host_records.h"
#include "tools/tambril_check/check/colour_matrix.h"

// Clip: the clip view, kept pixels in their colour and the rest black. Overlay: the frame
// dimmed, with the kept pixels marked.
enum class PngMode { Clip, Overlay };

// A channel of 0..4096 as 8 bits: scaled, clamped and rounded half away from zero, as
// std::lround rounds, without its call (for 0..255 the whole part by truncation and the
// fraction left over are both exact).
inline std::uint8_t Channel8(double value) {
    const double scaled = std::clamp(value * (255.0 / 4096.0), 0.0, 255.0);
    const int whole = static_cast<int>(scaled);
    return static_cast<std::uint8_t>(whole + (scaled - whole >= 0.5 ? 1 : 0));
}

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
    // With the filter's own weights (FilterWeights), the same from the pixel's channels as
    // clip/decide_in_double.h computes them, for a picture that has them already.
    bool FilterWeights() const { return weights_ == nullptr; }
    void FromFilterChannels(const double channel[3], bool above[3], bool below[3]) const {
        for (int c = 0; c < 3; ++c) {
            below[c] = channel[c] < filterBounds_.lower[c];
            above[c] = channel[c] > filterBounds_.upper[c];
        }
    }
    // The bounds each of the filter's channels is compared with: a channel is below when less
    // than lower, above when greater than upper. A side switched off lies at an infinity that
    // no channel passes, so that a row of pixels is tested without a branch.
    struct FilterBounds {
        double lower[3];
        double upper[3];
    };
    const FilterBounds& Bounds() const { return filterBounds_; }

private:
    const MatrixWeights* weights_;  // null: the filter's own weights, in doubles
    ScaledBounds bounds_;
    FilterBounds filterBounds_;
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
