// TAMBRIL — colour-range diagnostic filter.
// Built for the oldest CPU the host runs on, like the frame walk that calls it.
#include <cstring>

#include "clip/clip_test.h"
#include "clip/x86/clip_rows_x86.h"
#include "clip/x86/cpu_features.h"

namespace {

bool Always() { return true; }
bool HasSse2() { return DetectCpuFeatures().sse2; }
bool HasAvx2() { return DetectCpuFeatures().avx2; }
bool HasAvx512() { return DetectCpuFeatures().avx512; }

// The plainest first; the last available one wins.
constexpr ClipPath Paths[] = {
    {"x87", ClipRowX87, Always},
    {"reference", ClipRowReference, HasSse2},
    {"sse2", ClipRowSse2, HasSse2},
    {"avx2", ClipRowAvx2, HasAvx2},
    {"avx512", ClipRowAvx512, HasAvx512},
};
constexpr int PathCount = static_cast<int>(sizeof Paths / sizeof Paths[0]);

// The count rows, in the same order and with the same names.
constexpr CountPath Counts[] = {
    {"x87", CountRowX87, Always},
    {"reference", CountRowReference, HasSse2},
    {"sse2", CountRowSse2, HasSse2},
    {"avx2", CountRowAvx2, HasAvx2},
    {"avx512", CountRowAvx512, HasAvx512},
};
static_assert(sizeof Counts / sizeof Counts[0] == PathCount);

template <class Path>
const Path* Named(const Path (&paths)[PathCount], const char* name) {
    for (const Path& path : paths) {
        if (std::strcmp(path.name, name) == 0) return &path;
    }
    return nullptr;
}

// The last available one; the first runs everywhere.
template <class Path>
auto Fastest(const Path (&paths)[PathCount]) {
    for (int i = PathCount - 1; i > 0; --i) {
        if (paths[i].available()) return paths[i].row;
    }
    return paths[0].row;
}

}  // namespace

ClipPathList AllClipPaths() { return {Paths, PathCount}; }

const ClipPath* FindClipPath(const char* name) { return Named(Paths, name); }

ClipRow BestClipRow() { return Fastest(Paths); }

CountPathList AllCountPaths() { return {Counts, PathCount}; }

const CountPath* FindCountPath(const char* name) { return Named(Counts, name); }

CountRow BestCountRow() { return Fastest(Counts); }
