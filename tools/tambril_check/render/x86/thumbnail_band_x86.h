// A thumbnail band's row adder (render/thumbnail_band.h) built for wider vectors.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/render/thumbnail_band.h"

// AddBandRow with four lanes, only where the clip library's avx2 path is available, and with
// eight, only where its avx512 path is.
bool AddBandRowAvx2(const YCbCrPixel* pixels, const std::uint8_t* kept, int columns,
                    const ChannelSideTest::FilterBounds* bounds, const BandColumns& band);
bool AddBandRowAvx512(const YCbCrPixel* pixels, const std::uint8_t* kept, int columns,
                      const ChannelSideTest::FilterBounds* bounds, const BandColumns& band);
