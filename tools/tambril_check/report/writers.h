// The outputs of a pass, one listener each (check/pass.h): the per-frame report, the clip
// view, pictures of frames, the page, the summary and the plot. Each writes into a sink it
// is given; where the bytes go, and when they are committed, is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/tambril_check/check/pass.h"
#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/report/report.h"

// The per-frame report, CSV or JSON Lines, as it goes.
std::unique_ptr<PassListener> MakeReportWriter(ByteSink& sink, const std::string& inputName, ReportFormat format);

// The clip view: the input's stream with every pixel the test keeps as it was and every
// other one black, in the range checked with.
std::unique_ptr<PassListener> MakeClipViewWriter(ByteSink& sink);

// Pictures of the listed frames as they are read, and of the `worst` worst frames not
// already pictured once the pass is over, with or without captions.
std::unique_ptr<PassListener> MakePictureWriter(PictureSink& sink, const std::vector<FrameRange>& frames,
                                                std::int64_t worst, PngMode mode, bool captions);

// The page's pictures of the worst frames (HtmlWorstFrames of them), and the page itself
// into `sink` at the end (null: the pictures only, for Pictures()), in that language.
class PageWriter : public PassListener {
public:
    PageWriter(ByteSink* sink, std::string inputName, std::string toolVersion, Language language = Language::En);
    std::int64_t WorstWanted() const override { return HtmlWorstFrames; }
    std::string WorstPurpose() const override;
    void Worst(const PassStart& pass, const WorstFrame& worst) override;
    void End(const PassStart& pass, const RunSummary& summary, const Timeline& timeline) override;
    const std::vector<HtmlPicture>& Pictures() const { return pictures_; }  // worst first, after End

private:
    ByteSink* sink_;
    std::string inputName_, toolVersion_;
    Language language_;
    std::vector<HtmlPicture> pictures_;
};

// The JSON summary of the run, at its end.
std::unique_ptr<PassListener> MakeSummaryWriter(ByteSink& sink, const std::string& inputName, ReportFormat format);

// The timeline as an SVG document, at the end, labelled in that language.
std::unique_ptr<PassListener> MakePlotWriter(ByteSink& sink, Language language = Language::En);
