// TAMBRIL — colour-range diagnostic filter.
// The SSE2 row that counts its blocks' routes: clip_row_sse2.cpp's driver and kernel with the
// route tally, built with that file's flags.
#include "clip/x86/kernel_sse2.h"
#include "clip/x86/route_rows_x86.h"
#include "clip/x86/route_tally.h"

void ClipRowSse2Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Sse2Kernel, RouteTally>(row, width, settings);
}
