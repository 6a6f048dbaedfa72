// TAMBRIL — colour-range diagnostic filter.
// The counting rows' table and the frame walk that counts. Built at baseline flags, like
// clip_paths.cpp.
#include "clip/row_routes.h"

#include <cstring>

#include "clip/x86/cpu_features.h"
#include "clip/x86/route_rows_x86.h"

constinit thread_local RouteCounts* CountedRoutes = nullptr;

namespace {

bool HasSse2() { return DetectCpuFeatures().sse2; }
bool HasAvx2() { return DetectCpuFeatures().avx2; }
bool HasAvx512() { return DetectCpuFeatures().avx512; }

// The vector paths of clip_paths.cpp, in the same order; their kernels' Pixels.
constexpr RoutePath Paths[] = {
    {"sse2", ClipRowSse2Routes, nullptr, nullptr, 8, HasSse2},
    {"avx2", ClipRowAvx2Routes, ClipRowAvx2ExactAlone, ClipRowAvx2LookAlone, 16, HasAvx2},
    {"avx512", ClipRowAvx512Routes, ClipRowAvx512ExactAlone, ClipRowAvx512LookAlone, 32, HasAvx512},
};
constexpr int PathCount = static_cast<int>(sizeof Paths / sizeof Paths[0]);

}  // namespace

RoutePathList AllRoutePaths() { return {Paths, PathCount}; }

const RoutePath* FindRoutePath(const char* name) {
    for (const RoutePath& path : Paths) {
        if (std::strcmp(path.name, name) == 0) return &path;
    }
    return nullptr;
}

RouteCounts CountRoutes(const RoutePath& path, const FrameInfo& frame, const ClipSettings& settings) {
    RouteCounts counts;
    RouteCounts* const outer = CountedRoutes;
    CountedRoutes = &counts;
    ClipFrame(frame, settings, path.row);
    CountedRoutes = outer;
    return counts;
}
