// The page's pictures of the worst frames, and the page itself at the end of a run.
#include <algorithm>

#include "tools/tambril_check/render/thumbnail.h"
#include "tools/tambril_check/report/png_output.h"
#include "tools/tambril_check/report/writers.h"

// Turns each worst frame it is handed into two in-memory PNGs, and at the end of the run writes
// the whole HTML page with one Write. Worst must have been called for every picture before End,
// which sorts the collected pictures by rank.
PageWriter::PageWriter(ByteSink* sink, std::string inputName, std::string toolVersion, Language language)
    : sink_(sink), inputName_(std::move(inputName)), toolVersion_(std::move(toolVersion)), language_(language) {}

std::string PageWriter::WorstPurpose() const {
    return "--html (pictures of the " + std::to_string(HtmlWorstFrames) + " worst frames)";
}

void PageWriter::Worst(const PassStart& pass, const WorstFrame& w) {
    const Thumbnail t = MakeThumbnail(pass.checker, pass.format, pass.settings.clip, pass.colour.matrix, w.frame,
                                      w.number, HtmlPictureWidth);
    HtmlPicture picture{w.number, w.counts, w.notes, t.width, t.height, EncodePng(t.width, t.height, t.clip),
                        EncodePng(t.width, t.height, t.overlay)};
    picture.rank = w.rank;
    pictures_.push_back(std::move(picture));
}

void PageWriter::End(const PassStart& pass, const RunSummary& summary, const Timeline& timeline) {
    std::sort(pictures_.begin(), pictures_.end(),
              [](const HtmlPicture& a, const HtmlPicture& b) { return a.rank < b.rank; });
    // Without a sink no page is made, but the pictures have already been put in rank order.
    if (sink_ == nullptr) return;
    HtmlReportInput page;
    page.inputName = inputName_;
    // The page borrows the run's objects by address from here on, so they must stay alive until
    // HtmlReport returns.
    page.format = &pass.format;
    page.colour = &pass.colour;
    page.source = &pass.info;
    page.settings = &pass.settings;
    page.summary = &summary;
    page.timeline = &timeline;
    page.framesRead = summary.framesRead;
    page.pictures = &pictures_;
    page.toolVersion = toolVersion_;
    page.language = language_;
    sink_->Write(HtmlReport(page));
}
