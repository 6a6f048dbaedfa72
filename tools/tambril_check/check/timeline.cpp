/*
 * Folds per-frame counts into a bounded row of buckets. A frame past the end first gets room by
 * merging neighbours and doubling the span; then its shares raise the peaks of its bucket and of
 * the run. Because merging takes maxima, a spike keeps its height and only its position gets
 * coarser.
 */
#include "tools/tambril_check/check/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/tambril_check/check/run_summary.h"

// The floor of 2 also lets the loop in Add end: with a capacity of 0 its condition would hold at
// every span.
Timeline::Timeline(int capacity) : capacity_(std::max(capacity, 2)) {}

void Timeline::Add(std::int64_t frame, const FrameCounts& counts, bool damaged) {
    // Halve the resolution until the frame has a bucket: neighbours merge by their peaks.
    while (frame / span_ >= capacity_) {
        // Rounded up, so an odd last bucket is kept: 5 become 3.
        std::vector<TimelineBucket> merged((buckets_.size() + 1) / 2);
        for (std::size_t i = 0; i < buckets_.size(); ++i) {
            TimelineBucket& m = merged[i / 2];
            if (!buckets_[i].present) continue;
            m.present = true;
            m.damaged = m.damaged || buckets_[i].damaged;
            for (int s = 0; s < SeriesCount; ++s) m.peak[s] = std::max(m.peak[s], buckets_[i].peak[s]);
        }
        buckets_ = std::move(merged);
        span_ *= 2;
    }
    const auto index = static_cast<std::size_t>(frame / span_);
    // Buckets added here for skipped frames keep present false.
    if (buckets_.size() <= index) buckets_.resize(index + 1);
    TimelineBucket& b = buckets_[index];
    b.present = true;
    b.damaged = b.damaged || damaged;
    anyDamaged_ = anyDamaged_ || damaged;
    const auto share = [&](std::uint64_t n) { return static_cast<float>(SharePercent(n, counts.pixels)); };
    for (int c = 0; c < ChannelCount; ++c) {
        b.peak[SeriesRedBelow + c] = std::max(b.peak[SeriesRedBelow + c], share(counts.below[c]));
        b.peak[SeriesRedAbove + c] = std::max(b.peak[SeriesRedAbove + c], share(counts.above[c]));
    }
    b.peak[SeriesAll] = std::max(b.peak[SeriesAll], share(counts.outOfRange));
    for (int s = 0; s < SeriesCount; ++s) peak_[s] = std::max(peak_[s], b.peak[s]);
}
