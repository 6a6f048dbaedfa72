// The timeline as a standalone SVG document, written at the end of a run.
#include "tools/tambril_check/report/timeline_svg.h"
#include "tools/tambril_check/report/writers.h"

namespace {

// Draws the finished timeline as one SVG document and writes it in a single call when the run
// ends.
class PlotWriter : public PassListener {
public:
    PlotWriter(ByteSink& sink, Language language) : sink_(sink), language_(language) {}
    void End(const PassStart& pass, const RunSummary& summary, const Timeline& timeline) override {
        // The allowed share is stored in millionths of a percent: 500000 becomes 0.5. The error
        // text is passed only for an incomplete run.
        sink_.Write(TimelineSvg(timeline, summary.framesRead,
                                static_cast<double>(pass.settings.maxShareMicroPercent) / 1e6, true,
                                summary.complete ? std::string() : summary.error, language_));
    }

private:
    ByteSink& sink_;
    Language language_;
};

}  // namespace

std::unique_ptr<PassListener> MakePlotWriter(ByteSink& sink, Language language) {
    return std::make_unique<PlotWriter>(sink, language);
}
