// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/frame_check.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool IsZero(const YCbCrPixel& p) { return (p.Y | p.Cb | p.Cr) == 0; }

std::uint64_t& SideCount(FrameCounts& counts, bool upper, int channel) {
    return upper ? counts.above[channel] : counts.below[channel];
}

constexpr int Block = 16;  // pixels: 96 bytes, twelve 64-bit words

ClipRow ChosenRow(const ClipPath* path) {
    if (path == nullptr) return BestClipRow();
    if (!path->available()) {
        throw std::invalid_argument(std::string("the clip row \"") + path->name + "\" does not run on this CPU");
    }
    return path->row;
}

bool AllZero(const YCbCrPixel* pixels) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pixels);
#ifdef __SSE2__
    // Six 16-byte loads where the baseline has SSE2 (x86-64); the 32-bit build has not.
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    for (int i = 16; i < 96; i += 16) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < Block * sizeof(YCbCrPixel); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    return any == 0;
#endif
}

}  // namespace

FrameChecker::FrameChecker(const Y4mFormat& format, const ClipSettings& settings, const ClipPath* clipPath)
    : format_(format),
      settings_(settings),
      clipRow_(ChosenRow(clipPath)),
      converter_(format),
      row_(format.width),
      kept_(format.width),
      scratch_(format.width),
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

void FrameChecker::CountChannels(const YCbCrPixel* kept, int count, FrameCounts& counts) {
    // Which channels and sides: the filter's own row again over the kept pixels, once for
    // each switched-on channel and bound alone. A pixel it keeps is out on that side.
    if (count == 0) return;
    YCbCrPixel* const scratch = scratch_.data();
    const FrameInfo info{0, scratch, 0, count, 1, count};
    for (int k = 0; k < singleCount_; ++k) {
        std::memcpy(scratch, kept, count * sizeof *kept);
        ClipFrame(info, singles_[k].settings, clipRow_);
        std::uint64_t survivors = 0;
        for (int i = 0; i < count; ++i) survivors += !IsZero(scratch[i]);
        SideCount(counts, singles_[k].upper, singles_[k].channel) += survivors;
    }
}

void FrameChecker::ConvertRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* out) {
    try {
        converter_.ConvertRow(frame, row, out);
    } catch (const InputError& error) {
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
}

void FrameChecker::PictureRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* pixels,
                              std::uint8_t* kept) {
    const int width = format_.width;
    ConvertRow(frame, number, row, pixels);
    YCbCrPixel* const tested = scratch_.data();
    std::memcpy(tested, pixels, width * sizeof *pixels);
    ClipFrame(FrameInfo{0, tested, 0, width, 1, width}, settings_, clipRow_);
    // The test paints what it does not keep; a kept pixel can be zero only when zero is kept.
    for (int x = 0; x < width; ++x) kept[x] = !IsZero(tested[x]) || (zeroIsKept_ && IsZero(pixels[x]));
}

FrameCounts FrameChecker::Check(const Y4mFrame& frame, std::int64_t number, std::uint8_t* keptMask) {
    const int width = format_.width;
    FrameCounts counts;
    counts.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(format_.height);
    YCbCrPixel* const row = row_.data();
    const FrameInfo info{0, row, 0, width, 1, width};

    YCbCrPixel* const keptRow = kept_.data();
    std::uint64_t keptBlack = 0;
    for (int r = 0; r < format_.height; ++r) {
        int keptCount = 0;
        ConvertRow(frame, number, r, row);
        if (zeroIsKept_) std::memcpy(before_.data(), row, width * sizeof *row);

        ClipFrame(info, settings_, clipRow_);

        std::uint8_t* const mask = keptMask ? keptMask + static_cast<std::size_t>(r) * width : nullptr;
        if (zeroIsKept_) {
            for (int x = 0; x < width; ++x) {
                // A zero after the test is a kept pixel only if it was zero before.
                const bool zero = IsZero(row[x]);
                const bool kept = !zero || IsZero(before_[x]);
                if (mask) mask[x] = kept;
                if (!kept) continue;
                ++counts.outOfRange;
                if (zero) {
                    ++keptBlack;  // a zero stays zero under any test: decided on its own below
                } else {
                    keptRow[keptCount++] = row[x];
                }
            }
        } else {
            // The test leaves a kept pixel as it was and paints every other one zero. Most
            // are painted: blocks of 16 zero pixels are passed over with one OR of their
            // bytes; in the others, kept pixels are gathered without a branch per pixel.
            for (int x0 = 0; x0 < width; x0 += Block) {
                const int n = std::min(Block, width - x0);
                if (n == Block && AllZero(row + x0)) {
                    if (mask) std::memset(mask + x0, 0, Block);
                    continue;
                }
                for (int x = x0; x < x0 + n; ++x) {
                    const bool kept = !IsZero(row[x]);
                    keptRow[keptCount] = row[x];
                    keptCount += kept;
                    if (mask) mask[x] = kept;
                }
            }
            counts.outOfRange += static_cast<std::uint64_t>(keptCount);
        }
        CountChannels(keptRow, keptCount, counts);
    }
    if (keptBlack > 0) {
        for (int k = 0; k < singleCount_; ++k) {
            const Single& single = singles_[k];
            if (IsOutOfRange(YCbCrPixel{0, 0, 0}, single.settings)) {
                SideCount(counts, single.upper, single.channel) += keptBlack;
            }
        }
    }
    return counts;
}
