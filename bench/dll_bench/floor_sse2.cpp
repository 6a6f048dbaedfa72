// TAMBRIL — colour-range diagnostic filter.
// Built with -msse2: the one file of tambril_dll_bench above the baseline.
#include "bench/dll_bench/floor_sse2.h"

#include "bench/floor_pass.h"

void FloorSse2(YCbCrPixel* pixels, std::size_t count, std::uint32_t key) { FloorPassSse2(pixels, count, key); }
