// TAMBRIL — colour-range diagnostic filter.
// A frame in the host's pixel format on disk, and pictures of frames.
//
// Frame file: the line "TAMBRIL-FRAME <width> <height>\n", then width x height pixels, row
// by row, each Y, Cb, Cr as signed 16-bit little-endian numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"

struct HostFrameImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<YCbCrPixel> pixels;
};

// On failure returns false and says why in error.
bool ReadFrameFile(const char* path, HostFrameImage& frame, std::string& error);

// Writes the frame as a 24-bit BMP, turned into RGB with the filter's weights and 0..4096
// mapped to 0..255 (clamped). Written aside and renamed, so a failure leaves no half file.
// With marks (one per pixel), the picture dims the frame and paints the marked pixels yellow.
bool WriteFramePicture(const char* path, const HostFrameImage& frame, std::string& error,
                       const std::vector<bool>* marks = nullptr);
