// Lines of text and colour swatches drawn in a dark strip under a picture: the caption that
// says which frame it is and how much of it clips, and the legend of the overlay's colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A piece of a caption line: text in a colour, or a swatch of the overlay's marking (a
// solid or a striped square).
struct CaptionPiece {
    enum Kind { Text, Solid, Striped } kind = Text;
    std::string text;                       // printable ASCII; anything else shows as '?'
    std::uint8_t colour[3] = {230, 230, 230};
};

using CaptionLine = std::vector<CaptionPiece>;

// The strip's height in pixel rows for this many lines.
int CaptionHeight(int lines);

// Paints pixel row `y` (0 .. CaptionHeight(lines.size()) - 1) of the strip, width pixels of
// 3 bytes. What does not fit the width is cut off.
void CaptionRow(const std::vector<CaptionLine>& lines, int y, int width, std::uint8_t* rgb);

// Whether pixel (x, y) of a striped marking shows the marking's colour (else the other
// colour of the pixel, or black): diagonal stripes four pixels wide.
inline bool StripeAt(int x, int y) { return ((x + y) >> 2 & 1) == 0; }
