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

// ---- Counting: the same test, for tools that report on it ----
//
// A count row runs the clip test over a row without changing it, and adds what it found to
// a ClipCounts. Its decisions are the clip row's, pixel for pixel (IsOutOfRange), and each
// channel's side is decided the same way: a pixel is below (above) in a channel when that
// channel, computed in double precision exactly as IsOutOfRange computes it, lies below the
// lower (above the upper) bound, for switched-on channels and bounds only.

enum ClipChannel : int { ClipRed, ClipGreen, ClipBlue, ClipChannels };

struct ClipCounts {
    std::uint64_t kept = 0;                    // pixels the test keeps (out of range)
    std::uint64_t below[ClipChannels] = {};    // kept pixels with that channel below the lower bound
    std::uint64_t above[ClipChannels] = {};    // ... above the upper bound
    // Every pixel's channel, smallest and largest, times 1000: 1000 R = 1000 Y + 1402 Cr,
    // 1000 G = 1000 Y - 344 Cb - 714 Cr, 1000 B = 1000 Y + 1772 Cb, exact in integers. The
    // double the test computes for that pixel is this value / 1000 within 1e-10, so these
    // are the test's own channels to three decimals. Untouched by an empty row.
    std::int32_t least[ClipChannels] = {INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t most[ClipChannels] = {INT32_MIN, INT32_MIN, INT32_MIN};
};

// The first and last kept pixel of a row (0-based), first = last = -1 when none is kept.
struct KeptSpan {
    std::int32_t first;
    std::int32_t last;
};

// Adds the row's findings to counts; with kept (width bytes), sets each pixel's byte to 1
// when the test keeps it and 0 otherwise. A width of zero or less finds nothing.
using CountRow = KeptSpan (*)(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                              ClipCounts& counts, std::uint8_t* kept);

// The count row with IsOutOfRange and the double channels, pixel by pixel.
KeptSpan CountRowReference(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                           ClipCounts& counts, std::uint8_t* kept);

struct CountPath {
    const char* name;  // as the clip rows: "x87", "reference", "sse2", "avx2", "avx512"
    CountRow row;
    bool (*available)();
};

struct CountPathList {
    const CountPath* paths;  // from the plainest to the fastest
    int count;
};

CountPathList AllCountPaths();
const CountPath* FindCountPath(const char* name);  // null when this build has none of that name
CountRow BestCountRow();                           // the fastest available; asks the CPU on every call
