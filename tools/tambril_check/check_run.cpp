// TAMBRIL — colour-range diagnostic filter.
#include "tools/tambril_check/check_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tambril_check/frame_check.h"
#include "tools/tambril_check/host_format.h"
#include "tools/tambril_check/png_output.h"

namespace {

// A candidate for --worst: where its samples are in the input, or the samples themselves
// when the input cannot be read again.
struct Candidate {
    std::int64_t number;
    std::uint64_t outOfRange;
    std::uint64_t offset;
    Y4mFrame frame;
};

// The weakest candidate sorts first: fewest pixels out, and of equals the latest.
bool Weaker(const Candidate& a, const Candidate& b) {
    return a.outOfRange != b.outOfRange ? a.outOfRange < b.outOfRange : a.number > b.number;
}
bool HeapOrder(const Candidate& a, const Candidate& b) { return Weaker(b, a); }  // the weakest on top

std::string Mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

void RefuseUnboundedWorst(const CheckOptions& options, const Y4mFormat& format) {
    const std::uint64_t frameBytes = format.FrameBytes();
    const std::uint64_t held = static_cast<std::uint64_t>(options.worst) * frameBytes;
    if (held <= MaxHeldBytes) return;
    throw UsageError("--worst " + std::to_string(options.worst) + " would hold up to " +
                     std::to_string(options.worst) + " frames of " + std::to_string(frameBytes) + " bytes (" +
                     Mebibytes(held) + ") in memory, more than the " + Mebibytes(MaxHeldBytes) +
                     " allowed for an input that cannot be read again: ask for fewer frames, or give the input as a "
                     "file, from which they are read again at the end");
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

CheckResult RunCheck(const CheckOptions& options, FrameSource& reader, const CheckOutputs& outputs,
                     RunObserver* observer) {
    const ColourChoice colour = ChooseColour(options.matrix, options.range, reader.Info());
    // The samples are mapped from the range chosen; the reader keeps the stream's own.
    Y4mFormat format = reader.Format();
    format.fullRange = colour.fullRange;
    const bool readAgain = reader.CanReadAgain();
    const bool worstWanted = outputs.pictures && options.worst > 0;
    if (worstWanted && !readAgain) RefuseUnboundedWorst(options, format);

    FrameChecker checker(format, options.settings, options.area, nullptr, colour.matrix);
    const ReportFormatter formatter(options.format, options.settings, format.frameRate, options.maxShareMicroPercent,
                                    colour);
    if (outputs.report) outputs.report->Write(formatter.Header());
    if (outputs.video) outputs.video->Write(ClipViewHeader(format, colour.fullRange) + "\n");

    // A picture is made a row at a time, from the frame's samples.
    std::vector<YCbCrPixel> pictureRow;
    std::vector<std::uint8_t> pictureKept;
    const auto picture = [&](const Y4mFrame& frame, std::int64_t number) {
        pictureRow.resize(format.width);
        pictureKept.resize(format.width);
        ByteSink& sink = outputs.pictures->Begin(number);
        WritePng(sink, format.width, format.height, [&](int row, std::uint8_t* rgb) {
            checker.PictureRow(frame, number, row, pictureRow.data(), pictureKept.data());
            RenderRow(options.pngMode, options.settings, format.width, pictureRow.data(), pictureKept.data(), rgb);
        });
        outputs.pictures->End();
    };

    CheckResult result;
    result.colour = colour;
    RunSummary& summary = result.summary;
    Y4mFrame frame;
    Y4mFrame videoFrame;
    // One byte per pixel for the clip view, taken once a whole frame has arrived: a header
    // alone, however large it claims the frames are, costs nothing.
    std::vector<std::uint8_t> keptMask;
    std::vector<Candidate> worst;  // a heap, the weakest on top
    const auto checked = [&](std::int64_t number) {
        return options.checkFrames.empty() || FrameListContains(options.checkFrames, number);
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
            if (outputs.video) keptMask.resize(static_cast<std::size_t>(format.width) * format.height);
            if (!checked(number)) {
                // Read, not checked: black in the clip view, pictured when asked for.
                if (outputs.video) {
                    std::fill(keptMask.begin(), keptMask.end(), std::uint8_t{0});
                    writeVideo(frame);
                }
                if (outputs.pictures && FrameListContains(options.frames, number)) picture(frame, number);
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
        if (!FramePasses(counts, options.maxShareMicroPercent)) {
            ++summary.framesFailing;
            AddFailingFrame(summary.failingRuns, number, counts);
        }
        if (counts.outOfRange > 0 && (summary.worstFrame < 0 || counts.outOfRange > summary.worst.outOfRange)) {
            summary.worstFrame = number;
            summary.worst = counts;
        }

        if (outputs.report) outputs.report->Write(formatter.Frame(number, counts));
        if (outputs.video) writeVideo(frame);
        if (outputs.pictures && FrameListContains(options.frames, number)) picture(frame, number);

        if (worstWanted && counts.outOfRange > 0) {
            const bool room = static_cast<std::int64_t>(worst.size()) < options.worst;
            if (room || Weaker(worst.front(), Candidate{number, counts.outOfRange, 0, {}})) {
                if (room) {
                    worst.emplace_back();
                } else {
                    std::pop_heap(worst.begin(), worst.end(), HeapOrder);  // the weakest, to the back
                }
                Candidate& slot = worst.back();
                slot.number = number;
                slot.outOfRange = counts.outOfRange;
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
        std::sort(worst.begin(), worst.end(), [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
        for (Candidate& c : worst) {
            if (FrameListContains(options.frames, c.number)) continue;  // pictured already
            if (readAgain) reader.ReadFrameAgain(c.number, c.offset, frame);
            picture(readAgain ? frame : c.frame, c.number);
        }
        result.worstPictured = static_cast<std::int64_t>(worst.size());
    }
    if (outputs.report) outputs.report->Write(formatter.Footer(summary));
    return result;
}
