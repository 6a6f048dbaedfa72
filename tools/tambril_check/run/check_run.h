// One pass of the clip test over a stream of frames: the report as it goes, the clip view, the
// pictures of listed frames and of the worst ones, and the summary. Where the outputs go
// (files, streams, memory) is the caller's.
#pragma once

#include <cstdint>

#include <string>
#include <vector>

#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/check/run_summary.h"
#include "tools/tambril_check/check/timeline.h"
#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/input/y4m.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/report.h"

// What a pass is asked for: the check, and what it makes beside the counts.
struct RunRequest {
    CheckSettings check;
    std::string inputName;                  // as the report names it ("standard input" for a pipe)
    ReportFormat format = ReportFormat::Csv;
    std::vector<FrameRange> pictureFrames;  // frames to picture
    std::int64_t worst = 0;                 // pictures of this many worst frames
    PngMode pictureMode = PngMode::Overlay;
    bool captions = true;                   // false: pictures of the frame alone
};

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

// Runs the pass, with the matrix and range ChooseColour gives for the settings and the
// reader's tags (the clip view's header states that range). Before the first frame, refuses
// (UsageError) a stream matrix the check does not test with, and a --worst that could hold
// more than MaxHeldBytes. An input error once a frame has been checked ends the pass early: the
// summary says it is incomplete and why, the report is finished, and no picture of the worst
// frames is made. Throws InputError (nothing checked, or a start timecode that does not
// suit the input), OutputError and UsageError.
CheckResult RunCheck(const RunRequest& request, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer = nullptr);
