#include "tools/tambril_check/run/check_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <string>
#include <vector>

#include "tools/tambril_check/render/caption.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/check/host_format.h"
#include "tools/tambril_check/report/html_report.h"
#include "tools/tambril_check/render/thumbnail.h"
#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/report/png_output.h"

namespace {

// A candidate for --worst: where its samples are in the input, or the samples themselves
// when the input cannot be read again.
struct Candidate {
    std::int64_t number;
    std::uint64_t outOfRange;
    FrameCounts counts;
    FrameNotes notes;
    std::uint64_t offset;
    std::int64_t rank = 0;  // 0 for the strongest, once the pass is over
    Y4mFrame frame;
};

// The weakest candidate sorts first: fewest pixels out, and of equals the latest.
bool Weaker(const Candidate& a, const Candidate& b) {
    return a.outOfRange != b.outOfRange ? a.outOfRange < b.outOfRange : a.number > b.number;
}
bool HeapOrder(const Candidate& a, const Candidate& b) { return Weaker(b, a); }  // the weakest on top

std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// what: the option that asks for `count` worst frames.
void RefuseUnboundedWorst(const std::string& what, std::int64_t count, const Y4mFormat& format) {
    const std::uint64_t frameBytes = format.FrameBytes();
    const std::uint64_t held = static_cast<std::uint64_t>(count) * frameBytes;
    if (held <= MaxHeldBytes) return;
    throw UsageError(what + " would hold up to " + std::to_string(count) + " frames of " +
                     std::to_string(frameBytes) + " bytes (" +
                     Mebibytes(held) + ") in memory, more than the " + Mebibytes(MaxHeldBytes) +
                     " allowed for an input that cannot be read again: ask for fewer frames, or give the input as a "
                     "Y4M file, from which they are read again at the end");
}

// A share in percent, as the report writes it.
std::string ShareText(std::uint64_t part, std::uint64_t whole) { return Percent(SharePercent(part, whole)) + "%"; }

// Under each picture: which frame, when, how much of it is out of range and where most of
// it went; then what the colours mean.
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
        if (most.pixels > 0) first += "  most: " + most.where + " " + ShareText(most.pixels, counts->pixels);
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

}  // namespace

CheckResult RunCheck(const RunRequest& request, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer) {
    const auto started = std::chrono::steady_clock::now();
    const ColourChoice colour = ChooseColour(request.check.matrix, request.check.range, reader.Info());
    // The samples are mapped from the range chosen; the reader keeps the stream's own.
    Y4mFormat format = reader.Format();
    format.fullRange = colour.fullRange;
    const bool readAgain = reader.CanReadAgain();
    // The worst frames are pictured for --worst and shown in the HTML page: the candidates
    // are the strongest of either count.
    const std::int64_t pngWorst = outputs.pictures ? request.worst : 0;
    const std::int64_t htmlWorst = outputs.html ? HtmlWorstFrames : 0;
    const std::int64_t candidates = std::max(pngWorst, htmlWorst);
    const bool worstWanted = candidates > 0;
    if (worstWanted && !readAgain) {
        RefuseUnboundedWorst(pngWorst >= htmlWorst ? "--worst " + std::to_string(pngWorst)
                                                   : "--html (pictures of the " + std::to_string(htmlWorst) + " worst frames)",
                             candidates, format);
    }

    FrameChecker checker(format, request.check.clip, request.check.area, nullptr, colour.matrix);
    const ReportFormatter formatter(request.check, request.inputName, request.format, format, reader.Info(), colour);  // refuses a bad start timecode
    const TimecodeClock clock = MakeTimecodeClock(format.frameRate, reader.Info().startTimecode);
    if (outputs.report) outputs.report->Write(formatter.Header());
    if (outputs.video) outputs.video->Write(ClipViewHeader(format, colour.fullRange) + "\n");

    // A picture is made a row at a time, from the frame's samples.
    std::vector<YCbCrPixel> pictureRow;
    std::vector<std::uint8_t> pictureKept;
    const auto picture = [&](const Y4mFrame& frame, std::int64_t number, const FrameNotes& notes,
                             const FrameCounts* counts) {
        pictureRow.resize(format.width);
        pictureKept.resize(format.width);
        const std::vector<CaptionLine> caption =
            request.captions ? PictureCaption(request.pictureMode, format.frameRate, clock, number, notes, counts)
                               : std::vector<CaptionLine>();
        ByteSink& sink = outputs.pictures->Begin(number);
        const int height = format.height + CaptionHeight(static_cast<int>(caption.size()));
        WritePng(sink, format.width, height, [&](int row, std::uint8_t* rgb) {
            if (row >= format.height) return CaptionRow(caption, row - format.height, format.width, rgb);
            checker.PictureRow(frame, number, row, pictureRow.data(), pictureKept.data());
            RenderRow(request.pictureMode, request.check.clip, colour.matrix, format.width, row, pictureRow.data(),
                      pictureKept.data(), rgb);
        });
        outputs.pictures->End();
    };

    CheckResult result;
    result.colour = colour;
    RunSummary& summary = result.summary;
    summary.damageAllowed = request.check.allowDecodeErrors;
    summary.timed = reader.Info().timestamps;
    // Whether frames come one nominal period apart: a step off by more than the rounding of
    // the time stamps (one unit of them, at most half a period) is a variable rate.
    bool havePrevious = false;
    FrameNotes previous;
    std::int64_t lostSeen = 0;  // lost frames counted before frames, checked or not
    const auto sameRate = [&](const FrameNotes& notes) {
        if (!notes.timed || format.frameRate.den == 0 || notes.timeBase.den == 0) return;
        if (havePrevious && previous.timeBase.den == notes.timeBase.den && previous.timeBase.num == notes.timeBase.num) {
            const double unit = static_cast<double>(notes.timeBase.num) / static_cast<double>(notes.timeBase.den);
            const double step = static_cast<double>(notes.time - previous.time) * unit;
            const double period = static_cast<double>(format.frameRate.den) / static_cast<double>(format.frameRate.num);
            if (std::fabs(step - period) > std::min(unit, period / 2) + period * 1e-6) summary.constantRate = false;
        }
        previous = notes;
        havePrevious = true;
    };
    Y4mFrame frame;
    Y4mFrame videoFrame;
    // One byte per pixel for the clip view, taken once a whole frame has arrived: a header
    // alone, however large it claims the frames are, costs nothing.
    std::vector<std::uint8_t> keptMask;
    std::vector<Candidate> worst;  // a heap, the weakest on top
    const auto checked = [&](std::int64_t number) {
        return request.check.checkFrames.empty() || FrameListContains(request.check.checkFrames, number);
    };
    const auto writeVideo = [&](const Y4mFrame& read) {
        BuildClipViewFrame(format, read, keptMask.data(), videoFrame);
        outputs.video->Write("FRAME" + videoFrame.parameters + "\n");
        outputs.video->Write(videoFrame.data.data(), videoFrame.data.size());
    };

    for (;;) {
        const std::int64_t number = reader.FramesRead();
        FrameCounts counts;
        try {
            if (observer) observer->Reading();
            if (!reader.ReadFrame(frame)) break;
            sameRate(frame.notes);
            lostSeen += frame.notes.lostBefore;
            if (outputs.video) keptMask.resize(static_cast<std::size_t>(format.width) * format.height);
            if (!checked(number)) {
                // Read, not checked: black in the clip view, pictured when asked for.
                if (outputs.video) {
                    std::fill(keptMask.begin(), keptMask.end(), std::uint8_t{0});
                    writeVideo(frame);
                }
                if (outputs.pictures && FrameListContains(request.pictureFrames, number)) {
                    picture(frame, number, frame.notes, nullptr);
                }
                if (observer) observer->FrameDone(reader.FramesRead(), reader.Position());
                continue;
            }
            counts = checker.Check(frame, number, outputs.video ? keptMask.data() : nullptr);
        } catch (const InputError& error) {
            if (summary.frames == 0) throw;
            summary.complete = false;
            summary.error = error.what();
            break;
        }

        ++summary.frames;
        summary.pixels += counts.pixels;
        summary.outOfRange += counts.outOfRange;
        for (int c = 0; c < ChannelCount; ++c) {
            summary.least[c] = std::min(summary.least[c], counts.least[c]);
            summary.most[c] = std::max(summary.most[c], counts.most[c]);
        }
        if (counts.outOfRange > 0) ++summary.framesWithClipping;
        if (!FramePasses(counts, request.check.maxShareMicroPercent)) {
            ++summary.framesFailing;
            AddFailingFrame(summary.failingRuns, number, counts);
        }
        if (counts.outOfRange > 0 && (summary.worstFrame < 0 || counts.outOfRange > summary.worst.outOfRange)) {
            summary.worstFrame = number;
            summary.worst = counts;
        }

        const FrameNotes& notes = frame.notes;
        if (notes.damage != 0) {
            if (notes.damage != DamageFramesLost) ++summary.framesDamaged;
            summary.framesLost += notes.lostBefore;
            AddDamagedFrame(summary.damagedRuns, number);
        }
        result.timeline.Add(number, counts, notes.damage != 0);
        if (outputs.report) outputs.report->Write(formatter.Frame(number, counts, notes));
        if (outputs.video) writeVideo(frame);
        if (outputs.pictures && FrameListContains(request.pictureFrames, number)) picture(frame, number, notes, &counts);

        if (worstWanted && counts.outOfRange > 0) {
            const bool room = static_cast<std::int64_t>(worst.size()) < candidates;
            if (room || Weaker(worst.front(), Candidate{number, counts.outOfRange, {}, {}, 0, 0, {}})) {
                if (room) {
                    worst.emplace_back();
                } else {
                    std::pop_heap(worst.begin(), worst.end(), HeapOrder);  // the weakest, to the back
                }
                Candidate& slot = worst.back();
                slot.number = number;
                slot.outOfRange = counts.outOfRange;
                slot.counts = counts;
                slot.notes = frame.notes;
                slot.offset = reader.FrameOffset();
                // Held only when it cannot be read again; the reader takes the weakest one's buffer.
                if (!readAgain) std::swap(slot.frame, frame);
                std::push_heap(worst.begin(), worst.end(), HeapOrder);
            }
        }
        if (observer) observer->FrameDone(reader.FramesRead(), reader.Position());
    }
    if (reader.FramesRead() == 0) throw InputError("the stream has no frames after its header");
    if (summary.frames == 0 && summary.complete) {
        throw UsageError("--check-frames selects none of the stream's " + std::to_string(reader.FramesRead()) +
                         " frames");
    }

    if (summary.complete) {
        // Strongest first: the first pngWorst are pictured, the first htmlWorst go to the page.
        std::sort(worst.begin(), worst.end(), [](const Candidate& a, const Candidate& b) { return Weaker(b, a); });
        for (std::size_t i = 0; i < worst.size(); ++i) worst[i].rank = static_cast<std::int64_t>(i);
        // Read again in frame order: a file is read forwards.
        std::sort(worst.begin(), worst.end(), [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
        for (Candidate& c : worst) {
            const bool png = c.rank < pngWorst && !FrameListContains(request.pictureFrames, c.number);  // else pictured already
            const bool html = c.rank < htmlWorst;
            if (!png && !html) continue;
            if (readAgain) reader.ReadFrameAgain(c.number, c.offset, frame);
            const Y4mFrame& samples = readAgain ? frame : c.frame;
            if (png) picture(samples, c.number, c.notes, &c.counts);
            if (html) {
                const Thumbnail t = MakeThumbnail(checker, format, request.check.clip, colour.matrix, samples, c.number,
                                                  HtmlPictureWidth);
                result.htmlPictures.push_back(HtmlPicture{c.number, c.counts, c.notes, t.width, t.height,
                                                          EncodePng(t.width, t.height, t.clip),
                                                          EncodePng(t.width, t.height, t.overlay)});
                result.htmlPictures.back().rank = c.rank;
            }
        }
        std::sort(result.htmlPictures.begin(), result.htmlPictures.end(),
                  [](const HtmlPicture& a, const HtmlPicture& b) { return a.rank < b.rank; });
        result.worstPictured = std::min(static_cast<std::int64_t>(worst.size()), pngWorst);
    }
    summary.framesRead = reader.FramesRead();
    summary.messages = reader.Messages();
    // Frames the decoder could not make after the last frame it made count with the end.
    const std::int64_t lostAtEnd = reader.FramesLost() - lostSeen;
    if (lostAtEnd > 0 && summary.frames > 0 && checked(summary.framesRead - 1)) summary.framesLost += lostAtEnd;
    summary.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (outputs.report) outputs.report->Write(formatter.Footer(summary));
    return result;
}
