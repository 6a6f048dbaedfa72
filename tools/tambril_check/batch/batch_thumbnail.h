// The index's small picture of a file's worst frame, made from the picture of it on the page
// that the single-file check wrote.
#pragma once

#include <string>

// Width of the index's pictures at most.
constexpr int IndexThumbnailWidth = 160;

// `png` (8-bit RGB, not interlaced, as report/png_output.h writes it) made no wider than
// maxWidth: each block of whole pixels becomes the mean of its pixels. "" when it is not
// such a PNG.
std::string ShrinkPng(const std::string& png, int maxWidth);

// The PNG of a base64 text; false when it is not base64.
bool Base64Decode(const std::string& text, std::string& out);

// The overlay picture of frame `frame` (its number as written) on a page that --html wrote;
// "" when the page shows none of it.
std::string PageOverlay(const std::string& page, const std::string& frame);
