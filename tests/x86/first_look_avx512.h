// TAMBRIL — colour-range diagnostic filter.
// The AVX-512 kernel's first look, reached from first_look_test.cpp through plain types, as
// the AVX2 kernel's is (first_look_avx2.h). Its weights and thresholds are the AVX2 kernel's
// words, so they come in the same records. The kernel runs in first_look_avx512.cpp, built
// with the AVX-512 flags; nothing here runs AVX-512 code unless called.
#pragma once

#include "host/host_records.h"
#include "tests/x86/first_look_avx2.h"

// Avx512Kernel's weights. Plain data: reading them runs no AVX-512 code.
extern const Avx2Weights Avx512FirstLookWeights;

// Only where the CPU runs AVX-512 F, BW and VL:
// the 16-bit words MakeFirstLookLimits puts in every lane;
Avx2Thresholds Avx512FirstLookThresholds(const ClipSettings& settings);
// Avx512Kernel::FirstLook on each of count blocks of 32 pixels; returned[i] is what it
// returned for block i.
void Avx512FirstLookBlocks(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned);
