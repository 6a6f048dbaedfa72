// How a picture shows the test: the frame's colours, and the channels out of range marked.
#include "tools/tambril_check/render/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "clip/clip_test.h"
#include "clip/decide_in_double.h"
#include "tools/tambril_check/render/caption.h"

void HostToRgb8(YCbCrPixel p, std::uint8_t rgb[3]) {
    const double y = p.Y, cb = p.Cb, cr = p.Cr;
    rgb[0] = Channel8(RedInDouble(y, cb, cr));
    rgb[1] = Channel8(GreenInDouble(y, cb, cr));
    rgb[2] = Channel8(BlueInDouble(y, cb, cr));
}

ChannelSideTest::ChannelSideTest(const ClipSettings& settings, ColourMatrix matrix) : weights_(WeightsOf(matrix)) {
    // A standard's channels in integer form against the bounds scaled alike: exact. The
    // filter's own channels, each computed once exactly as its decision computes them
    // (clip/decide_in_double.h), against each switched-on side: the answers of IsOutOfRange
    // with one channel and one side switched on, for a sixth of the work.
    if (weights_) bounds_ = ScaleBounds(*weights_, settings);
    const double lower = -static_cast<double>(settings.Tolerance);
    const double upper = static_cast<double>(settings.Tolerance) + RangeTop;
    const double never = std::numeric_limits<double>::infinity();
    const bool on[3] = {settings.CheckRed, settings.CheckGreen, settings.CheckBlue};
    for (int c = 0; c < 3; ++c) {
        filterBounds_.lower[c] = on[c] && settings.CheckLower ? lower : -never;
        filterBounds_.upper[c] = on[c] && settings.CheckUpper ? upper : never;
    }
}

void ChannelSideTest::operator()(YCbCrPixel pixel, bool above[3], bool below[3]) const {
    if (const MatrixWeights* w = weights_) {
        const std::int64_t y = pixel.Y, cb = pixel.Cb, cr = pixel.Cr;
        const std::int64_t forms[3] = {RedBlueScale * y + w->redCr * cr, w->greenScale * y - w->greenCb * cb - w->greenCr * cr,
                                       RedBlueScale * y + w->blueCb * cb};
        for (int c = 0; c < 3; ++c) {
            below[c] = forms[c] < bounds_.lower[c];
            above[c] = forms[c] > bounds_.upper[c];
        }
        return;
    }
    const double y = pixel.Y, cb = pixel.Cb, cr = pixel.Cr;
    const double channel[3] = {RedInDouble(y, cb, cr), GreenInDouble(y, cb, cr), BlueInDouble(y, cb, cr)};
    FromFilterChannels(channel, above, below);
}

void ChannelSides(YCbCrPixel pixel, const ClipSettings& settings, ColourMatrix matrix, bool above[3], bool below[3]) {
    ChannelSideTest(settings, matrix)(pixel, above, below);
}

void RenderRow(PngMode mode, const ClipSettings& settings, ColourMatrix matrix, int width, int row,
               const YCbCrPixel* pixels, const std::uint8_t* kept, std::uint8_t* rgb) {
    const ChannelSideTest sides(settings, matrix);
    for (int i = 0; i < width; ++i) {
        std::uint8_t* out = rgb + 3 * i;
        if (mode == PngMode::Clip) {
            if (kept[i]) {
                HostToRgb8(pixels[i], out);
            } else {
                out[0] = out[1] = out[2] = 0;
            }
            continue;
        }
        if (!kept[i]) {
            HostToRgb8(pixels[i], out);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(out[c] / 3);
            continue;
        }
        bool above[3], below[3];
        sides(pixels[i], above, below);
        OverlayMarking(above, below, i, row, out);
    }
}

void OverlayMarking(const bool above[3], const bool below[3], int x, int y, std::uint8_t rgb[3]) {
    const bool anyAbove = above[0] || above[1] || above[2];
    const bool anyBelow = below[0] || below[1] || below[2];
    // The stripes show what is below; between them, what is above, or black.
    const bool* shown = StripeAt(x, y) ? (anyBelow ? below : above) : (anyAbove ? above : nullptr);
    for (int c = 0; c < 3; ++c) rgb[c] = shown != nullptr && shown[c] ? 255 : 0;
}
