// Pictures of single frames as 8-bit RGB PNG files, compressed with zlib a row at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/tambril_check/files/output_files.h"

// Fills 3 x width bytes with row `row` of a picture. May throw.
using PictureRows = std::function<void(int row, std::uint8_t* rgb)>;

// Encodes a width x height picture into sink, asking for its rows one at a time: the
// picture is never whole in memory. Throws what the rows or the sink throw, or OutputError.
void WritePng(ByteSink& sink, int width, int height, const PictureRows& rows);

// The picture as a PNG file's bytes.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);
