// One pass of the clip test over a stream of frames, and what it tells the outputs: its start,
// every frame, the worst frames once it is over, and its end. The outputs are listeners
// (report/ has one for each); the pass knows none of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/check/run_summary.h"
#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/check/timeline.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/input/y4m.h"

// What the pass is over, for its listeners: the format as checked (its range the one
// chosen), what the input says of itself, the settings and the matrix and range checked
// with, the frames' timecodes, and the checker, which draws the rows of a frame's pictures
// (PictureRow).
struct PassStart {
    const Y4mFormat& format;
    const SourceInfo& info;
    const CheckSettings& settings;
    const ColourChoice& colour;
    const TimecodeClock& clock;
    FrameChecker& checker;
};

// A frame read: counts is null for a frame that is not checked; kept, one byte a pixel
// (nonzero: kept), when a listener wants it (all zero for a frame not checked).
struct PassFrame {
    std::int64_t number;
    const Y4mFrame& frame;
    const FrameCounts* counts;
    const std::uint8_t* kept;
};

// One of the run's worst frames, once a complete pass is over: rank 0 is the worst.
struct WorstFrame {
    std::int64_t number;
    std::int64_t rank;
    const FrameCounts& counts;
    const FrameNotes& notes;
    const Y4mFrame& frame;
};

// An output of the pass. Asked before the first frame what it needs; then told, in this
// order: Begin; Frame for every frame read; Worst for each worst frame it takes, in frame
// order, after a complete pass only; End, with the summary final. What it throws ends the
// pass (OutputError for an output that cannot be written).
class PassListener {
public:
    virtual ~PassListener() = default;
    virtual bool WantsKept() const { return false; }
    // How many of the worst frames it may take, and for what (named when they would need
    // more memory than allowed: "--worst 5").
    virtual std::int64_t WorstWanted() const { return 0; }
    virtual std::string WorstPurpose() const { return ""; }
    // Whether it takes the worst frame of this rank (below WorstWanted()).
    virtual bool TakesWorst(std::int64_t /*number*/, std::int64_t /*rank*/) const { return true; }

    virtual void Begin(const PassStart& /*pass*/) {}
    virtual void Frame(const PassStart& /*pass*/, const PassFrame& /*frame*/) {}
    virtual void Worst(const PassStart& /*pass*/, const WorstFrame& /*worst*/) {}
    virtual void End(const PassStart& /*pass*/, const RunSummary& /*summary*/, const Timeline& /*timeline*/) {}
};

// Told what the pass is doing, for progress.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void Reading() = 0;                                          // waits for the next frame
    virtual void FrameDone(std::int64_t frames, std::uint64_t position) = 0;  // position: bytes read
};

struct PassResult {
    ColourChoice colour;             // the matrix and range checked with
    RunSummary summary;
    Timeline timeline;               // the checked frames' shares, for the plot
    std::int64_t worstCandidates = 0;  // worst frames found for the listeners (after a complete pass)
};

// Runs the pass, with the matrix and range ChooseColour gives for the settings and the
// reader's tags. Before the first frame, refuses (UsageError) a stream matrix the check does
// not test with, and worst frames that could hold more than MaxHeldBytes. An input error once
// a frame has been checked ends the pass early: the summary says it is incomplete and why,
// and no worst frame is handed out. Throws InputError (nothing checked, or what a listener's
// Begin finds wrong with the input), OutputError and UsageError.
PassResult RunPass(const CheckSettings& settings, FrameSource& reader, const std::vector<PassListener*>& listeners,
                   RunObserver* observer = nullptr);
