// The picture's marks of each channel and side against the filter's own decision: with its
// weights, ChannelSides must say of each channel and side what IsOutOfRange says with only
// that channel and that side switched on, also for pixels exactly on a bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The picture's colours: each channel as the filter computes it, scaled to 0..255 and rounded
// half away from zero, for every pixel of a seeded sample and every grey.
TEST(HostToRgb8, RoundsEachChannelAsLroundDoes) {
    const std::uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX), near(-3000, 7000);
    const auto expected = [](double v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v * (255.0 / 4096.0), 0.0, 255.0)));
    };
    std::vector<YCbCrPixel> pixels;
    for (int y = INT16_MIN; y <= INT16_MAX; ++y) pixels.push_back(YCbCrPixel{static_cast<std::int16_t>(y), 0, 0});
    for (int i = 0; i < 200000; ++i) {
        const bool wide = i % 2 == 0;
        pixels.push_back(YCbCrPixel{static_cast<std::int16_t>(wide ? any(random) : near(random)),
                                    static_cast<std::int16_t>(wide ? any(random) : near(random) / 2),
                                    static_cast<std::int16_t>(wide ? any(random) : near(random) / 2)});
    }
    for (const YCbCrPixel& p : pixels) {
        std::uint8_t rgb[3];
        HostToRgb8(p, rgb);
        const double y = p.Y, cb = p.Cb, cr = p.Cr;
        const std::uint8_t want[3] = {expected(cr * 1.402 + y), expected((y - cb * 0.344) - cr * 0.714), expected(cb * 1.772 + y)};
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(rgb[c], want[c]) << "channel " << c << ", pixel " << p.Y << "," << p.Cb << "," << p.Cr;
        }
    }
}

}  // namespace
