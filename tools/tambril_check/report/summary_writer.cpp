// The JSON summary of a run, written at its end.
#include <optional>

#include "tools/tambril_check/report/writers.h"

namespace {

// Waits for the end of the pass, then builds a formatter from the pass start it is handed there
// and writes the run's one JSON object to the sink.
class SummaryWriter : public PassListener {
public:
    SummaryWriter(ByteSink& sink, const std::string& inputName, ReportFormat format)
        : sink_(sink), inputName_(inputName), format_(format) {}
    void End(const PassStart& pass, const RunSummary& summary, const Timeline&) override {
        const ReportFormatter formatter(pass.settings, inputName_, format_, pass.format, pass.info, pass.colour);
        sink_.Write(formatter.SummaryJson(summary));
    }

private:
    // Held by reference, so the sink must outlive this listener.
    ByteSink& sink_;
    std::string inputName_;
    ReportFormat format_;
};

}  // namespace

std::unique_ptr<PassListener> MakeSummaryWriter(ByteSink& sink, const std::string& inputName, ReportFormat format) {
    return std::make_unique<SummaryWriter>(sink, inputName, format);
}
