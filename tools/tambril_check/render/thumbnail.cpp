/*
 * Shrinks a frame into a clip view and an overlay, one band of `scale` frame rows at a time. Each
 * row fetched from the callback is added by a vector routine to sums held per frame column; once
 * the band is complete, the columns of each block are added up and turned into one pixel of both
 * pictures. The column sums are shared by these two steps and have to be cleared between bands.
 * The vector routine is picked once per picture, by name or by what the CPU runs.
 */
#include "tools/tambril_check/render/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "clip/clip_test.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/render/thumbnail_band.h"
#include "tools/tambril_check/render/x86/thumbnail_band_x86.h"

namespace {

// The band's sums, the arrays of BandColumns in one block, padded to whole vectors.
class BandSums {
public:
    // columns_ is declared before sums_ and so is set before it sizes the block. arrays_ points
    // into sums_, so a copy of this object would still point at the first one's block.
    explicit BandSums(int columns) : columns_(static_cast<std::size_t>(columns)), sums_(8 * columns_) {
        for (int c = 0; c < 3; ++c) {
            // The dimmed colours have to be the first three arrays, since the partial Clear resets
            // just those.
            arrays_.dimmed[c] = Array(c);
            arrays_.keptColour[c] = Array(3 + c);
        }
        arrays_.kept = Array(6);
        arrays_.sides = Array(7);
    }
    // Back to zero: every sum, or the dimmed colours alone (when nothing was kept).
    void Clear(bool all) { std::fill(sums_.begin(), sums_.begin() + (all ? 8 : 3) * columns_, 0); }
    const BandColumns& Arrays() const { return arrays_; }

private:
    std::uint32_t* Array(int i) { return sums_.data() + i * columns_; }
    std::size_t columns_;
    std::vector<std::uint32_t> sums_;
    BandColumns arrays_;
};

// The row adders, from the plainest to the fastest: the clip library's paths of the same
// instruction sets say where each runs.
using BandRowAdder = bool (*)(const YCbCrPixel*, const std::uint8_t*, int, const ChannelSideTest::FilterBounds*,
                              const BandColumns&);
struct BandPath {
    const char* name;
    BandRowAdder add;
};
// Slowest first: the automatic choice searches from the end, and entry 0 has to run without a
// test.
constexpr BandPath BandPaths[] = {{"sse2", AddBandRow<2>}, {"avx2", AddBandRowAvx2}, {"avx512", AddBandRowAvx512}};

bool Runs(const BandPath& path) {
    if (std::strcmp(path.name, "sse2") == 0) return true;  // the baseline of this file's build
    // The names have to match the clip library's; one it does not know counts as not running.
    const ClipPath* clip = FindClipPath(path.name);
    return clip != nullptr && clip->available();
}

BandRowAdder ChosenBandRowAdder(const char* name) {
    if (name == nullptr) {
        for (int i = static_cast<int>(std::size(BandPaths)) - 1;; --i) {
            if (i == 0 || Runs(BandPaths[i])) return BandPaths[i].add;
        }
    }
    for (const BandPath& path : BandPaths) {
        if (std::strcmp(path.name, name) != 0) continue;
        if (!Runs(path)) throw std::invalid_argument(std::string("the thumbnail path \"") + name + "\" does not run on this CPU");
        return path.add;
    }
    throw std::invalid_argument(std::string("there is no thumbnail path \"") + name + "\" (sse2, avx2, avx512)");
}

// With a standard's weights the sides come from its integer forms, for the kept pixels alone.
void AddStandardSides(const YCbCrPixel* pixels, const std::uint8_t* kept, int width, const ChannelSideTest& test,
                      std::uint32_t* sides) {
    for (int x = 0; x < width; ++x) {
        if (!kept[x]) continue;
        bool above[3], below[3];
        test(pixels[x], above, below);
        for (int c = 0; c < 3; ++c) {
            // ORed, because the rows of a band share each column's entry.
            sides[x] |= (above[c] ? BandSideBit(c, true) : 0u) | (below[c] ? BandSideBit(c, false) : 0u);
        }
    }
}

}  // namespace

Thumbnail MakeThumbnail(int width, int height, const ThumbnailRows& rows, const ClipSettings& settings,
                        ColourMatrix matrix, int maxWidth, const char* path) {
    // Chosen first, so that a bad path name throws before any row is fetched.
    const BandRowAdder addRow = ChosenBandRowAdder(path);
    Thumbnail t;
    // Both divisions round up. Width 1921 with maxWidth 500 gives scale 2420 / 500 = 4 and width
    // 1924 / 4 = 481, the last block being one column wide.
    t.scale = std::max(1, (width + maxWidth - 1) / maxWidth);
    t.width = (width + t.scale - 1) / t.scale;
    t.height = (height + t.scale - 1) / t.scale;
    t.clip.resize(static_cast<std::size_t>(t.width) * t.height * 3);
    t.overlay.resize(t.clip.size());
    // The rows padded to whole vectors with pixels that are never kept, and never summed;
    // the pixels readable further still.
    const int columns = (width + BandLanes - 1) / BandLanes * BandLanes;
    std::vector<YCbCrPixel> pixels(static_cast<std::size_t>(columns + BandLanes));
    // Starts at zero, and `rows` fills the first `width` entries, so the padding stays unkept for
    // every row.
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(columns));
    BandSums band(columns);
    const BandColumns& sums = band.Arrays();
    const ChannelSideTest sides(settings, matrix);
    bool bandKept = true;  // whether the band's kept sums may be other than zero
    for (int ty = 0; ty < t.height; ++ty) {
        // Has to come before the reset of bandKept, which still tells here whether the previous
        // band left kept sums behind.
        band.Clear(bandKept);
        bandKept = false;
        const int firstRow = ty * t.scale, endRow = std::min(height, firstRow + t.scale);
        for (int row = firstRow; row < endRow; ++row) {
            rows(row, pixels.data(), kept.data());
            // Null bounds make the adder leave the sides alone; the next step then adds them from
            // the standard's integer forms.
            const bool rowKept = addRow(pixels.data(), kept.data(), columns, sides.FilterWeights() ? &sides.Bounds() : nullptr, sums);
            if (rowKept && !sides.FilterWeights()) AddStandardSides(pixels.data(), kept.data(), width, sides, sums.sides);
            bandKept = bandKept || rowKept;
        }
        // Each block: its columns' sums added up.
        for (int tx = 0; tx < t.width; ++tx) {
            const int firstColumn = tx * t.scale, endColumn = std::min(width, firstColumn + t.scale);
            std::uint32_t dimmed[3] = {}, keptColour[3] = {}, keptPixels = 0;
            std::uint32_t sideBits = 0;
            for (int x = firstColumn; x < endColumn; ++x) {
                for (int c = 0; c < 3; ++c) dimmed[c] += sums.dimmed[c][x];
            }
            for (int x = firstColumn; bandKept && x < endColumn; ++x) {
                for (int c = 0; c < 3; ++c) keptColour[c] += sums.keptColour[c][x];
                keptPixels += sums.kept[x];
                sideBits |= sums.sides[x];
            }
            // The block's true size, which is smaller at the right and bottom edges; scale * scale
            // would darken the averages there.
            const std::uint32_t blockPixels = static_cast<std::uint32_t>((endColumn - firstColumn) * (endRow - firstRow));
            std::uint8_t* clip = t.clip.data() + (static_cast<std::size_t>(ty) * t.width + tx) * 3;
            std::uint8_t* overlay = t.overlay.data() + (static_cast<std::size_t>(ty) * t.width + tx) * 3;
            for (int c = 0; c < 3; ++c) {
                // The mean of the kept pixels alone, rounded to nearest, so one kept pixel in a
                // block of 16 shows at full strength. With none kept the test avoids dividing by
                // zero and gives black.
                clip[c] = static_cast<std::uint8_t>(keptPixels ? (keptColour[c] + keptPixels / 2) / keptPixels : 0);
                overlay[c] = static_cast<std::uint8_t>((dimmed[c] + blockPixels / 2) / blockPixels);
            }
            // The overlay keeps the dimmed average written above.
            if (keptPixels == 0) continue;
            bool above[3], below[3];
            for (int c = 0; c < 3; ++c) {
                // The bits gather the sides of all the block's kept pixels: red above in one and
                // blue below in another give 1 | 32 = 33, and both are marked.
                above[c] = (sideBits & BandSideBit(c, true)) != 0;
                below[c] = (sideBits & BandSideBit(c, false)) != 0;
            }
            OverlayMarking(above, below, tx, ty, overlay);  // in the thumbnail's own stripes
        }
    }
    return t;
}

Thumbnail MakeThumbnail(FrameChecker& checker, const Y4mFormat& format, const ClipSettings& settings,
                        ColourMatrix matrix, const Y4mFrame& frame, std::int64_t number, int maxWidth) {
    // The lambda's references stay valid because the rows are all fetched before this call
    // returns. PictureRow is called once for each row, from the top down, and whatever it throws
    // passes through to the caller.
    return MakeThumbnail(
        format.width, format.height,
        [&](int row, YCbCrPixel* pixels, std::uint8_t* kept) { checker.PictureRow(frame, number, row, pixels, kept); },
        settings, matrix, maxWidth);
}
