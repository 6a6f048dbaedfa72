// One pass of the clip test wired to its outputs: the report as it goes, the clip view, the
// pictures of listed frames and of the worst ones, the page, the summary and the plot, each
// a listener of the pass (check/pass.h, report/writers.h). Where the bytes go (files,
// streams, memory) is the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/check/pass.h"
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
    Language language = Language::En;       // of the page and the plot
};

struct CheckOutputs {
    ByteSink* report = nullptr;        // the report's records, as the pass goes
    ByteSink* video = nullptr;         // the clip view as Y4M
    PictureSink* pictures = nullptr;   // the listed frames and the worst ones
    ByteSink* summary = nullptr;       // the JSON summary, at the end
    ByteSink* plot = nullptr;          // the timeline as SVG, at the end
    ByteSink* page = nullptr;          // the HTML page, at the end
    bool html = false;                 // the page's pictures are made (implied by page)
    std::string toolVersion;           // as the page states it
};

struct CheckResult {
    ColourChoice colour;             // the matrix and range checked with
    RunSummary summary;
    std::int64_t worstPictured = 0;  // pictures of --worst frames
    Timeline timeline;               // the checked frames' shares, for the plot
    std::vector<HtmlPicture> htmlPictures;  // the worst frames for the page, worst first
};

// Runs the pass (RunPass) with a writer for each output given. After an early end the report,
// the summary, the plot and the page are finished and say so, and no picture of the worst
// frames is made. Throws what RunPass throws.
CheckResult RunCheck(const RunRequest& request, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer = nullptr);
