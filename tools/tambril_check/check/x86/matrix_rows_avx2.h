// The count rows of the standards' matrices with AVX2 (colour_matrix.h): eight pixels at a
// time, R and B in 32-bit lanes, G in 64-bit lanes; the pixels after the last whole eight
// through the scalar row's code. Called only where the filter's own AVX2 row runs.
#pragma once

#include <cstdint>

#include "clip/clip_test.h"

KeptSpan CountRowBt709Avx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                           ClipCounts& counts, std::uint8_t* kept);
KeptSpan CountRowBt2020ncAvx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                              ClipCounts& counts, std::uint8_t* kept);
