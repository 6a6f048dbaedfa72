// Built with AVX-512 (F, BW, VL) and SSE2 doubles; everything it inlines is its own copy
// (thumbnail_band.h).
#include "tools/tambril_check/render/x86/thumbnail_band_x86.h"

bool AddBandRowAvx512(const YCbCrPixel* pixels, const std::uint8_t* kept, int columns,
                      const ChannelSideTest::FilterBounds* bounds, const BandColumns& band) {
    return AddBandRow<8>(pixels, kept, columns, bounds, band);
}
