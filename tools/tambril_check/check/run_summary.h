// The results of a run as they add up, frame after frame: the counts, the failing and the
// damaged frames, the worst one, and the verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/input/frame_source.h"

// Consecutive frames that fail, first..last (both included).
struct FailingRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t worstFrame = 0;           // the most pixels out of range (the first of equals)
    std::uint64_t worstOutOfRange = 0;
    std::uint64_t pixels = 0;              // per frame
};

struct RunSummary {
    std::int64_t frames = 0;
    std::int64_t framesWithClipping = 0;
    std::int64_t framesFailing = 0;
    std::int64_t worstFrame = -1;           // -1 while no frame has a pixel out of range
    FrameCounts worst;                      // the worst frame's counts
    std::uint64_t outOfRange = 0;           // over all frames
    std::uint64_t pixels = 0;
    // Each channel's extremes over every frame checked, times 1000 (FrameCounts::least).
    std::int32_t least[ChannelCount] = {INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t most[ChannelCount] = {INT32_MIN, INT32_MIN, INT32_MIN};
    std::vector<FailingRun> failingRuns;    // in frame order
    bool complete = true;                   // false: the input failed after `frames` good frames
    std::string error;                      // why, when not complete
    std::int64_t framesRead = 0;            // checked or not
    double elapsedSeconds = 0;              // the pass, from its start to its summary
    // Decode errors of the checked frames: those the decoder reported damaged, and the frames
    // it could not make (counted at the frame after them), in runs of damaged frames.
    std::int64_t framesDamaged = 0;
    std::int64_t framesLost = 0;
    std::vector<FrameRange> damagedRuns;
    bool damageAllowed = false;             // --allow-decode-errors: they do not fail the run
    std::vector<FrameSource::Message> messages;  // what the decoder and the container said
    // Presentation times (decoded files): whether every frame came one nominal period after
    // the one before.
    bool timed = false;
    bool constantRate = true;
};

// The run's verdict: complete, no frame over the allowed share, and no decode error unless
// they are allowed.
bool RunPasses(const RunSummary& summary);

// The verdict in one word: incomplete before anything else, then pass or fail (RunPasses).
enum class Verdict { Pass, Fail, Incomplete };
Verdict VerdictOf(const RunSummary& summary);
const char* VerdictWord(Verdict verdict);  // "PASS", "FAIL", "INCOMPLETE"
// Whether the checked frames had decode errors.
bool HasDecodeErrors(const RunSummary& summary);

// Adds a damaged frame to the runs: it extends the last run when it follows it directly.
void AddDamagedFrame(std::vector<FrameRange>& runs, std::int64_t frame);
// share = outOfRange / pixels in percent; the frame fails when it is above the allowed share.
bool FramePasses(const FrameCounts& counts, std::int64_t maxShareMicroPercent);
double SharePercent(const FrameCounts& counts);
double SharePercent(std::uint64_t outOfRange, std::uint64_t pixels);

// Adds a failing frame to the runs: it extends the last run when it follows it directly.
void AddFailingFrame(std::vector<FailingRun>& runs, std::int64_t frame, const FrameCounts& counts);

// Where most of a frame's pixels out of range went: the channel and side that holds the most
// of them (B below; of equals, the first of R below, R above, G below, G above, B below, B
// above) and how many it holds; none (0 pixels) when nothing is out of range. The report
// says it in words (report/messages.h, SideWords).
struct ChannelSideCount {
    std::uint64_t pixels = 0;
    int channel = 0;     // ChannelRed .. ChannelBlue
    bool above = false;  // the side
};
ChannelSideCount MostOutOfRange(const FrameCounts& counts);
