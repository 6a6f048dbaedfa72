// The timeline as a standalone SVG document, written at the end of a run.
#include "tools/tambril_check/report/timeline_svg.h"
#include "tools/tambril_check/report/writers.h"

namespace {

class PlotWriter : public PassListener {
public:
    explicit PlotWriter(ByteSink& sink) : sink_(sink) {}
    void End(const PassStart& pass, const RunSummary& summary, const Timeline& timeline) override {
        sink_.Write(TimelineSvg(timeline, summary.framesRead,
                                static_cast<double>(pass.settings.maxShareMicroPercent) / 1e6, true,
                                summary.complete ? std::string() : summary.error));
    }

private:
    ByteSink& sink_;
};

}  // namespace

std::unique_ptr<PassListener> MakePlotWriter(ByteSink& sink) { return std::make_unique<PlotWriter>(sink); }
