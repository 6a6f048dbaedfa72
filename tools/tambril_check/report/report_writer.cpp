// The per-frame report as the pass goes: the header, a record per checked frame, the footer.
#include <optional>

#include "tools/tambril_check/report/writers.h"

namespace {

// Turns the calls of one pass into report text in the sink: Begin builds the formatter that Frame
// and End then write with, so Begin has to come before both.
class ReportWriter : public PassListener {
public:
    ReportWriter(ByteSink& sink, const std::string& inputName, ReportFormat format)
        : sink_(sink), inputName_(inputName), format_(format) {}
    void Begin(const PassStart& pass) override {
        // The constructor throws InputError on a bad start timecode, and then not even the header
        // has been written.
        formatter_.emplace(pass.settings, inputName_, format_, pass.format, pass.info, pass.colour);
        sink_.Write(formatter_->Header());
    }
    void Frame(const PassStart&, const PassFrame& f) override {
        // A frame without counts adds no record, so frame numbers in the report can have gaps.
        if (f.counts) sink_.Write(formatter_->Frame(f.number, *f.counts, f.frame.notes));
    }
    void End(const PassStart&, const RunSummary& summary, const Timeline&) override {
        sink_.Write(formatter_->Footer(summary));
    }

private:
    ByteSink& sink_;
    std::string inputName_;
    ReportFormat format_;
    std::optional<ReportFormatter> formatter_;
};

}  // namespace

std::unique_ptr<PassListener> MakeReportWriter(ByteSink& sink, const std::string& inputName, ReportFormat format) {
    return std::make_unique<ReportWriter>(sink, inputName, format);
}
