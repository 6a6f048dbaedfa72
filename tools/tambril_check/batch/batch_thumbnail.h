// The index's small picture of a file's worst frame, made from the picture of it that the
// single-file check wrote.
#pragma once

#include <string>

// Width of the index's pictures at most.
constexpr int IndexThumbnailWidth = 160;

// `png` (8-bit RGB, not interlaced, as report/png_output.h writes it) made no wider than
// maxWidth: each block of whole pixels becomes the mean of its pixels. "" when it is not
// such a PNG.
std::string ShrinkPng(const std::string& png, int maxWidth);
