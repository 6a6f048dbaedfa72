// TAMBRIL — colour-range diagnostic filter.
// The vector rows of clip_rows_x86.h, each counting its blocks' routes into CountedRoutes
// (route_tally.h); same instruction sets, same decisions, same stores.
#pragma once

#include <cstdint>

#include "clip/clip_test.h"

void ClipRowSse2Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
void ClipRowAvx2Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
void ClipRowAvx512Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The benchmark's rows of each route alone (ExactAloneRow and LookAloneRow in row_driver.h).
// They count nothing.
void ClipRowAvx2ExactAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
void ClipRowAvx2LookAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
void ClipRowAvx512ExactAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
void ClipRowAvx512LookAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
