// The clip view: the input's stream with every pixel the test keeps as it was, every other
// one black, in the range checked with.
#include <string>

#include "tools/tambril_check/check/host_format.h"
#include "tools/tambril_check/report/writers.h"

namespace {

// The clip view's stream header: the input's, with the range the check used in place of
// any it gave. When that would pass the longest header the reader takes, only the size, the
// frame rate and the colour space stay: the rest says nothing about the samples.
std::string ClipViewHeader(const Y4mFormat& format, bool fullRange) {
    const std::string range = fullRange ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED";
    const std::string& header = format.headerLine;
    std::string out;
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find(' ', start);
        if (end == std::string::npos) end = header.size();
        if (end > start && header.compare(start, 12, "XCOLORRANGE=") != 0) {
            if (!out.empty()) out += ' ';
            out.append(header, start, end - start);
        }
        start = end + 1;
    }
    out += range;
    if (out.size() <= MaxHeaderBytes) return out;
    out = "YUV4MPEG2 W";
    out += std::to_string(format.width);
    out += " H";
    out += std::to_string(format.height);
    if (format.frameRate.den != 0) {
        out += " F";
        out += std::to_string(format.frameRate.num);
        out += ':';
        out += std::to_string(format.frameRate.den);
    }
    out += " C";
    out += format.colourSpace;
    return out + range;
}

class ClipViewWriter : public PassListener {
public:
    explicit ClipViewWriter(ByteSink& sink) : sink_(sink) {}
    bool WantsKept() const override { return true; }
    void Begin(const PassStart& pass) override {
        sink_.Write(ClipViewHeader(pass.format, pass.colour.fullRange) + "\n");
    }
    void Frame(const PassStart& pass, const PassFrame& f) override {
        BuildClipViewFrame(pass.format, f.frame, f.kept, frame_);
        sink_.Write("FRAME" + frame_.parameters + "\n");
        sink_.Write(frame_.data.data(), frame_.data.size());
    }

private:
    ByteSink& sink_;
    Y4mFrame frame_;
};

}  // namespace

std::unique_ptr<PassListener> MakeClipViewWriter(ByteSink& sink) { return std::make_unique<ClipViewWriter>(sink); }
