// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/frame_check.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "clip/clip_paths.h"

namespace {

bool IsZero(const YCbCrPixel& p) { return (p.Y | p.Cb | p.Cr) == 0; }

constexpr int Block = 16;  // pixels: 96 bytes, twelve 64-bit words

bool AllZero(const YCbCrPixel* pixels) {
    std::uint64_t words[Block * sizeof(YCbCrPixel) / 8];
    std::memcpy(words, pixels, sizeof words);
    std::uint64_t any = 0;
    for (std::uint64_t w : words) any |= w;
    return any == 0;
}

}  // namespace

FrameChecker::FrameChecker(const Y4mFormat& format, const ClipSettings& settings)
    : format_(format),
      settings_(settings),
      clipRow_(BestClipRow()),
      converter_(format),
      row_(format.width),
      zeroIsKept_(IsOutOfRange(YCbCrPixel{0, 0, 0}, settings)) {
    const bool channels[ChannelCount] = {settings.CheckRed, settings.CheckGreen, settings.CheckBlue};
    for (int c = 0; c < ChannelCount; ++c) {
        if (!channels[c]) continue;
        ClipSettings alone{settings.Tolerance, c == ChannelRed, c == ChannelGreen, c == ChannelBlue, false, false};
        if (settings.CheckLower) {
            alone.CheckLower = true;
            alone.CheckUpper = false;
            singles_[singleCount_++] = {alone, false, c};
        }
        if (settings.CheckUpper) {
            alone.CheckLower = false;
            alone.CheckUpper = true;
            singles_[singleCount_++] = {alone, true, c};
        }
    }
    if (zeroIsKept_) before_.resize(format.width);
}

FrameCounts FrameChecker::Check(const Y4mFrame& frame, std::int64_t number, std::uint8_t* keptMask,
                                YCbCrPixel* hostPixels) {
    const int width = format_.width;
    FrameCounts counts;
    counts.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(format_.height);
    YCbCrPixel* const row = row_.data();
    const FrameInfo info{0, row, 0, width, 1, width};

    for (int r = 0; r < format_.height; ++r) {
        try {
            converter_.ConvertRow(frame, r, row);
        } catch (const InputError& error) {
            throw InputError("frame " + std::to_string(number) + ": " + error.what());
        }
        if (hostPixels) std::memcpy(hostPixels + static_cast<std::size_t>(r) * width, row, width * sizeof *row);
        if (zeroIsKept_) std::memcpy(before_.data(), row, width * sizeof *row);

        ClipFrame(info, settings_, clipRow_);

        std::uint8_t* const mask = keptMask ? keptMask + static_cast<std::size_t>(r) * width : nullptr;
        // Most pixels are painted zero. Blocks of 16 pixels that are all zero are passed
        // over with one OR of their words, without a branch per pixel.
        for (int x0 = 0; x0 < width; x0 += Block) {
            const int n = std::min(Block, width - x0);
            if (n == Block && !zeroIsKept_ && AllZero(row + x0)) {
                if (mask) std::memset(mask + x0, 0, Block);
                continue;
            }
            for (int x = x0; x < x0 + n; ++x) {
                // The test leaves a kept pixel as it was and paints every other one zero.
                const bool kept = !IsZero(row[x]) || (zeroIsKept_ && IsZero(before_[x]));
                if (mask) mask[x] = kept;
                if (!kept) continue;
                ++counts.outOfRange;
                // Which channels and sides: the same exact decision, one channel and bound at a time.
                for (int k = 0; k < singleCount_; ++k) {
                    const Single& single = singles_[k];
                    if (IsOutOfRange(row[x], single.settings)) ++(single.upper ? counts.above : counts.below)[single.channel];
                }
            }
        }
    }
    return counts;
}
