// Tests of the frame checker (check/frame_check.h): its counts against the plain double test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "tools/tambril_check/check/frame_check.h"

namespace {

constexpr ClipSettings Settings(std::int32_t t, bool r, bool g, bool b, bool lower, bool upper) {
    return {t, r, g, b, lower, upper};
}

// Random samples: mostly in the nominal range, with runs of extremes so that whole blocks
// are kept and whole blocks are painted.
Y4mFrame RandomFrame(const Y4mFormat& f, std::uint32_t seed) {
    std::mt19937 random(seed);
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    const std::size_t samples = frame.data.size() / f.BytesPerSample();
    const std::uint32_t max = (1u << f.bitDepth) - 1;
    const std::uint32_t mid = 1u << (f.bitDepth - 1);
    const std::size_t lumaSamples = f.LumaBytes() / f.BytesPerSample();
    std::uint32_t mode = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        // Runs of one kind: calm (mid grey, neutral chroma) half of the time, else random
        // or near either end of the sample range.
        if (i % 24 == 0) mode = random() % 6;
        const bool luma = i < lumaSamples;
        std::uint32_t v = mode < 3 ? (luma ? mid / 2 + random() % 4 : mid) : mode == 3 ? random() % (max + 1)
                        : mode == 4 ? max - random() % 8 : random() % 8;
        frame.data[i * f.BytesPerSample()] = static_cast<std::uint8_t>(v);
        if (f.BytesPerSample() == 2) frame.data[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return frame;
}

// Every count of a frame, field by field.
void ExpectSameCounts(const FrameCounts& got, const FrameCounts& expected) {
    EXPECT_EQ(got.pixels, expected.pixels);
    EXPECT_EQ(got.outOfRange, expected.outOfRange);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(got.below[c], expected.below[c]) << "channel " << c;
        EXPECT_EQ(got.above[c], expected.above[c]) << "channel " << c;
        EXPECT_EQ(got.least[c], expected.least[c]) << "channel " << c;
        EXPECT_EQ(got.most[c], expected.most[c]) << "channel " << c;
    }
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.top, expected.top);
    EXPECT_EQ(got.right, expected.right);
    EXPECT_EQ(got.bottom, expected.bottom);
}

// The counts and the mask with each of the count rows this build contains: whichever the
// CPU picks, they are the reference decision's.
class FrameCheckerOnPath : public ::testing::TestWithParam<CountPath> {};

TEST_P(FrameCheckerOnPath, CountsAndMarksExactlyWhatTheDecisionSaysPixelByPixel) {
    const CountPath* const path = FindCountPath(GetParam().name);
    ASSERT_NE(path, nullptr);
    if (!path->available()) GTEST_SKIP() << "this CPU or operating system does not run the " << path->name << " row";
    const ClipSettings settings[] = {
        Settings(16, true, true, true, true, true),
        Settings(0, true, false, false, true, false),
        Settings(32, false, true, true, false, true),
        Settings(-5, true, true, true, true, true),     // narrowed: black itself is out of range
        Settings(205, false, false, true, true, true),
        Settings(-3000, true, true, true, false, true),  // the upper bound at 1096
    };
    const char* headers[] = {"YUV4MPEG2 W37 H9 C420jpeg", "YUV4MPEG2 W50 H4 C444p16 XCOLORRANGE=FULL",
                             "YUV4MPEG2 W33 H5 C422p10", "YUV4MPEG2 W40 H6 Cmono"};
    std::uint32_t seed = 1;
    for (const char* header : headers) {
        const Y4mFormat f = ParseY4mHeader(header);
        const Y4mFrame frame = RandomFrame(f, seed++);
        HostRowConverter converter(f);
        std::vector<YCbCrPixel> host(static_cast<std::size_t>(f.width) * f.height);
        for (int y = 0; y < f.height; ++y) converter.ConvertRow(frame, y, host.data() + y * f.width);

        // The whole frame; a region with two cuts, one reaching past the frame's edge and one
        // splitting rows; and cuts without a region, overlapping each other.
        const CheckArea areas[] = {
            {},
            {true, {3, 1, 20, 3}, {{5, 0, 4, 9}, {10, 2, 100, 1}}},
            {false, {}, {{0, 0, 2, 100}, {1, 1, 6, 2}, {f.width - 3, 3, 3, 1}}},
        };
        for (const CheckArea& area : areas)
        for (const ClipSettings& s : settings) {
            SCOPED_TRACE(std::string(header) + " tolerance " + std::to_string(s.Tolerance) + " channels " +
                         std::to_string(s.CheckRed) + std::to_string(s.CheckGreen) + std::to_string(s.CheckBlue) +
                         " bounds " + std::to_string(s.CheckLower) + std::to_string(s.CheckUpper) + " area " +
                         std::to_string(&area - areas));
            const auto inArea = [&](std::int32_t x, std::int32_t y) {
                const auto inside = [&](const PixelRect& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                };
                if (area.hasRegion && !inside(area.region)) return false;
                return std::none_of(area.exclude.begin(), area.exclude.end(), inside);
            };
            FrameCounts expected;
            std::vector<std::uint8_t> expectedMask(host.size());
            const bool channel[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
            for (int c = 0; c < 3; ++c) {
                expected.least[c] = INT32_MAX;
                expected.most[c] = INT32_MIN;
            }
            for (std::size_t i = 0; i < host.size(); ++i) {
                if (!inArea(static_cast<std::int32_t>(i % f.width), static_cast<std::int32_t>(i / f.width))) continue;
                ++expected.pixels;
                const YCbCrPixel p = host[i];
                const std::int32_t scaled[3] = {1000 * p.Y + 1402 * p.Cr, 1000 * p.Y - 344 * p.Cb - 714 * p.Cr,
                                                1000 * p.Y + 1772 * p.Cb};
                for (int c = 0; c < 3; ++c) {
                    expected.least[c] = std::min(expected.least[c], scaled[c]);
                    expected.most[c] = std::max(expected.most[c], scaled[c]);
                }
                if (!IsOutOfRange(host[i], s)) continue;
                const std::int32_t x = static_cast<std::int32_t>(i % f.width), y = static_cast<std::int32_t>(i / f.width);
                if (expected.left < 0) expected.left = expected.right = x, expected.top = y;
                expected.left = std::min(expected.left, x);
                expected.right = std::max(expected.right, x);
                expected.bottom = y;
                expectedMask[i] = 1;
                ++expected.outOfRange;
                for (int c = 0; c < 3; ++c) {
                    if (!channel[c]) continue;
                    const ClipSettings below = Settings(s.Tolerance, c == 0, c == 1, c == 2, true, false);
                    const ClipSettings above = Settings(s.Tolerance, c == 0, c == 1, c == 2, false, true);
                    expected.below[c] += s.CheckLower && IsOutOfRange(host[i], below);
                    expected.above[c] += s.CheckUpper && IsOutOfRange(host[i], above);
                }
            }
            if (&area == areas) {  // the fixture, whole
                ASSERT_GT(expected.outOfRange, 0u) << "the fixture keeps nothing";
                ASSERT_LT(expected.outOfRange, expected.pixels) << "the fixture paints nothing";
            }

            FrameChecker checker(f, s, area, path);
            ASSERT_EQ(checker.Row(), path->row);
            std::vector<std::uint8_t> mask(host.size(), 7);
            const FrameCounts got = checker.Check(frame, 3, mask.data());
            ExpectSameCounts(got, expected);
            EXPECT_EQ(mask, expectedMask);
            // A picture's rows: the same pixels as converted, and the same kept pixels.
            std::vector<YCbCrPixel> before(f.width);
            std::vector<std::uint8_t> kept(f.width, 7);
            for (int y = 0; y < f.height; ++y) {
                checker.PictureRow(frame, 3, y, before.data(), kept.data());
                for (int x = 0; x < f.width; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
                    ASSERT_TRUE(before[x].Y == host[i].Y && before[x].Cb == host[i].Cb && before[x].Cr == host[i].Cr) << i;
                    ASSERT_EQ(kept[x], expectedMask[i]) << i;
                }
            }
            // Without the mask, the same counts.
            EXPECT_EQ(checker.Check(frame, 3).outOfRange, expected.outOfRange);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCountPath, FrameCheckerOnPath,
                         ::testing::ValuesIn(AllCountPaths().paths, AllCountPaths().paths + AllCountPaths().count),
                         [](const ::testing::TestParamInfo<CountPath>& info) { return std::string(info.param.name); });

// Left to choose, the checker counts whole rows straight from the samples where the CPU
// has the AVX-512 count row; what it finds must be what the reference row finds on the
// converted pixels, tie for tie. checked: the same frame and settings through the reference.
void ExpectSameAsReference(const Y4mFormat& f, const Y4mFrame& frame, const ClipSettings& s, const CheckArea& area = {}) {
    FrameChecker direct(f, s, area);
    FrameChecker reference(f, s, area, FindCountPath("reference"));
    // A frame before it, of other samples: nothing of it may stay with the checker.
    Y4mFrame before;
    before.data.assign(f.FrameBytes(), 0);
    direct.Check(before, 0);
    const std::size_t pixels = static_cast<std::size_t>(f.width) * f.height;
    std::vector<std::uint8_t> gotMask(pixels, 7), expectedMask(pixels, 9);
    const FrameCounts got = direct.Check(frame, 0, gotMask.data());
    const FrameCounts expected = reference.Check(frame, 0, expectedMask.data());
    ExpectSameCounts(got, expected);
    EXPECT_TRUE(gotMask == expectedMask) << "the kept pixels differ";
    EXPECT_EQ(direct.Check(frame, 0).outOfRange, expected.outOfRange);  // and without the mask
}

bool CountsDirect(const Y4mFormat& f) { return HostRowConverter(f).CountsDirect(); }

const ClipSettings DirectSettings[] = {
    Settings(16, true, true, true, true, true),  // the default
    Settings(0, true, true, true, true, true),
    Settings(-5, true, true, true, true, true),
    Settings(7, true, false, true, false, true),
    Settings(205, false, true, false, true, true),
};

// Every 8-bit Y, Cb, Cr together, each pixel its own chroma: every tie the 8-bit samples
// can make (integer_decision.h), in both ranges, at the default tolerance and others.
TEST(FrameCheckerDirect, CountsEveryEightBitPixelAsTheReferenceDoes) {
    for (const char* header : {"YUV4MPEG2 W4096 H4096 C444", "YUV4MPEG2 W4096 H4096 C444 XCOLORRANGE=FULL"}) {
        const Y4mFormat f = ParseY4mHeader(header);
        if (!CountsDirect(f)) GTEST_SKIP() << "this CPU does not count straight from the samples";
        Y4mFrame frame;
        frame.data.resize(f.FrameBytes());
        std::uint8_t* y = frame.Plane(f, 0);
        std::uint8_t* cb = frame.Plane(f, 1);
        std::uint8_t* cr = frame.Plane(f, 2);
        for (std::size_t i = 0; i < std::size_t{1} << 24; ++i) {
            y[i] = static_cast<std::uint8_t>(i);
            cb[i] = static_cast<std::uint8_t>(i >> 8);
            cr[i] = static_cast<std::uint8_t>(i >> 16);
        }
        for (const ClipSettings& s : DirectSettings) {
            SCOPED_TRACE(std::string(header) + " tolerance " + std::to_string(s.Tolerance));
            ExpectSameAsReference(f, frame, s);
        }
    }
}

// The layouts the direct count reads, with widths that leave a tail to the count row, and
// an area that sends some rows back to the converted pixels.
TEST(FrameCheckerDirect, CountsEveryLayoutItReadsAsTheReferenceDoes) {
    const char* headers[] = {
        "YUV4MPEG2 W97 H6 C420jpeg",      "YUV4MPEG2 W64 H4 C420mpeg2",      "YUV4MPEG2 W70 H5 C422",
        "YUV4MPEG2 W33 H3 C444",          "YUV4MPEG2 W130 H6 C422p10",       "YUV4MPEG2 W96 H4 C420p10 XCOLORRANGE=FULL",
        "YUV4MPEG2 W75 H3 C444p12",       "YUV4MPEG2 W64 H2 C444p10",        "YUV4MPEG2 W31 H2 C420jpeg",
        "YUV4MPEG2 W64 H2 C420jpeg",
    };
    std::uint32_t seed = 11;
    int direct = 0;
    for (const char* header : headers) {
        const Y4mFormat f = ParseY4mHeader(header);
        direct += CountsDirect(f);
        for (int repeat = 0; repeat < 4; ++repeat) {
            const Y4mFrame frame = RandomFrame(f, seed++);
            for (const ClipSettings& s : DirectSettings) {
                SCOPED_TRACE(std::string(header) + " seed " + std::to_string(seed - 1) + " tolerance " +
                             std::to_string(s.Tolerance));
                ExpectSameAsReference(f, frame, s);
                ExpectSameAsReference(f, frame, s, CheckArea{false, {}, {{0, 1, 3, 1}}});
            }
        }
    }
    if (direct == 0) GTEST_SKIP() << "this CPU does not count straight from the samples";
}

// 4:2:0 counts the two rows that share their chroma together, and a block of both that lies
// plainly inside costs least. Calm frames with single samples changed here and there: a
// change in either row, in its chroma, in both or in neither; an odd height, a tail, and an
// area that cuts one row of a pair.
TEST(FrameCheckerDirect, CountsRowsSharingTheirChromaAsTheReferenceDoes) {
    const char* headers[] = {"YUV4MPEG2 W1000 H9 C420jpeg", "YUV4MPEG2 W512 H8 C420mpeg2 XCOLORRANGE=FULL",
                             "YUV4MPEG2 W512 H10 C420p10", "YUV4MPEG2 W300 H7 C420p12 XCOLORRANGE=FULL"};
    std::uint32_t seed = 3;
    int direct = 0;
    for (const char* header : headers) {
        const Y4mFormat f = ParseY4mHeader(header);
        direct += CountsDirect(f);
        const std::uint32_t max = (1u << f.bitDepth) - 1, mid = 1u << (f.bitDepth - 1);
        const int bytes = f.BytesPerSample();
        for (const int every : {40, 200, 1000}) {
            std::mt19937 random(seed++);
            Y4mFrame frame;
            frame.data.resize(f.FrameBytes());
            const std::size_t samples = frame.data.size() / bytes, lumaSamples = f.LumaBytes() / bytes;
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint32_t v = i < lumaSamples ? mid - mid / 4 + random() % 4 : mid + random() % 4 - 2;
                if (random() % every == 0) {
                    const std::uint32_t kind = random() % 3;
                    v = kind == 0 ? random() % (max + 1) : kind == 1 ? max - random() % 8 : random() % 8;
                }
                frame.data[i * bytes] = static_cast<std::uint8_t>(v);
                if (bytes == 2) frame.data[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            for (const ClipSettings& s : DirectSettings) {
                SCOPED_TRACE(std::string(header) + " one in " + std::to_string(every) + " tolerance " +
                             std::to_string(s.Tolerance));
                ExpectSameAsReference(f, frame, s);
                ExpectSameAsReference(f, frame, s, CheckArea{false, {}, {{200, 3, 9, 1}}});
            }
        }
    }
    if (direct == 0) GTEST_SKIP() << "this CPU does not count straight from the samples";
}

// Samples of more than 8 bits near every bound: each luma value against chroma at and
// beside the values where a channel's scaled value can equal a bound.
TEST(FrameCheckerDirect, CountsTenBitSamplesNearTheBoundsAsTheReferenceDoes) {
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W1024 H256 C422p10");
    if (!CountsDirect(f)) GTEST_SKIP() << "this CPU does not count straight from the samples";
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    const auto put = [&](int plane, std::size_t i, std::uint32_t v) {
        std::uint8_t* p = frame.Plane(f, plane) + 2 * i;
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
    };
    std::mt19937 random(5);
    for (int row = 0; row < f.height; ++row) {
        // Each row one pair of chroma values, near the ends and the middle; every luma value.
        const std::uint32_t cb = row % 3 == 0 ? random() % 1024 : row % 3 == 1 ? 512 + random() % 5 - 2 : random() % 8;
        const std::uint32_t cr = row % 2 ? 1023 - random() % 8 : random() % 1024;
        for (int x = 0; x < f.width; ++x) put(0, static_cast<std::size_t>(row) * f.width + x, static_cast<std::uint32_t>(x));
        for (int x = 0; x < f.ChromaWidth(); ++x) {
            put(1, static_cast<std::size_t>(row) * f.ChromaWidth() + x, (cb + x) % 1024);
            put(2, static_cast<std::size_t>(row) * f.ChromaWidth() + x, (cr + 3 * x) % 1024);
        }
    }
    for (const ClipSettings& s : DirectSettings) {
        SCOPED_TRACE("tolerance " + std::to_string(s.Tolerance));
        ExpectSameAsReference(f, frame, s);
    }
}

// Full-range samples of 10 bits reach host values where a channel's scaled value equals a
// bound (1000 Y + 1402 Cr = -1000 T at Cr = 500, for one), which the double decision then
// settles either way. Every such pixel for the settings above, with the luma codes beside
// it, each pixel its own chroma.
TEST(FrameCheckerDirect, SettlesTiesReachedFromSamplesAsTheReferenceDoes) {
    const int depth = 10, codes = 1 << depth;
    std::vector<int> codeOfLuma(4097, -1);
    for (int v = 0; v < codes; ++v) {
        const std::int32_t y = MapLumaSample(v, depth, true);
        if (y >= 0 && y <= 4096) codeOfLuma[y] = v;
    }
    struct Sample {
        int y, cb, cr;
    };
    std::vector<Sample> ties;
    for (int cb = 0; cb < codes; ++cb) {
        for (int cr = 0; cr < codes; ++cr) {
            const std::int32_t u = MapChromaSample(cb, depth, true), v = MapChromaSample(cr, depth, true);
            const std::int32_t chroma[3] = {1402 * v, -344 * u - 714 * v, 1772 * u};
            for (const ClipSettings& s : DirectSettings) {
                for (const std::int32_t bound : {-1000 * s.Tolerance, 1000 * s.Tolerance + 4096000}) {
                    for (const std::int32_t c : chroma) {
                        if ((bound - c) % 1000 != 0) continue;
                        const std::int32_t y = (bound - c) / 1000;
                        if (y < 0 || y > 4096 || codeOfLuma[y] < 0) continue;
                        for (int d = -1; d <= 1; ++d) {
                            if (codeOfLuma[y] + d >= 0 && codeOfLuma[y] + d < codes) ties.push_back({codeOfLuma[y] + d, cb, cr});
                        }
                    }
                }
            }
        }
    }
    ASSERT_GT(ties.size(), 1000u);
    // Each in a block of 32 pixels of its own, the others plainly in range, at a place that
    // moves from block to block: a block that looks inside but for one tie is counted too.
    const int width = 1024;
    const int height = static_cast<int>((ties.size() * 32 + width - 1) / width);
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W1024 H" + std::to_string(height) + " C444p10 XCOLORRANGE=FULL");
    if (!CountsDirect(f)) GTEST_SKIP() << "this CPU does not count straight from the samples";
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const std::size_t block = i / 32;
        const Sample t = i % 32 == block % 32 ? ties[block % ties.size()] : Sample{500, 512, 512};
        const int values[3] = {t.y, t.cb, t.cr};
        for (int plane = 0; plane < 3; ++plane) {
            frame.Plane(f, plane)[2 * i] = static_cast<std::uint8_t>(values[plane]);
            frame.Plane(f, plane)[2 * i + 1] = static_cast<std::uint8_t>(values[plane] >> 8);
        }
    }
    for (const ClipSettings& s : DirectSettings) {
        SCOPED_TRACE("tolerance " + std::to_string(s.Tolerance));
        ExpectSameAsReference(f, frame, s);
    }
}

TEST(FrameChecker, RefusesAnAreaThatLeavesTheFrameOrLeavesNothing) {
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W40 H20 C444");
    const ClipSettings s = Settings(16, true, true, true, true, true);
    const struct {
        CheckArea area;
        const char* message;
    } cases[] = {
        {{true, {30, 0, 11, 5}, {}}, "--region 30,0,11,5 reaches outside the 40x20 frame"},
        {{true, {0, 19, 1, 2}, {}}, "--region 0,19,1,2 reaches outside the 40x20 frame"},
        {{false, {}, {{40, 0, 5, 5}}}, "--exclude 40,0,5,5 lies wholly outside the 40x20 frame"},
        {{false, {}, {{0, 20, 5, 5}}}, "--exclude 0,20,5,5 lies wholly outside the 40x20 frame"},
        {{true, {2, 2, 4, 4}, {{0, 0, 4, 10}, {4, 0, 10, 6}}}, "--exclude leaves no pixel of the 40x20 frame to check"},
    };
    for (const auto& c : cases) {
        try {
            FrameChecker checker(f, s, c.area);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // At the edges, and reaching out only with an excluded rectangle: accepted.
    EXPECT_NO_THROW(FrameChecker(f, s, CheckArea{true, {39, 19, 1, 1}, {{30, 10, 100, 2}}}));
}

// A sample above the depth's maximum, on the converted rows (mono) and in a row counted
// straight from the samples where the CPU does (4:2:2 of 64 pixels).
TEST(FrameChecker, NamesTheFrameOfABadSample) {
    struct Case {
        const char* header;
        int plane;
        std::size_t sample;  // of the plane, little-endian 16-bit
        std::uint16_t value;
        std::int64_t number;
        const char* message;
    };
    const Case cases[] = {
        {"YUV4MPEG2 W2 H2 Cmono10", 0, 2, 0xFFFF, 41,
         "frame 41: plane Y, row 1, column 0: sample value 65535 is above the 10-bit maximum 1023"},
        {"YUV4MPEG2 W64 H2 C422p10", 2, 32 + 5, 1024, 8,  // Cr of row 1, column 5
         "frame 8: plane Cr, row 1, column 5: sample value 1024 is above the 10-bit maximum 1023"},
        // 4:2:0 counts its rows two at a time: in the second row of a pair, in the first, in
        // the chroma.
        {"YUV4MPEG2 W64 H4 C420p10", 0, 3 * 64 + 40, 4096, 2,
         "frame 2: plane Y, row 3, column 40: sample value 4096 is above the 10-bit maximum 1023"},
        {"YUV4MPEG2 W64 H4 C420p12", 0, 2 * 64 + 63, 0xF000, 3,
         "frame 3: plane Y, row 2, column 63: sample value 61440 is above the 12-bit maximum 4095"},
        {"YUV4MPEG2 W64 H4 C420p10", 1, 32 + 7, 2000, 4,
         "frame 4: plane Cb, row 1, column 7: sample value 2000 is above the 10-bit maximum 1023"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const Y4mFormat f = ParseY4mHeader(c.header);
        Y4mFrame frame;
        frame.data.resize(f.FrameBytes());
        frame.Plane(f, c.plane)[2 * c.sample] = static_cast<std::uint8_t>(c.value);
        frame.Plane(f, c.plane)[2 * c.sample + 1] = static_cast<std::uint8_t>(c.value >> 8);
        FrameChecker checker(f, Settings(16, true, true, true, true, true));
        try {
            checker.Check(frame, c.number);
            ADD_FAILURE() << "no error";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
