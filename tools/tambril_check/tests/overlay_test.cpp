// The picture's marks of each channel and side against the filter's own decision: with its
// weights, ChannelSides must say of each channel and side what IsOutOfRange says with only
// that channel and that side switched on, also for pixels exactly on a bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "tools/tambril_check/render/overlay.h"

namespace {

void ExpectSidesOfTheDecision(YCbCrPixel pixel, const ClipSettings& settings) {
    bool above[3], below[3];
    ChannelSides(pixel, settings, ColourMatrix::Filter, above, below);
    const bool on[3] = {settings.CheckRed, settings.CheckGreen, settings.CheckBlue};
    for (int c = 0; c < 3; ++c) {
        ClipSettings one{settings.Tolerance, c == 0, c == 1, c == 2, settings.CheckLower, false};
        const bool expectBelow = on[c] && settings.CheckLower && IsOutOfRange(pixel, one);
        one.CheckLower = false;
        one.CheckUpper = settings.CheckUpper;
        const bool expectAbove = on[c] && settings.CheckUpper && IsOutOfRange(pixel, one);
        ASSERT_EQ(below[c], expectBelow) << "channel " << c << " below, pixel " << pixel.Y << "," << pixel.Cb << ","
                                         << pixel.Cr << ", tolerance " << settings.Tolerance;
        ASSERT_EQ(above[c], expectAbove) << "channel " << c << " above, pixel " << pixel.Y << "," << pixel.Cb << ","
                                         << pixel.Cr << ", tolerance " << settings.Tolerance;
    }
}

TEST(ChannelSides, SaysOfEachChannelAndSideWhatTheFiltersDecisionSays) {
    const std::uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX);
    std::vector<YCbCrPixel> pixels;
    for (int i = 0; i < 20000; ++i) {
        pixels.push_back(YCbCrPixel{static_cast<std::int16_t>(any(random)), static_cast<std::int16_t>(any(random)),
                                    static_cast<std::int16_t>(any(random))});
    }
    for (const std::int32_t tolerance : {16, 0, -5, 205, 2047, -2048, 30000}) {
        // Grey on and beside each bound: every channel equals Y exactly.
        for (const int y : {-tolerance - 1, -tolerance, -tolerance + 1, 4096 + tolerance - 1, 4096 + tolerance, 4096 + tolerance + 1}) {
            if (y >= INT16_MIN && y <= INT16_MAX) pixels.push_back(YCbCrPixel{static_cast<std::int16_t>(y), 0, 0});
        }
    }
    for (const std::int32_t tolerance : {16, 0, -5, 205, 2047, -2048, 30000}) {
        for (int switches = 0; switches < 32; ++switches) {
            const ClipSettings settings{tolerance, (switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0,
                                        (switches & 8) != 0, (switches & 16) != 0};
            for (const YCbCrPixel& p : pixels) ExpectSidesOfTheDecision(p, settings);
        }
    }
}

}  // namespace
