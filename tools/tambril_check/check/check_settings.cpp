// The check's settings as the summary and the page state them.
#include "tools/tambril_check/check/check_settings.h"

#include <algorithm>
#include <utility>

std::string RectText(const PixelRect& r) {
    return std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.width) + ',' +
           std::to_string(r.height);
}

std::string FrameListText(const std::vector<FrameRange>& frames) {
    std::string text;
    for (const FrameRange& r : frames) {
        if (!text.empty()) text += ',';
        text += std::to_string(r.first);
        // INT64_MAX as the last frame marks a range without an end: {20, INT64_MAX} gives "20-",
        // {20, 30} gives "20-30" and {20, 20} just "20".
        if (r.last == INT64_MAX) {
            text += '-';
        } else if (r.last != r.first) {
            text += '-' + std::to_string(r.last);
        }
    }
    return text;
}

// An empty list contains no frame, while an empty checkFrames in CheckSettings stands for every
// frame, so a caller has to test for the empty list first.
bool FrameListContains(const std::vector<FrameRange>& frames, std::int64_t frame) {
    return std::any_of(frames.begin(), frames.end(),
                       [frame](const FrameRange& r) { return frame >= r.first && frame <= r.last; });
}

std::string ChannelsText(const ClipSettings& s) {
    std::string text;
    for (auto [on, name] : {std::pair{s.CheckRed, "r"}, {s.CheckGreen, "g"}, {s.CheckBlue, "b"}}) {
        if (!on) continue;
        if (!text.empty()) text += ',';
        text += name;
    }
    return text;
}

std::string BoundsText(const ClipSettings& s) {
    // "upper" is also what comes out when neither bound is on, so the text is meaningful only for
    // settings with at least one.
    return s.CheckLower && s.CheckUpper ? "both" : s.CheckLower ? "lower" : "upper";
}
