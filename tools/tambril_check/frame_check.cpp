// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/frame_check.h"

#include <stdexcept>
#include <string>

namespace {

CountRow ChosenRow(const CountPath* path) {
    if (path == nullptr) return BestCountRow();
    if (!path->available()) {
        throw std::invalid_argument(std::string("the count row \"") + path->name + "\" does not run on this CPU");
    }
    return path->row;
}

}  // namespace

FrameChecker::FrameChecker(const Y4mFormat& format, const ClipSettings& settings, const CountPath* countPath)
    : format_(format), settings_(settings), countRow_(ChosenRow(countPath)), converter_(format), row_(format.width) {}

void FrameChecker::ConvertRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* out) {
    try {
        converter_.ConvertRow(frame, row, out);
    } catch (const InputError& error) {
        throw InputError("frame " + std::to_string(number) + ": " + error.what());
    }
}

void FrameChecker::PictureRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* pixels,
                              std::uint8_t* kept) {
    ConvertRow(frame, number, row, pixels);
    ClipCounts ignored;
    countRow_(pixels, format_.width, settings_, ignored, kept);
}

FrameCounts FrameChecker::Check(const Y4mFrame& frame, std::int64_t number, std::uint8_t* keptMask) {
    const int width = format_.width;
    FrameCounts counts;
    counts.pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(format_.height);
    YCbCrPixel* const row = row_.data();
    // One pass per row: the decision, each channel's side and extremes, and where the kept
    // pixels lie, at the same cost whatever share of the frame clips.
    ClipCounts found;
    for (int r = 0; r < format_.height; ++r) {
        ConvertRow(frame, number, r, row);
        std::uint8_t* const mask = keptMask ? keptMask + static_cast<std::size_t>(r) * width : nullptr;
        const KeptSpan span = countRow_(row, width, settings_, found, mask);
        if (span.first < 0) continue;
        if (counts.top < 0) {
            counts.top = r;
            counts.left = span.first;
            counts.right = span.last;
        }
        counts.bottom = r;
        if (span.first < counts.left) counts.left = span.first;
        if (span.last > counts.right) counts.right = span.last;
    }
    counts.outOfRange = found.kept;
    for (int c = 0; c < ChannelCount; ++c) {
        counts.below[c] = found.below[c];
        counts.above[c] = found.above[c];
        counts.least[c] = found.least[c];
        counts.most[c] = found.most[c];
    }
    return counts;
}
