// The results of a run as they add up, frame after frame, and its verdict.
#include "tools/tambril_check/check/run_summary.h"

#include <string>

ChannelSideCount MostOutOfRange(const FrameCounts& counts) {
    ChannelSideCount most;
    // Strict comparisons keep the first of equals: with below[0] = 5, above[0] = 5 and above[1] =
    // 9, the first is taken, the second leaves it, the third replaces it: {9, 1, true}.
    for (int c = 0; c < ChannelCount; ++c) {
        if (counts.below[c] > most.pixels) most = {counts.below[c], c, false};
        if (counts.above[c] > most.pixels) most = {counts.above[c], c, true};
    }
    return most;
}

bool FramePasses(const FrameCounts& counts, std::int64_t maxShareMicroPercent) {
    // outOfRange / pixels * 100 <= max / 10^6, in integers: no rounding decides a frame.
    // Both sides stay below 2^63: pixels <= 2^30, max <= 10^8.
    return counts.outOfRange * 100'000'000ull <= static_cast<std::uint64_t>(maxShareMicroPercent) * counts.pixels;
}

double SharePercent(const FrameCounts& counts) { return SharePercent(counts.outOfRange, counts.pixels); }

double SharePercent(std::uint64_t outOfRange, std::uint64_t pixels) {
    // Without pixels the share is 0, not a division by zero.
    return pixels ? 100.0 * static_cast<double>(outOfRange) / static_cast<double>(pixels) : 0.0;
}

void AddFailingFrame(std::vector<FailingRun>& runs, std::int64_t frame, const FrameCounts& counts) {
    // Frames must arrive in increasing order, as only the last run is looked at: 4, 5, 7 give the
    // runs 4..5 and 7..7.
    if (runs.empty() || runs.back().last != frame - 1) {
        runs.push_back({frame, frame, frame, counts.outOfRange, counts.pixels});
        return;
    }
    FailingRun& run = runs.back();
    run.last = frame;
    if (counts.outOfRange > run.worstOutOfRange) {
        run.worstFrame = frame;
        run.worstOutOfRange = counts.outOfRange;
        // The pixel count moves with the worst count, so a share made from the two describes one
        // frame.
        run.pixels = counts.pixels;
    }
}

bool HasDecodeErrors(const RunSummary& s) { return s.framesDamaged > 0 || s.framesLost > 0; }

bool RunPasses(const RunSummary& s) {
    return s.complete && s.framesFailing == 0 && (s.damageAllowed || !HasDecodeErrors(s));
}

void AddDamagedFrame(std::vector<FrameRange>& runs, std::int64_t frame) {
    if (!runs.empty() && runs.back().last + 1 == frame) {
        runs.back().last = frame;
    } else {
        runs.push_back(FrameRange{frame, frame});
    }
}

Verdict VerdictOf(const RunSummary& s) {
    // Completeness is tested first because RunPasses is false for an incomplete run too, which
    // would then read as Fail.
    return !s.complete ? Verdict::Incomplete : RunPasses(s) ? Verdict::Pass : Verdict::Fail;
}

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass: return "PASS";
    case Verdict::Fail: return "FAIL";
    case Verdict::Incomplete: break;
    }
    return "INCOMPLETE";
}
