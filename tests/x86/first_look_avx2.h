// TAMBRIL — colour-range diagnostic filter.
// The AVX2 kernel's first look, reached from first_look_test.cpp through plain types. The
// kernel runs in first_look_avx2.cpp, built with -mavx2; the test itself is built without
// it, so that no template of gtest or the standard library compiled for AVX2 can become
// the copy the linker keeps, and the test still runs (and skips) on a CPU without AVX2.
#pragma once

#include <cstdint>

#include "host/host_records.h"

// Avx2Kernel's weights. Plain data: reading them runs no AVX2 code.
struct Avx2Weights {
    std::int16_t crToR, cbToG, crToG, cbToB;
};
extern const Avx2Weights Avx2FirstLookWeights;

// The 16-bit words MakeFirstLookLimits puts in every lane.
struct Avx2Thresholds {
    std::uint16_t inLow, inSpan, outFrom, outWidth;
};

// Only where the CPU runs AVX2:
Avx2Thresholds Avx2FirstLookThresholds(const ClipSettings& settings);
// Avx2Kernel::FirstLook on each of count blocks of 16 pixels; returned[i] is what it
// returned for block i.
void Avx2FirstLookBlocks(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned);
// pmulhrsw of each of count values (a multiple of 16) with one weight.
void Avx2MulHrs(const std::int16_t* values, int count, std::int16_t weight, std::int16_t* products);
