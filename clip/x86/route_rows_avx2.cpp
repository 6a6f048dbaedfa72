// TAMBRIL — colour-range diagnostic filter.
// The AVX2 row that counts its blocks' routes: clip_row_avx2.cpp's driver and kernel with the
// route tally, built with that file's flags; and the benchmark's rows of each route alone.
#include "clip/x86/kernel_avx2.h"
#include "clip/x86/route_rows_x86.h"
#include "clip/x86/route_tally.h"

void ClipRowAvx2Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Avx2Kernel, RouteTally>(row, width, settings);
}

void ClipRowAvx2ExactAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ExactAloneRow<Avx2Kernel>(row, width, settings);
}

void ClipRowAvx2LookAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    LookAloneRow<Avx2Kernel>(row, width, settings);
}
