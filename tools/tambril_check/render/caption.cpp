/*
 * Paints the caption strip one pixel row at a time. CaptionRow fills the row with the background,
 * works out which line and which row of its glyphs y falls in, then walks that line's pieces from
 * left to right, drawing text and swatches over it. Nothing is kept between calls, so the rows can
 * be asked for in any order.
 */
#include "tools/tambril_check/render/caption.h"

#include <algorithm>

#include "tools/tambril_check/render/font/caption_font.h"

namespace {

constexpr int Margin = 4;                             // above, below and left of the text
constexpr int LineHeight = CaptionFontHeight + 2;
constexpr std::uint8_t Background[3] = {24, 24, 24};
constexpr int SwatchSize = CaptionFontHeight - 5;     // a square about the height of a capital
constexpr int PieceGap = 6;                           // after a swatch

int PieceWidth(const CaptionPiece& piece) {
    return piece.kind == CaptionPiece::Text ? static_cast<int>(piece.text.size()) * CaptionFontWidth
                                            : SwatchSize + PieceGap;
}

}  // namespace

int CaptionHeight(int lines) { return lines > 0 ? 2 * Margin + lines * LineHeight : 0; }

void CaptionRow(const std::vector<CaptionLine>& lines, int y, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x) std::copy(Background, Background + 3, rgb + 3 * x);
    const int inLines = y - Margin;
    if (inLines < 0 || inLines >= static_cast<int>(lines.size()) * LineHeight) return;
    const CaptionLine& line = lines[static_cast<std::size_t>(inLines / LineHeight)];
    // The remainder is taken before the 1 is subtracted, so a line's first row gives -1 and its
    // last gives CaptionFontHeight; both stay blank.
    const int glyphRow = inLines % LineHeight - 1;  // one blank row above the glyphs
    if (glyphRow < 0 || glyphRow >= CaptionFontHeight) return;
    int x = Margin;
    for (const CaptionPiece& piece : line) {
        if (x >= width) break;
        if (piece.kind == CaptionPiece::Text) {
            for (const char ch : piece.text) {
                const int code = ch >= CaptionFontFirst && ch <= CaptionFontLast ? ch : '?';
                const std::uint8_t* glyph = CaptionFont[code - CaptionFontFirst] + glyphRow * CaptionFontWidth;
                for (int gx = 0; gx < CaptionFontWidth && x + gx < width; ++gx) {
                    std::uint8_t* out = rgb + 3 * (x + gx);
                    const int ink = glyph[gx];
                    // Ink is coverage from 0 to 255, and the 127 rounds to nearest: colour 230 at
                    // ink 128 over background 24 gives (29440 + 3048 + 127) / 255 = 127.
                    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((piece.colour[c] * ink + out[c] * (255 - ink) + 127) / 255);
                }
                x += CaptionFontWidth;
            }
            continue;
        }
        // The swatch sits on the text's baseline area, a little below the top of the glyphs.
        const int top = (CaptionFontHeight - SwatchSize) / 2;
        if (glyphRow >= top && glyphRow < top + SwatchSize) {
            for (int sx = 0; sx < SwatchSize && x + sx < width; ++sx) {
                const bool ink = piece.kind == CaptionPiece::Solid || StripeAt(sx, glyphRow - top);
                std::uint8_t* out = rgb + 3 * (x + sx);
                for (int c = 0; c < 3; ++c) out[c] = ink ? piece.colour[c] : 0;
            }
        }
        // Advances on rows the swatch does not touch as well, so that the pieces after it start at
        // the same x on every row.
        x += PieceWidth(piece);
    }
}
