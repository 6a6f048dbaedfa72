// TAMBRIL — colour-range diagnostic filter.
// The benchmark's block orders (bench/block_order.h): every block survives whole, the grouped
// frame has its blocks by route and each route's blocks in their order, the shuffle is fixed
// by its seed, and pixels after the last whole block stay put.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "bench/block_order.h"
#include "clip/row_routes.h"

namespace {

using Block = std::vector<std::tuple<int, int, int>>;

std::vector<Block> BlocksOf(const std::vector<YCbCrPixel>& frame, int n) {
    std::vector<Block> blocks;
    for (std::size_t b = 0; b + n <= frame.size(); b += n) {
        Block block;
        for (int i = 0; i < n; ++i) block.emplace_back(frame[b + i].Y, frame[b + i].Cb, frame[b + i].Cr);
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<Block> Sorted(std::vector<Block> blocks) {
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

constexpr int N = 8;         // the SSE2 path's blocks
constexpr int Kinds = 6;
constexpr int PerKind = 8;
constexpr int Blocks = Kinds * PerKind;  // interleaved: block b is of kind b % Kinds
constexpr int Tail = 3;                  // pixels after the last block
constexpr ClipSettings AtTolerance0{0, true, true, true, true, true};

// The kinds, each taking its own route at tolerance 0 on its own, and carrying b in its first
// pixel's Y (2000 + b or 6000 + b, without changing its route) so that its place in the input
// can be read back: plainly inside; plainly outside; black with one grey pixel plainly inside
// (the grey route); inside with a tie (R exactly 0); inside with R 0.196 inside the bound
// (exact); all black, without a tag (every one alike).
std::vector<YCbCrPixel> MadeFrame() {
    std::vector<YCbCrPixel> frame;
    for (int b = 0; b < Blocks; ++b) {
        const std::int16_t inside = static_cast<std::int16_t>(2000 + b), outside = static_cast<std::int16_t>(6000 + b);
        for (int i = 0; i < N; ++i) {
            YCbCrPixel p{inside, 100, -100};
            switch (b % Kinds) {
                case 1: p = {outside, 0, 0}; break;
                case 2: p = i == 0 ? YCbCrPixel{inside, 0, 0} : YCbCrPixel{0, 0, 0}; break;
                case 3: if (i == 5) p = {701, 0, -500}; break;
                case 4: if (i == 2) p = {3, 0, -2}; break;
                case 5: p = {0, 0, 0}; break;
                default: break;
            }
            frame.push_back(p);
        }
    }
    for (int i = 0; i < Tail; ++i) frame.push_back({static_cast<std::int16_t>(-7 - i), 9, 9});
    return frame;
}

int TagOf(const std::vector<YCbCrPixel>& frame, int block) {
    const int y = frame[static_cast<std::size_t>(block) * N].Y;
    return y >= 6000 ? y - 6000 : y - 2000;
}

bool SameTail(const std::vector<YCbCrPixel>& a, const std::vector<YCbCrPixel>& b) {
    return std::equal(a.end() - Tail, a.end(), b.end() - Tail,
                      [](YCbCrPixel p, YCbCrPixel q) { return p.Y == q.Y && p.Cb == q.Cb && p.Cr == q.Cr; });
}

TEST(BlockOrder, GroupingPutsEachRoutesBlocksTogetherInTheirOrder) {
    const RoutePath* const path = FindRoutePath("sse2");
    ASSERT_NE(path, nullptr);
    if (!path->available()) GTEST_SKIP() << "no SSE2";
    const auto route = RouteAlone(*path, AtTolerance0);
    const std::vector<YCbCrPixel> made = MadeFrame();
    std::vector<YCbCrPixel> frame = made;
    GroupBlocksByRoute(frame, N, route);

    EXPECT_EQ(Sorted(BlocksOf(frame, N)), Sorted(BlocksOf(made, N)));
    EXPECT_TRUE(SameTail(frame, made));
    // Each kind is one route, so the groups are the kinds', in the routes' order.
    const int expected[] = {RouteBlack, RouteInside, RouteOutside, RouteGrey, RouteExact, RouteTie};
    for (int b = 0; b < Blocks; ++b) {
        const int group = b / PerKind;
        EXPECT_EQ(route(frame.data() + b * N), expected[group]) << "block " << b;
        if (b % PerKind != 0 && expected[group] != RouteBlack) {
            EXPECT_LT(TagOf(frame, b - 1), TagOf(frame, b)) << "block " << b << " out of its route's order";
        }
    }
}

TEST(BlockOrder, ShuffleKeepsEveryBlockAndTheSeedFixesTheOrder) {
    const std::vector<YCbCrPixel> made = MadeFrame();
    std::vector<YCbCrPixel> once = made, again = made, other = made;
    ShuffleBlocks(once, N, 12345);
    ShuffleBlocks(again, N, 12345);
    ShuffleBlocks(other, N, 54321);
    EXPECT_EQ(BlocksOf(once, N), BlocksOf(again, N));
    EXPECT_NE(BlocksOf(once, N), BlocksOf(other, N));
    EXPECT_NE(BlocksOf(once, N), BlocksOf(made, N));
    EXPECT_EQ(Sorted(BlocksOf(once, N)), Sorted(BlocksOf(made, N)));
    EXPECT_TRUE(SameTail(once, made));
}

}  // namespace
