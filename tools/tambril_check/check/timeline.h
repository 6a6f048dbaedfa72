// The share of clipping pixels over a run, for plotting: per frame while the frames fit,
// then at a coarser step. At most `capacity` buckets of equal spans of frames each keep the
// largest share of every series over their frames, so a one-frame spike stays visible in a
// two-hour programme, and memory stays the same however long the video is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/check/frame_check.h"

// What is plotted: each channel and side, and all pixels out of range.
enum TimelineSeries : int {
    SeriesRedBelow,
    SeriesGreenBelow,
    SeriesBlueBelow,
    SeriesRedAbove,
    SeriesGreenAbove,
    SeriesBlueAbove,
    SeriesAll,
    SeriesCount
};

struct TimelineBucket {
    bool present = false;          // some frame of the span was checked
    bool damaged = false;          // the decoder reported damage in some frame of the span
    float peak[SeriesCount] = {};  // percent of the checked pixels, the largest over the span
};

class Timeline {
public:
    explicit Timeline(int capacity = 2000);

    // Frames arrive in increasing order; gaps (frames not checked) stay empty. damaged: the
    // decoder reported damage in it (or frames lost just before it).
    void Add(std::int64_t frame, const FrameCounts& counts, bool damaged = false);

    std::int64_t Span() const { return span_; }  // frames per bucket: 1, 2, 4, ...
    // Bucket i covers frames i * Span() .. (i + 1) * Span() - 1.
    const std::vector<TimelineBucket>& Buckets() const { return buckets_; }
    float Peak(TimelineSeries series) const { return peak_[series]; }  // over the run
    bool AnyDamaged() const { return anyDamaged_; }

private:
    bool anyDamaged_ = false;
    int capacity_;
    std::int64_t span_ = 1;
    std::vector<TimelineBucket> buckets_;
    float peak_[SeriesCount] = {};
};
