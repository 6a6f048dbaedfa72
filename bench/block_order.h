// TAMBRIL — colour-range diagnostic filter.
// A frame's blocks in another order, for the benchmark: grouped by route, or shuffled with a
// fixed seed. A block is blockPixels consecutive pixels of the frame, counted from its first
// pixel (with a width that is a multiple of blockPixels, every block lies within one row).
// Each block keeps its pixels as they are; only the blocks' order changes. Pixels after the
// last whole block stay where they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "clip/row_routes.h"
#include "host/host_records.h"

// The blocks regrouped by classify(const YCbCrPixel* block), an int such as RouteAlone's:
// the smallest value first, and the blocks of one value in the order they had.
template <class Classify>
void GroupBlocksByRoute(std::vector<YCbCrPixel>& frame, int blockPixels, Classify classify) {
    const std::size_t n = static_cast<std::size_t>(blockPixels), blocks = frame.size() / n;
    std::vector<std::pair<int, std::size_t>> order(blocks);  // (class, block)
    for (std::size_t b = 0; b < blocks; ++b) order[b] = {classify(frame.data() + b * n), b};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<YCbCrPixel> grouped = frame;  // the pixels after the last block come along
    for (std::size_t k = 0; k < blocks; ++k) {
        const auto from = frame.begin() + static_cast<std::ptrdiff_t>(order[k].second * n);
        std::copy(from, from + static_cast<std::ptrdiff_t>(n), grouped.begin() + static_cast<std::ptrdiff_t>(k * n));
    }
    frame.swap(grouped);
}

// The blocks in a random order, the same for the same seed on every build: Fisher and Yates'
// shuffle on the raw 32-bit output of std::mt19937 (std::shuffle's use of it is up to the
// library). The remainder's bias, below blocks / 2^32, does not matter here.
inline void ShuffleBlocks(std::vector<YCbCrPixel>& frame, int blockPixels, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t n = static_cast<std::size_t>(blockPixels), blocks = frame.size() / n;
    for (std::size_t i = blocks; i > 1; --i) {
        const std::size_t j = static_cast<std::uint32_t>(random()) % static_cast<std::uint32_t>(i);
        if (j == i - 1) continue;
        const auto last = frame.begin() + static_cast<std::ptrdiff_t>((i - 1) * n);
        std::swap_ranges(last, last + static_cast<std::ptrdiff_t>(n), frame.begin() + static_cast<std::ptrdiff_t>(j * n));
    }
}

// A classifier for GroupBlocksByRoute: the route (RowRoute) a block of blockPixels (0: the
// path's own block) takes as a row of its own, on the path's counting row at these settings;
// for a block of several of the path's, the costliest route any of them takes (the
// highest RowRoute). In a frame the same block may go otherwise: after a block that needed
// the exact decision, the next ones go there without a first look. The path must be
// available.
inline auto RouteAlone(const RoutePath& path, const ClipSettings& settings, int blockPixels = 0) {
    const int pixels = blockPixels > 0 ? blockPixels : path.blockPixels;
    return [&path, settings, pixels](const YCbCrPixel* block) {
        std::vector<YCbCrPixel> row(block, block + pixels);
        const RouteCounts counts = CountRoutes(path, FrameInfo{0, row.data(), 0, pixels, 1, pixels}, settings);
        int route = RouteCount - 1;
        while (route > 0 && counts.blocks[route] == 0) --route;
        return route;
    };
}
