// TAMBRIL — colour-range diagnostic filter.
// The clip test: which pixels would leave the RGB range 0..4096, the rows that paint every
// other pixel black, and the frame walk. This is all that code outside clip/ needs.
#pragma once

#include <cstdint>

#include "host/host_records.h"

// True when a switched-on channel of the rebuilt R, G, B lies outside a switched-on bound.
// Computed in IEEE double precision exactly as written; every faster path must agree with it.
bool IsOutOfRange(YCbCrPixel pixel, ClipSettings settings);

// One row: pixels that are in range become Y = Cb = Cr = 0, the others stay as they were.
// A width of zero or less touches nothing.
using ClipRow = void (*)(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The row with IsOutOfRange, pixel by pixel.
void ClipRowReference(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// One implementation of the row, for some instruction set.
struct ClipPath {
    const char* name;  // "x87", "reference", "sse2", "avx2", "avx512"
    ClipRow row;
    bool (*available)();  // whether this CPU and operating system can run it
};

struct ClipPathList {
    const ClipPath* paths;  // from the plainest to the fastest
    int count;
};

// Every row this build contains, available here or not.
ClipPathList AllClipPaths();

// The path of that name, to run one path alone (tests, benchmarks); null when this build
// has none of that name. Its row may only be called when available() says so.
const ClipPath* FindClipPath(const char* name);

// The fastest available row. Asks the CPU on every call: the module keeps no state.
ClipRow BestClipRow();

// Walks height rows of width pixels, row r starting at pixels + r * pitch, with the given row.
void ClipFrame(const FrameInfo& frame, const ClipSettings& settings, ClipRow row);

// The host's frame callback: filters the frame in place with the fastest exact row this CPU
// runs, and returns 1.
extern "C" std::int32_t HOST_CALL ProcessFrame(FilterInstance* instance, FrameInfo* frame);
