// TAMBRIL — colour-range diagnostic filter.
// Rows for particular x86 instruction sets, each in a file built with only its own flags.
#pragma once

#include "clip/clip_test.h"

// The reference decision on the x87 unit, for CPUs without SSE2. Exact: the row switches
// the x87 to round every result to double precision, and restores the caller's setting.
void ClipRowX87(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The integer decision of integer_decision.h on eight pixels per step; ties and the last
// pixels of the row go to the double decision. Needs SSE2.
void ClipRowSse2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The same on sixteen pixels per step. Needs AVX2 and an operating system that saves the
// 256-bit registers.
void ClipRowAvx2(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The same on thirty-two pixels per step. Needs AVX-512 F, BW and VL, and an operating system
// that saves the mask registers and the 512-bit registers.
void ClipRowAvx512(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);

// The count rows (CountRow in clip_test.h) of the same instruction sets, in the same files.
KeptSpan CountRowX87(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                     std::uint8_t* kept);
KeptSpan CountRowSse2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                      std::uint8_t* kept);
KeptSpan CountRowAvx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                      std::uint8_t* kept);
KeptSpan CountRowAvx512(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                        std::uint8_t* kept);
