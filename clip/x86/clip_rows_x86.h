// TAMBRIL — colour-range diagnostic filter.
// Rows for particular x86 instruction sets, each in a file built with only its own flags.
#pragma once

#include "clip/clip_test.h"

// The reference decision on the x87 unit, for CPUs without SSE2. Exact: the row switches
// the x87 to round every result to double precision, and restores the caller's setting.
void ClipRowX87(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings);
