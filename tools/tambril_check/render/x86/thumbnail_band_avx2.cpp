// Built with -mavx2 and SSE2 doubles; everything it inlines is its own copy (thumbnail_band.h).
#include "tools/tambril_check/render/x86/thumbnail_band_x86.h"

bool AddBandRowAvx2(const YCbCrPixel* pixels, const std::uint8_t* kept, int columns,
                    const ChannelSideTest::FilterBounds* bounds, const BandColumns& band) {
    return AddBandRow<4>(pixels, kept, columns, bounds, band);
}
