// Pictures of single frames as PNG files: the listed frames as they are read, the worst
// ones once the pass is over; each made a row at a time from the frame's samples, with a
// caption under it.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/render/caption.h"
#include "tools/tambril_check/report/messages.h"
#include "tools/tambril_check/report/png_output.h"
#include "tools/tambril_check/report/writers.h"

namespace {

// A share in percent, as the report writes it.
std::string ShareText(std::uint64_t part, std::uint64_t whole) { return Percent(SharePercent(part, whole)) + "%"; }

// Under each picture: which frame, when, how much of it is out of range and where most of
// it went; then what the colours mean. In English: the caption font has ASCII alone.
std::vector<CaptionLine> PictureCaption(PngMode mode, const Rational& frameRate, const TimecodeClock& clock,
                                        std::int64_t number, const FrameNotes& notes, const FrameCounts* counts) {
    constexpr std::uint8_t Red[3] = {255, 0, 0}, Green[3] = {0, 255, 0}, Blue[3] = {0, 0, 255};
    const auto text = [](std::string t) {
        CaptionPiece p;
        p.text = std::move(t);
        return p;
    };
    const auto swatch = [](CaptionPiece::Kind kind, const std::uint8_t (&colour)[3]) {
        CaptionPiece p;
        p.kind = kind;
        std::copy(colour, colour + 3, p.colour);
        return p;
    };
    std::string first = "frame " + std::to_string(number);
    const std::string timecode = FrameTimecode(clock, TimecodeFrame(frameRate, number, notes));
    if (!timecode.empty()) first += "  " + timecode;
    const std::string time = FrameTime(frameRate, number, notes);
    if (!time.empty()) first += "  " + time + " s";
    if (counts == nullptr) {
        first += "  not checked";
    } else {
        first += "  " + ShareText(counts->outOfRange, counts->pixels) + " out of range";
        const ChannelSideCount most = MostOutOfRange(*counts);
        if (most.pixels > 0) {
            first += "  most: " + SideWords(Language::En, most.channel, most.above) + " " +
                     ShareText(most.pixels, counts->pixels);
        }
    }
    if (notes.damage != 0) first += "  decode errors: " + DamageText(notes);
    std::vector<CaptionLine> lines = {{text(first)}};
    if (mode == PngMode::Clip) {
        lines.push_back({text("clip view: pixels out of range in their own colour, the rest black")});
        return lines;
    }
    lines.push_back({text("above "), swatch(CaptionPiece::Solid, Red), text("R "), swatch(CaptionPiece::Solid, Green),
                     text("G "), swatch(CaptionPiece::Solid, Blue), text("B  below "),
                     swatch(CaptionPiece::Striped, Red), text("R "), swatch(CaptionPiece::Striped, Green), text("G "),
                     swatch(CaptionPiece::Striped, Blue),
                     text("B  several channels mix: yellow R+G, magenta R+B, cyan G+B, white all")});
    return lines;
}

class PictureWriter : public PassListener {
public:
    PictureWriter(PictureSink& sink, const std::vector<FrameRange>& frames, std::int64_t worst, PngMode mode,
                  bool captions)
        : sink_(sink), frames_(frames), worst_(worst), mode_(mode), captions_(captions) {}
    std::int64_t WorstWanted() const override { return worst_; }
    std::string WorstPurpose() const override { return "--worst " + std::to_string(worst_); }
    // A listed frame is pictured as it is read.
    bool TakesWorst(std::int64_t number, std::int64_t) const override { return !FrameListContains(frames_, number); }

    void Frame(const PassStart& pass, const PassFrame& f) override {
        if (FrameListContains(frames_, f.number)) Picture(pass, f.frame, f.number, f.frame.notes, f.counts);
    }
    void Worst(const PassStart& pass, const WorstFrame& w) override { Picture(pass, w.frame, w.number, w.notes, &w.counts); }

private:
    void Picture(const PassStart& pass, const Y4mFrame& frame, std::int64_t number, const FrameNotes& notes,
                 const FrameCounts* counts) {
        const Y4mFormat& format = pass.format;
        row_.resize(format.width);
        kept_.resize(format.width);
        const std::vector<CaptionLine> caption =
            captions_ ? PictureCaption(mode_, format.frameRate, pass.clock, number, notes, counts) : std::vector<CaptionLine>();
        ByteSink& sink = sink_.Begin(number);
        const int height = format.height + CaptionHeight(static_cast<int>(caption.size()));
        WritePng(sink, format.width, height, [&](int row, std::uint8_t* rgb) {
            if (row >= format.height) return CaptionRow(caption, row - format.height, format.width, rgb);
            pass.checker.PictureRow(frame, number, row, row_.data(), kept_.data());
            RenderRow(mode_, pass.settings.clip, pass.colour.matrix, format.width, row, row_.data(), kept_.data(), rgb);
        });
        sink_.End();
    }

    PictureSink& sink_;
    std::vector<FrameRange> frames_;
    std::int64_t worst_;
    PngMode mode_;
    bool captions_;
    // A picture is made a row at a time.
    std::vector<YCbCrPixel> row_;
    std::vector<std::uint8_t> kept_;
};

}  // namespace

std::unique_ptr<PassListener> MakePictureWriter(PictureSink& sink, const std::vector<FrameRange>& frames,
                                                std::int64_t worst, PngMode mode, bool captions) {
    return std::make_unique<PictureWriter>(sink, frames, worst, mode, captions);
}
