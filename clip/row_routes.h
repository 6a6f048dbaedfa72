// TAMBRIL — colour-range diagnostic filter.
// The routes the vector rows send their blocks down (clip/x86/row_driver.h), counted by the
// rows themselves: for benchmarks and tests, never in the filter (library tambril_routes).
#pragma once

#include <cstdint>

#include "clip/clip_test.h"

// Where a block of the row went. A row of width w on a path of P pixels per block has w / P
// blocks of P, then its narrower kernels' blocks (P / 2, ... down to 8) for what is left,
// then single pixels: every block takes exactly one route. On the AVX-512 path, where the
// row starts on a multiple of 16 bytes but its blocks of 32 would not start on a multiple of
// 64: its first pixels, a multiple of 8 below 32, come first as a row of their own on the
// narrower kernels (HeadPixels in clip/x86/row_driver.h), then the rest of the row as above.
enum RowRoute : int {
    RouteBlack,      // the first look found a pixel close, and the block all zero: read, never written
    RouteInside,     // the first look: every pixel plainly in range (stored black)
    RouteOutside,    // the first look: every pixel plainly out of range (untouched)
    RouteInAndOut,   // the first look: each pixel plainly in or plainly out, both kinds there
    RouteGrey,       // the first look: the pixels it found close are all grey, decided on Y
    RouteExact,      // the exact integer decision, no tie
    RouteTie,        // the exact decision found a tie: the block decided again in doubles
    RouteInDouble,   // the row's last pixels, one by one in doubles (a block of one pixel)
    RouteCount
};

inline constexpr const char* RouteNames[RouteCount] = {"black", "inside", "outside", "in+out",
                                                       "grey",  "exact",  "tie",     "in double"};

struct RouteCounts {
    std::uint64_t blocks[RouteCount] = {};  // blocks that took the route
    std::uint64_t pixels[RouteCount] = {};  // their pixels
};

// A vector row that clips exactly as its path's ClipRow does, and adds the route of each of
// its blocks to the counts of the CountRoutes call running it on this thread.
struct RoutePath {
    const char* name;  // the clip path's: "sse2", "avx2", "avx512"
    ClipRow row;       // only inside CountRoutes
    // Each route alone over a row's whole blocks, counting nothing; null on paths without them.
    ClipRow exactAlone;  // the exact decision for every block: leaves what the clip row leaves
    ClipRow lookAlone;   // the first look for every block, no branch, no exact decision: a
                         // bound on the cost of any row built on it, not a filter (close
                         // pixels come out black, whatever their side)
    int blockPixels;   // the pixels of its widest block
    bool (*available)();
};

struct RoutePathList {
    const RoutePath* paths;  // from the plainest to the fastest
    int count;
};

// Every vector row this build contains, available here or not. (The reference and x87 rows
// decide every pixel in doubles, in a route of their own.)
RoutePathList AllRoutePaths();
const RoutePath* FindRoutePath(const char* name);  // null when this build has none of that name

// ClipFrame with the path's counting row: the frame comes out as the path's clip row leaves
// it; returns the routes its blocks took. The path must be available.
RouteCounts CountRoutes(const RoutePath& path, const FrameInfo& frame, const ClipSettings& settings);
