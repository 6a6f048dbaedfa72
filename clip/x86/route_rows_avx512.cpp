// TAMBRIL — colour-range diagnostic filter.
// The AVX-512 row that counts its blocks' routes: clip_row_avx512.cpp's driver and kernel with the
// route tally, built with that file's flags; and the benchmark's rows of each route alone.
#include "clip/x86/kernel_avx512.h"
#include "clip/x86/route_rows_x86.h"
#include "clip/x86/route_tally.h"

void ClipRowAvx512Routes(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ClipRowWith<Avx512Kernel, RouteTally>(row, width, settings);
}

void ClipRowAvx512ExactAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    ExactAloneRow<Avx512Kernel>(row, width, settings);
}

void ClipRowAvx512LookAlone(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    LookAloneRow<Avx512Kernel>(row, width, settings);
}
