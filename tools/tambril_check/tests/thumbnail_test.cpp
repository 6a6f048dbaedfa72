// The thumbnail (render/thumbnail.h) byte for byte against a plain one made here pixel by
// pixel, on every vector build this CPU runs: host pixels anywhere in the 16-bit range, on
// and beside the bounds and where a channel's double lies a hair from a rounding step,
// sizes the scale does not divide, every matrix, and settings with sides switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip/decide_in_double.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/render/thumbnail.h"

namespace {

// A made-up frame: its host pixels and which of them count as kept, whatever the test says.
struct Frame {
    int width = 0, height = 0;
    std::vector<YCbCrPixel> pixels;
    std::vector<std::uint8_t> kept;
};

// The plain thumbnail: each block walked pixel by pixel, each colour rounded with lround.
Thumbnail PlainThumbnail(const Frame& f, const ClipSettings& settings, ColourMatrix matrix, int maxWidth) {
    Thumbnail t;
    t.scale = std::max(1, (f.width + maxWidth - 1) / maxWidth);
    t.width = (f.width + t.scale - 1) / t.scale;
    t.height = (f.height + t.scale - 1) / t.scale;
    for (int ty = 0; ty < t.height; ++ty) {
        for (int tx = 0; tx < t.width; ++tx) {
            std::uint32_t dimmed[3] = {}, keptColour[3] = {}, pixels = 0, kept = 0;
            bool above[3] = {}, below[3] = {};
            for (int y = ty * t.scale; y < std::min(f.height, (ty + 1) * t.scale); ++y) {
                for (int x = tx * t.scale; x < std::min(f.width, (tx + 1) * t.scale); ++x) {
                    const YCbCrPixel p = f.pixels[static_cast<std::size_t>(y) * f.width + x];
                    const double yd = p.Y, cb = p.Cb, cr = p.Cr;
                    const double channel[3] = {RedInDouble(yd, cb, cr), GreenInDouble(yd, cb, cr), BlueInDouble(yd, cb, cr)};
                    std::uint32_t rgb[3];
                    for (int c = 0; c < 3; ++c) {
                        rgb[c] = static_cast<std::uint32_t>(std::lround(std::clamp(channel[c] * (255.0 / 4096.0), 0.0, 255.0)));
                        dimmed[c] += rgb[c] / 3;
                    }
                    ++pixels;
                    if (!f.kept[static_cast<std::size_t>(y) * f.width + x]) continue;
                    ++kept;
                    bool a[3], b[3];
                    ChannelSides(p, settings, matrix, a, b);
                    for (int c = 0; c < 3; ++c) {
                        keptColour[c] += rgb[c];
                        above[c] = above[c] || a[c];
                        below[c] = below[c] || b[c];
                    }
                }
            }
            std::uint8_t clip[3], overlay[3];
            for (int c = 0; c < 3; ++c) {
                clip[c] = static_cast<std::uint8_t>(kept ? (keptColour[c] + kept / 2) / kept : 0);
                overlay[c] = static_cast<std::uint8_t>((dimmed[c] + pixels / 2) / pixels);
            }
            if (kept) OverlayMarking(above, below, tx, ty, overlay);
            t.clip.insert(t.clip.end(), clip, clip + 3);
            t.overlay.insert(t.overlay.end(), overlay, overlay + 3);
        }
    }
    return t;
}

// Host values: anywhere in 16 bits, near the nominal range, on and beside the bounds of the
// tolerances below, and Cr and Cb that are multiples of 500 and 250, whose products with the
// weights lie a hair off whole numbers.
std::int16_t AnyValue(std::mt19937& random, int kind) {
    static const int bounds[] = {0, 16, -16, 4096, 4112, 4080, 5, -5, 4101, 4091, 2047, -2047, 6143};
    switch (kind) {
    case 0: return static_cast<std::int16_t>(std::uniform_int_distribution<int>(INT16_MIN, INT16_MAX)(random));
    case 1: return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-600, 4700)(random));
    case 2: return static_cast<std::int16_t>(bounds[random() % std::size(bounds)] + static_cast<int>(random() % 3) - 1);
    default: return static_cast<std::int16_t>(250 * std::uniform_int_distribution<int>(-130, 130)(random));
    }
}

// Pixels of one kind in runs, so that whole blocks are kept or not; kept bytes 0 or any
// other value, as the frame kind asks.
enum class KeptKind { Runs, None, All, AnyNonZero };

Frame MadeUpFrame(int width, int height, KeptKind keptKind, std::uint32_t seed) {
    std::mt19937 random(seed);
    Frame f{width, height, {}, {}};
    int kind = 0;
    bool keep = false;
    for (int i = 0; i < width * height; ++i) {
        if (i % 5 == 0) {
            kind = static_cast<int>(random() % 4);
            keep = random() % 3 == 0;
        }
        YCbCrPixel p{AnyValue(random, kind), AnyValue(random, kind), AnyValue(random, kind)};
        if (kind == 2 && random() % 2) p.Cb = p.Cr = 0;  // grey: every channel is Y, on a bound
        f.pixels.push_back(p);
        const bool k = keptKind == KeptKind::All || (keptKind != KeptKind::None && (keep || random() % 11 == 0));
        f.kept.push_back(!k ? 0 : keptKind == KeptKind::AnyNonZero ? static_cast<std::uint8_t>(1 + random() % 255) : 1);
    }
    return f;
}

void ExpectSameBytes(const Thumbnail& got, const Thumbnail& expected, const std::string& what) {
    ASSERT_EQ(got.width, expected.width) << what;
    ASSERT_EQ(got.height, expected.height) << what;
    ASSERT_EQ(got.scale, expected.scale) << what;
    ASSERT_EQ(got.clip.size(), expected.clip.size()) << what;
    ASSERT_EQ(got.overlay.size(), expected.overlay.size()) << what;
    for (std::size_t i = 0; i < expected.clip.size(); ++i) {
        const int x = static_cast<int>(i / 3 % expected.width), y = static_cast<int>(i / 3 / expected.width);
        ASSERT_EQ(got.clip[i], expected.clip[i]) << what << ": clip pixel " << x << "," << y << " channel " << i % 3;
        ASSERT_EQ(got.overlay[i], expected.overlay[i]) << what << ": overlay pixel " << x << "," << y << " channel " << i % 3;
    }
}

class ThumbnailOnPath : public ::testing::TestWithParam<const char*> {};

TEST_P(ThumbnailOnPath, IsThePlainThumbnailByteForByte) {
    const char* const path = GetParam();
    try {
        MakeThumbnail(1, 1, [](int, YCbCrPixel* p, std::uint8_t* k) { *p = {}, *k = 0; }, {}, ColourMatrix::Filter, 1, path);
    } catch (const std::invalid_argument& e) {
        GTEST_SKIP() << e.what();
    }
    const std::uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct Shape {
        int width, height, maxWidth;
    };
    // Scale 1 with widths on and off the vector widths, and scales that leave a narrower
    // last column and a shorter last row of blocks.
    const Shape shapes[] = {{1, 1, 480}, {7, 3, 480}, {16, 2, 480}, {37, 9, 480}, {481, 5, 480},
                            {53, 11, 5},  {64, 8, 7},  {30, 30, 1},  {1001, 4, 100}};
    const ClipSettings settings[] = {
        {16, true, true, true, true, true},
        {0, true, false, true, true, false},   // green and the upper side off
        {-5, false, true, false, false, true},  // narrowed: black itself is out of range
        {205, true, true, true, false, false},  // no side on: kept pixels mark nothing
        {2047, false, false, true, true, true},
    };
    const ColourMatrix matrices[] = {ColourMatrix::Filter, ColourMatrix::Bt709, ColourMatrix::Bt2020nc};
    const KeptKind kinds[] = {KeptKind::Runs, KeptKind::None, KeptKind::All, KeptKind::AnyNonZero};
    std::uint32_t frameSeed = seed;
    for (const Shape& shape : shapes) {
        for (const KeptKind kind : kinds) {
            const Frame f = MadeUpFrame(shape.width, shape.height, kind, frameSeed++);
            const ThumbnailRows rows = [&](int row, YCbCrPixel* pixels, std::uint8_t* kept) {
                std::copy_n(f.pixels.begin() + static_cast<std::ptrdiff_t>(row) * f.width, f.width, pixels);
                std::copy_n(f.kept.begin() + static_cast<std::ptrdiff_t>(row) * f.width, f.width, kept);
            };
            for (const ClipSettings& s : settings) {
                for (const ColourMatrix matrix : matrices) {
                    const std::string what = std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                             " at most " + std::to_string(shape.maxWidth) + " wide, kept kind " +
                                             std::to_string(static_cast<int>(kind)) + ", tolerance " +
                                             std::to_string(s.Tolerance) + ", " + MatrixName(matrix);
                    ExpectSameBytes(MakeThumbnail(f.width, f.height, rows, s, matrix, shape.maxWidth, path),
                                    PlainThumbnail(f, s, matrix, shape.maxWidth), what);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVectorBuild, ThumbnailOnPath, ::testing::Values("sse2", "avx2", "avx512"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A real frame's thumbnail through the checker, with a region and an excluded rectangle: the
// plain one made from the checker's own picture rows.
TEST(Thumbnail, OfACheckedFrameIsThePlainOneOfItsPictureRows) {
    const Y4mFormat format = ParseY4mHeader("YUV4MPEG2 W203 H37 C444p16 XCOLORRANGE=FULL");
    std::mt19937 random(7);
    Y4mFrame frame;
    frame.data.resize(format.FrameBytes());
    for (std::uint8_t& byte : frame.data) byte = static_cast<std::uint8_t>(random());
    CheckArea area;
    area.hasRegion = true;
    area.region = {3, 2, 190, 33};
    area.exclude.push_back({40, 10, 25, 12});
    const ClipSettings settings{16, true, true, true, true, true};
    for (const ColourMatrix matrix : {ColourMatrix::Filter, ColourMatrix::Bt709}) {
        FrameChecker checker(format, settings, area, nullptr, matrix);
        Frame f{format.width, format.height, std::vector<YCbCrPixel>(static_cast<std::size_t>(format.width) * format.height),
                std::vector<std::uint8_t>(static_cast<std::size_t>(format.width) * format.height)};
        for (int row = 0; row < format.height; ++row) {
            const std::size_t at = static_cast<std::size_t>(row) * format.width;
            checker.PictureRow(frame, 0, row, f.pixels.data() + at, f.kept.data() + at);
        }
        ExpectSameBytes(MakeThumbnail(checker, format, settings, matrix, frame, 0, 50), PlainThumbnail(f, settings, matrix, 50),
                        MatrixName(matrix));
    }
}

}  // namespace
