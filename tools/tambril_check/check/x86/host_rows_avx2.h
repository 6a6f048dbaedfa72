// Rows of samples to host pixels with AVX2, 16 pixels at a time: 8-bit samples, and samples of
// 9 to 16 bits stored as 16-bit little-endian values.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "tools/tambril_check/check/sample_mapping.h"

// Pixels 0 .. 16k-1 of a row (the most whole blocks of 16 that fit in width) from 8-bit
// samples; chroma shift 0 (one chroma sample per pixel) or 1 (one per two). Returns the
// number of pixels written; the caller converts the rest.
int ConvertRow8Avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                    int chromaShiftX, const IntegerMapping& luma, const IntegerMapping& chroma, YCbCrPixel* out);

// The same for samples of 9 to 16 bits, stored as 16-bit little-endian values. samplesOr is
// set to the OR of every sample the written pixels were made from: a sample above the
// depth's maximum shows there (and its pixel holds no meaning).
int ConvertRow16Avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                     int chromaShiftX, const WideMapping& luma, const WideMapping& chroma, YCbCrPixel* out,
                     std::uint32_t& samplesOr);
