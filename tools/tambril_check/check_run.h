// TAMBRIL — colour-range diagnostic filter.
// One pass of the clip test over a stream of frames: the report as it goes, the clip view, the
// pictures of listed frames and of the worst ones, and the summary. Where the outputs go
// (files, streams, memory) is the caller's.
#pragma once

#include <cstdint>

#include "tools/tambril_check/colour_choice.h"
#include "tools/tambril_check/frame_source.h"
#include "tools/tambril_check/html_report.h"
#include "tools/tambril_check/options.h"
#include "tools/tambril_check/output_files.h"
#include "tools/tambril_check/report.h"
#include "tools/tambril_check/timeline.h"
#include "tools/tambril_check/y4m.h"

struct CheckOutputs {
    ByteSink* report = nullptr;        // the report's records
    ByteSink* video = nullptr;         // the clip view as Y4M
    PictureSink* pictures = nullptr;   // --frames and --worst
    bool html = false;                 // the HTML page is wanted: its pictures are made
};

// Told what the pass is doing, for progress.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void Reading() = 0;                                          // waits for the next frame
    virtual void FrameDone(std::int64_t frames, std::uint64_t position) = 0;  // position: bytes read
};

struct CheckResult {
    ColourChoice colour;             // the matrix and range checked with
    RunSummary summary;
    std::int64_t worstPictured = 0;  // pictures of --worst frames
    Timeline timeline;               // the checked frames' shares, for the plot
    std::vector<HtmlPicture> htmlPictures;  // the worst frames for the page, worst first
};

// Runs the pass, with the matrix and range ChooseColour gives for the options and the
// reader's tags (the clip view's header states that range). Before the first frame, refuses
// (UsageError) a stream matrix the check does not test with, and a --worst that could hold
// more than MaxHeldBytes. An input error once a frame has been checked ends the pass early: the
// summary says it is incomplete and why, the report is finished, and no picture of the worst
// frames is made. Throws InputError (nothing checked, or a start timecode that does not
// suit the input), OutputError and UsageError.
CheckResult RunCheck(const CheckOptions& options, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer = nullptr);
