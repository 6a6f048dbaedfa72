// TAMBRIL — colour-range diagnostic filter.
// The counting rows (clip/row_routes.h) on every vector path this CPU runs: they leave every
// frame as the path's clip row does, every block of a frame takes exactly one route, and
// frames made for it send their blocks down the routes they were made for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "clip/row_routes.h"
#include "tests/clip_cases.h"
#include "tests/clip_pixels.h"

namespace {

using clip_cases::All;
using clip_cases::Only;

// The blocks of a row of this width on a path whose widest block has blockPixels, starting
// `at` bytes past a multiple of 64 (clip/row_routes.h): on the AVX-512 path (blocks of 32),
// where the row starts on a multiple of 16 bytes and its blocks would not start on a multiple
// of 64, its first pixels, the fewest that a multiple of 8 puts them there, as a row of the
// narrower kernels (if a block still follows them); then that kernel's blocks, then what is
// left as a row of the narrower kernels, down to blocks of eight pixels, then single pixels
// decided in doubles.
std::uint64_t BlocksOfRow(std::int32_t width, int blockPixels, std::uint32_t at = 0) {
    if (blockPixels < 8) return static_cast<std::uint64_t>(width);
    std::int32_t head = 0;
    if (blockPixels == 32 && at % 16 == 0) {
        for (std::int32_t h = 0; h < blockPixels; h += 8) {
            if ((at + 6 * static_cast<std::uint32_t>(h)) % 64 != 0) continue;
            if (width - h >= blockPixels) head = h;
            break;
        }
    }
    const std::int32_t body = width - head, blocks = body / blockPixels;
    const std::uint32_t rest = (at + 6 * static_cast<std::uint32_t>(head + blocks * blockPixels)) % 64;
    return BlocksOfRow(head, blockPixels / 2, at) + static_cast<std::uint64_t>(blocks) +
           BlocksOfRow(body % blockPixels, blockPixels / 2, rest);
}

// Where the tests' frames start, in bytes past a multiple of 64: aligned, then each offset
// at which the AVX-512 row first takes pixels in narrower blocks, and one at which it cannot.
constexpr std::uint32_t FramePlacements[] = {0, 16, 32, 48, 6};

// A frame's pixels copied to a buffer where they start `at` bytes past a multiple of 64.
class PlacedFrame {
public:
    PlacedFrame(const std::vector<YCbCrPixel>& pixels, std::uint32_t at) : storage_(pixels.size() + 32) {
        while (reinterpret_cast<std::uintptr_t>(storage_.data() + shift_) % 64 != at) ++shift_;
        std::copy(pixels.begin(), pixels.end(), storage_.begin() + static_cast<std::ptrdiff_t>(shift_));
        size_ = pixels.size();
    }
    YCbCrPixel* data() { return storage_.data() + shift_; }
    std::vector<YCbCrPixel> pixels() const {
        return {storage_.begin() + static_cast<std::ptrdiff_t>(shift_),
                storage_.begin() + static_cast<std::ptrdiff_t>(shift_ + size_)};
    }

private:
    std::vector<YCbCrPixel> storage_;
    std::size_t shift_ = 0, size_ = 0;
};

// The blocks of a frame of rows of this width, one after the other from `at`.
std::uint64_t BlocksOfFrame(std::int32_t width, std::int32_t height, int blockPixels, std::uint32_t at) {
    std::uint64_t blocks = 0;
    for (std::int32_t r = 0; r < height; ++r) {
        blocks += BlocksOfRow(width, blockPixels, (at + 6 * static_cast<std::uint32_t>(r * width)) % 64);
    }
    return blocks;
}

std::vector<const RoutePath*> AvailablePaths() {
    std::vector<const RoutePath*> paths;
    const RoutePathList list = AllRoutePaths();
    for (int i = 0; i < list.count; ++i) {
        if (list.paths[i].available()) paths.push_back(&list.paths[i]);
    }
    return paths;
}

bool SameFrames(const std::vector<YCbCrPixel>& a, const std::vector<YCbCrPixel>& b, std::string* where) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].Y != b[i].Y || a[i].Cb != b[i].Cb || a[i].Cr != b[i].Cr) {
            *where = "pixel " + std::to_string(i) + " of (" + std::to_string(b[i].Y) + ", " + std::to_string(b[i].Cb) +
                     ", " + std::to_string(b[i].Cr) + "): counting row left (" + std::to_string(a[i].Y) + ", " +
                     std::to_string(a[i].Cb) + ", " + std::to_string(a[i].Cr) + ")";
            return false;
        }
    }
    return true;
}

// The frame through the path's counting row and, on a copy, through its clip row: the
// counts, after checking that both left the same pixels.
RouteCounts CountAndCompare(const RoutePath& path, const std::vector<YCbCrPixel>& frame, std::int32_t width,
                            std::int32_t height, const ClipSettings& settings, std::uint32_t at) {
    const ClipPath* const clip = FindClipPath(path.name);
    EXPECT_NE(clip, nullptr) << path.name << " has no clip row";
    if (clip == nullptr) return {};
    PlacedFrame counted(frame, at), clipped(frame, at);
    const RouteCounts counts = CountRoutes(path, FrameInfo{0, counted.data(), 0, width, height, width}, settings);
    ClipFrame(FrameInfo{0, clipped.data(), 0, width, height, width}, settings, clip->row);
    std::string where;
    EXPECT_TRUE(SameFrames(counted.pixels(), clipped.pixels(), &where))
        << path.name << ", width " << width << ", at " << at << ": " << where;
    return counts;
}

// A frame of rows of the maker's pixels for these settings, each row started afresh.
std::vector<YCbCrPixel> SeededFrame(PixelMaker& maker, std::int32_t width, std::int32_t height, const ClipSettings& s) {
    std::vector<YCbCrPixel> frame(static_cast<std::size_t>(width) * height);
    for (std::int32_t r = 0; r < height; ++r) {
        maker.StartRow();
        for (std::int32_t c = 0; c < width; ++c) frame[static_cast<std::size_t>(r) * width + c] = maker.Make(s);
    }
    return frame;
}

// Seeded rows of every kind the differential test makes (tests/clip_pixels.h), every width
// up to two widest blocks and more, and a full-HD row, at tolerances with and without the
// first look and switch settings that turn it off: the counting row leaves what the clip row
// leaves, its blocks add up to those of the row, and single pixels only in the tail.
TEST(RowRoutes, EveryBlockTakesOneRouteAndTheFrameComesOutAsTheClipRowLeavesIt) {
    const std::uint64_t seed = 20261218;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random random(seed);
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    const ClipSettings settings[] = {All(0), All(16), All(-5), All(1000), All(1001), All(100000),
                                     Only(0, false, true, true, true, true), Only(16, true, true, true, true, false)};
    constexpr std::int32_t Height = 3;
    ASSERT_FALSE(AvailablePaths().empty());
    for (const RoutePath* path : AvailablePaths()) {
        for (const ClipSettings& s : settings) {
            for (const std::int32_t width : RowWidths()) {
                const std::vector<YCbCrPixel> frame = SeededFrame(maker, width, Height, s);
                for (const std::uint32_t at : FramePlacements) {
                    const RouteCounts counts = CountAndCompare(*path, frame, width, Height, s, at);
                    const std::uint64_t blocks =
                        std::accumulate(std::begin(counts.blocks), std::end(counts.blocks), std::uint64_t{0});
                    const std::uint64_t pixels =
                        std::accumulate(std::begin(counts.pixels), std::end(counts.pixels), std::uint64_t{0});
                    EXPECT_EQ(blocks, BlocksOfFrame(width, Height, path->blockPixels, at))
                        << path->name << ", width " << width << ", at " << at << ", tolerance " << s.Tolerance;
                    EXPECT_EQ(pixels, frame.size()) << path->name << ", width " << width << ", at " << at;
                    EXPECT_EQ(counts.pixels[RouteInDouble], static_cast<std::uint64_t>(Height * (width % 8)))
                        << path->name << ", width " << width << ", at " << at;
                }
            }
        }
    }
}

// Made frames: every row alike, its pixels alternating between two (the same two for a
// uniform row), and where `last` is given, each row's last pixel that one instead, in the
// last block of every path (rows of 128 pixels: nothing follows it in the row).
struct MadeFrame {
    const char* why;
    ClipSettings settings;
    YCbCrPixel even, odd;
    bool hasLast;
    YCbCrPixel last;
    std::int32_t width;
    RowRoute route;      // of every block but the last of each row
    RowRoute lastRoute;  // of the last
};

constexpr YCbCrPixel Black{0, 0, 0};
constexpr YCbCrPixel Inside{2048, 100, -100};  // R 1907.8, G 2085, B 2225.2
constexpr YCbCrPixel Outside{6500, 0, 0};
constexpr YCbCrPixel None{};

const MadeFrame MadeFrames[] = {
    {"black at tolerance 0: close to the lower bound, and all zero", All(0), Black, Black, false, None, 128,
     RouteBlack, RouteBlack},
    {"black at tolerance 16: plainly inside", All(16), Black, Black, false, None, 128, RouteInside, RouteInside},
    {"black with R off: no first look, and a grey tie is no tie", Only(0, false, true, true, true, true), Black, Black,
     false, None, 128, RouteExact, RouteExact},
    {"plainly inside", All(16), Inside, Inside, false, None, 128, RouteInside, RouteInside},
    {"plainly outside", All(16), Outside, Outside, false, None, 128, RouteOutside, RouteOutside},
    {"plainly inside and plainly outside, pixel by pixel", All(16), Inside, Outside, false, None, 128, RouteInAndOut,
     RouteInAndOut},
    {"R exactly on the lower bound, Cr not zero: a tie", All(0), Inside, Inside, true, {701, 0, -500}, 128,
     RouteInside, RouteTie},
    // Within 0.5 of a bound, so the first look's 2.5 cannot call them plain.
    {"R 0.196 inside the lower bound: close, decided exactly", All(0), Inside, Inside, true, {3, 0, -2}, 128,
     RouteInside, RouteExact},
    {"R 0.206 below the lower bound: close, decided exactly", All(0), Inside, Inside, true, {4, 0, -3}, 128,
     RouteInside, RouteExact},
    {"R 0.196 inside the upper bound: close, decided exactly", All(0), Inside, Inside, true, {4093, 0, 2}, 128,
     RouteInside, RouteExact},
    {"a grey pixel close to a bound among plainly inside ones", All(0), Inside, Inside, true, {1, 0, 0}, 128,
     RouteInside, RouteGrey},
    {"a grey pixel on the upper bound among plainly outside ones", All(0), Outside, Outside, true, {4096, 0, 0}, 128,
     RouteOutside, RouteGrey},
    {"tolerance 1001, no first look: R on the lower bound is a tie", All(1001), Inside, Inside, true, {-300, 0, -500},
     128, RouteExact, RouteTie},
    {"a row of 141: the narrower kernels' blocks, then 5 pixels in doubles", All(16), Inside, Inside, false, None,
     141, RouteInside, RouteInside},
};

TEST(RowRoutes, MadeFramesTakeTheRoutesTheyWereMadeFor) {
    constexpr std::int32_t Height = 2;
    ASSERT_FALSE(AvailablePaths().empty());
    for (const RoutePath* path : AvailablePaths()) {
        for (const MadeFrame& made : MadeFrames) {
            SCOPED_TRACE(std::string(path->name) + ": " + made.why);
            std::vector<YCbCrPixel> frame(static_cast<std::size_t>(made.width) * Height);
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = i % 2 == 0 ? made.even : made.odd;
            if (made.hasLast) {
                for (std::int32_t r = 1; r <= Height; ++r) frame[static_cast<std::size_t>(r) * made.width - 1] = made.last;
            }
            for (const std::uint32_t at : FramePlacements) {
                const RouteCounts counts = CountAndCompare(*path, frame, made.width, Height, made.settings, at);
                const std::uint64_t tail = static_cast<std::uint64_t>(made.width % 8);
                const std::uint64_t vectorBlocks = BlocksOfFrame(made.width, Height, path->blockPixels, at) - Height * tail;
                std::uint64_t expected[RouteCount] = {};
                expected[made.route] += vectorBlocks - Height;
                expected[made.lastRoute] += Height;
                expected[RouteInDouble] += Height * tail;
                for (int r = 0; r < RouteCount; ++r) {
                    EXPECT_EQ(counts.blocks[r], expected[r]) << "at " << at << ", route " << RouteNames[r];
                }
            }
        }
    }
}

// Each route alone (the benchmark's bounds) on the seeded frames: the exact decision for every
// block leaves what the reference leaves; the first look for every block, which is no filter,
// never keeps a pixel the reference blackens nor changes one but to black, and leaves every
// pixel with all its channels at least 5 from every bound as the reference does (its
// approximations are within 2 of them, unless its first step, Y - (lower + 3), saturates;
// such a pixel is out of range, and the look may call it close).
TEST(RowRoutes, EachRouteAloneDecidesAsItPromises) {
    Random random(20270103);
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    const ClipSettings settings[] = {All(0),    All(16),   All(-5), All(1000), All(1001),
                                     Only(0, false, true, true, true, true), Only(16, true, true, false, true, true)};
    constexpr std::int32_t Height = 3;
    int routesSeen = 0;
    for (const RoutePath* path : AvailablePaths()) {
        if (!path->exactAlone || !path->lookAlone) continue;
        ++routesSeen;
        for (const ClipSettings& s : settings) {
            const std::int64_t tolerance = ClampedTolerance(s), lower = -1000 * tolerance, upper = 1000 * (tolerance + 4096);
            for (const std::int32_t width : RowWidths()) {
                const std::vector<YCbCrPixel> frame = SeededFrame(maker, width, Height, s);
                for (const std::uint32_t at : FramePlacements) {
                    SCOPED_TRACE(std::string(path->name) + ", width " + std::to_string(width) + ", at " +
                                 std::to_string(at) + ", tolerance " + std::to_string(s.Tolerance));
                    PlacedFrame expected(frame, at), exact(frame, at), look(frame, at);
                    ClipFrame(FrameInfo{0, expected.data(), 0, width, Height, width}, s, ClipRowReference);
                    ClipFrame(FrameInfo{0, exact.data(), 0, width, Height, width}, s, path->exactAlone);
                    ClipFrame(FrameInfo{0, look.data(), 0, width, Height, width}, s, path->lookAlone);
                    std::string where;
                    EXPECT_TRUE(SameFrames(exact.pixels(), expected.pixels(), &where)) << "exact alone: " << where;
                    const std::vector<YCbCrPixel> want = expected.pixels(), got = look.pixels();
                    for (std::size_t i = 0; i < frame.size(); ++i) {
                        const YCbCrPixel p = frame[i], g = got[i];
                        const bool black = g.Y == 0 && g.Cb == 0 && g.Cr == 0;
                        const bool unchanged = g.Y == p.Y && g.Cb == p.Cb && g.Cr == p.Cr;
                        const bool kept = want[i].Y != 0 || want[i].Cb != 0 || want[i].Cr != 0;
                        ASSERT_TRUE(black || (unchanged && kept)) << "look alone kept pixel " << i;
                        std::int64_t v[3];
                        ScaledChannels(p, v);
                        const std::int64_t base = p.Y - (-tolerance + 3);  // the look's first step
                        bool far = base >= INT16_MIN && base <= INT16_MAX;
                        for (const std::int64_t c : v) {
                            far = far && (c - lower >= 5000 || lower - c >= 5000) && (c - upper >= 5000 || upper - c >= 5000);
                        }
                        if (far) {
                            ASSERT_EQ(black, !kept) << "look alone on pixel " << i << " (" << p.Y << ", " << p.Cb << ", " << p.Cr << ") far from every bound";
                        }
                    }
                }
            }
        }
    }
    if (routesSeen == 0) GTEST_SKIP() << "no vector path with its routes alone runs here";
}

}  // namespace
