#include "tools/tambril_check/render/thumbnail.h"

#include <algorithm>
#include <cstring>

#include "clip/decide_in_double.h"
#include "tools/tambril_check/render/overlay.h"

namespace {

// What one block of the frame holds: the sum of its dimmed and of its kept colours, and
// which channels left on which side anywhere in it.
struct Block {
    std::uint32_t dimmed[3] = {};
    std::uint32_t keptColour[3] = {};
    std::uint32_t pixels = 0;
    std::uint32_t kept = 0;
    bool above[3] = {};
    bool below[3] = {};
};

}  // namespace

Thumbnail MakeThumbnail(FrameChecker& checker, const Y4mFormat& format, const ClipSettings& settings,
                        ColourMatrix matrix, const Y4mFrame& frame, std::int64_t number, int maxWidth) {
    Thumbnail t;
    t.scale = std::max(1, (format.width + maxWidth - 1) / maxWidth);
    t.width = (format.width + t.scale - 1) / t.scale;
    t.height = (format.height + t.scale - 1) / t.scale;
    t.clip.resize(static_cast<std::size_t>(t.width) * t.height * 3);
    t.overlay.resize(t.clip.size());
    std::vector<YCbCrPixel> pixels(static_cast<std::size_t>(format.width));
    std::vector<std::uint8_t> kept(pixels.size());
    std::vector<Block> blocks(static_cast<std::size_t>(t.width));
    const ChannelSideTest sides(settings, matrix);
    for (int ty = 0; ty < t.height; ++ty) {
        std::fill(blocks.begin(), blocks.end(), Block{});
        for (int row = ty * t.scale; row < std::min(format.height, (ty + 1) * t.scale); ++row) {
            checker.PictureRow(frame, number, row, pixels.data(), kept.data());
            for (int tx = 0; tx < t.width; ++tx) {
                Block& b = blocks[static_cast<std::size_t>(tx)];
                for (int x = tx * t.scale; x < std::min(format.width, (tx + 1) * t.scale); ++x) {
                    const double y = pixels[x].Y, cb = pixels[x].Cb, cr = pixels[x].Cr;
                    const double channel[3] = {RedInDouble(y, cb, cr), GreenInDouble(y, cb, cr), BlueInDouble(y, cb, cr)};
                    const std::uint8_t rgb[3] = {Channel8(channel[0]), Channel8(channel[1]), Channel8(channel[2])};
                    ++b.pixels;
                    for (int c = 0; c < 3; ++c) b.dimmed[c] += rgb[c] / 3;
                    if (!kept[x]) continue;
                    ++b.kept;
                    for (int c = 0; c < 3; ++c) b.keptColour[c] += rgb[c];
                    bool above[3], below[3];
                    if (sides.FilterWeights()) {
                        sides.FromFilterChannels(channel, above, below);  // the colour's channels, once
                    } else {
                        sides(pixels[x], above, below);
                    }
                    for (int c = 0; c < 3; ++c) {
                        b.above[c] = b.above[c] || above[c];
                        b.below[c] = b.below[c] || below[c];
                    }
                }
            }
        }
        for (int tx = 0; tx < t.width; ++tx) {
            const Block& b = blocks[static_cast<std::size_t>(tx)];
            std::uint8_t* clip = t.clip.data() + (static_cast<std::size_t>(ty) * t.width + tx) * 3;
            std::uint8_t* overlay = t.overlay.data() + (static_cast<std::size_t>(ty) * t.width + tx) * 3;
            for (int c = 0; c < 3; ++c) {
                clip[c] = static_cast<std::uint8_t>(b.kept ? (b.keptColour[c] + b.kept / 2) / b.kept : 0);
                overlay[c] = static_cast<std::uint8_t>((b.dimmed[c] + b.pixels / 2) / std::max(b.pixels, 1u));
            }
            if (b.kept == 0) continue;
            OverlayMarking(b.above, b.below, tx, ty, overlay);  // in the thumbnail's own stripes
        }
    }
    return t;
}
