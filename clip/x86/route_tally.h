// TAMBRIL — colour-range diagnostic filter.
// The tally of the counting rows (route_rows_*.cpp): each route the driver and the kernels
// report goes to the counts of the CountRoutes call running on this thread.
#pragma once

#include <cstdint>

#include "clip/row_routes.h"

// Set by CountRoutes (clip/row_routes.cpp) while it runs; null otherwise.
extern constinit thread_local RouteCounts* CountedRoutes;

namespace {

struct RouteTally {
    static void Took(RowRoute route, std::int32_t blocks, int pixels) {
        RouteCounts& counts = *CountedRoutes;
        counts.blocks[route] += static_cast<std::uint64_t>(blocks);
        counts.pixels[route] += static_cast<std::uint64_t>(blocks) * static_cast<std::uint64_t>(pixels);
    }
};

}  // namespace
