// TAMBRIL — colour-range diagnostic filter.
// Pictures of single frames as 8-bit RGB PNG files, written with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tools/tambril_check/options.h"

// Whether this build writes PNG files (the Windows build has no libpng).
bool PngAvailable();

// The host pixel as 8-bit R, G, B: the same weights as the clip test, 0..4096 scaled to
// 0..255 and clamped. For pictures only; the clip decision is never taken from it.
void HostToRgb8(YCbCrPixel pixel, std::uint8_t rgb[3]);

// Renders a frame (host pixels before the test and the kept mask) as RGB, 3 bytes per
// pixel. Clip: kept pixels in their colour, the rest black. Overlay: the frame at a third of
// its brightness, kept pixels magenta when above the range, cyan when below, yellow when both.
void RenderFrame(PngMode mode, const ClipSettings& settings, int width, int height, const YCbCrPixel* pixels,
                 const std::uint8_t* keptMask, std::vector<std::uint8_t>& rgb);

// Writes rgb as a PNG file, whole or not at all. Throws OutputError.
void WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
