// One pass of the clip test over a stream of frames.
#include "tools/tambril_check/check/pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A candidate worst frame: where its samples are in the input, or the samples themselves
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

// what: the output that asks for `count` worst frames.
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

// Whether frames come one nominal period apart: a step off by more than the rounding of the
// time stamps (one unit of them, at most half a period) is a variable rate.
class RateWatch {
public:
    explicit RateWatch(const Rational& frameRate) : rate_(frameRate) {}
    // False once a step between two frames is not one period.
    bool Constant(const FrameNotes& notes) {
        if (!notes.timed || rate_.den == 0 || notes.timeBase.den == 0) return true;
        bool constant = true;
        if (havePrevious_ && previous_.timeBase.den == notes.timeBase.den &&
            previous_.timeBase.num == notes.timeBase.num) {
            const double unit = static_cast<double>(notes.timeBase.num) / static_cast<double>(notes.timeBase.den);
            const double step = static_cast<double>(notes.time - previous_.time) * unit;
            const double period = static_cast<double>(rate_.den) / static_cast<double>(rate_.num);
            constant = std::fabs(step - period) <= std::min(unit, period / 2) + period * 1e-6;
        }
        previous_ = notes;
        havePrevious_ = true;
        return constant;
    }

private:
    Rational rate_;
    bool havePrevious_ = false;
    FrameNotes previous_;
};

// A checked frame into the summary.
void AddToSummary(RunSummary& summary, std::int64_t number, const FrameCounts& counts, const FrameNotes& notes,
                  std::int64_t maxShareMicroPercent) {
    ++summary.frames;
    summary.pixels += counts.pixels;
    summary.outOfRange += counts.outOfRange;
    for (int c = 0; c < ChannelCount; ++c) {
        summary.least[c] = std::min(summary.least[c], counts.least[c]);
        summary.most[c] = std::max(summary.most[c], counts.most[c]);
    }
    if (counts.outOfRange > 0) ++summary.framesWithClipping;
    if (!FramePasses(counts, maxShareMicroPercent)) {
        ++summary.framesFailing;
        AddFailingFrame(summary.failingRuns, number, counts);
    }
    if (counts.outOfRange > 0 && (summary.worstFrame < 0 || counts.outOfRange > summary.worst.outOfRange)) {
        summary.worstFrame = number;
        summary.worst = counts;
    }
    if (notes.damage != 0) {
        if (notes.damage != DamageFramesLost) ++summary.framesDamaged;
        summary.framesLost += notes.lostBefore;
        AddDamagedFrame(summary.damagedRuns, number);
    }
}

// The strongest `wanted` frames with pixels out of range, as they arrive: a heap, the
// weakest on top. A frame is held only when the input cannot be read again; the reader then
// takes the weakest one's buffer.
class WorstFrames {
public:
    WorstFrames(std::int64_t wanted, bool holdFrames) : wanted_(wanted), hold_(holdFrames) {}

    void Offer(std::int64_t number, const FrameCounts& counts, Y4mFrame& frame, std::uint64_t offset) {
        if (wanted_ == 0 || counts.outOfRange == 0) return;
        const bool room = static_cast<std::int64_t>(heap_.size()) < wanted_;
        if (!room && !Weaker(heap_.front(), Candidate{number, counts.outOfRange, {}, {}, 0, 0, {}})) return;
        if (room) {
            heap_.emplace_back();
        } else {
            std::pop_heap(heap_.begin(), heap_.end(), HeapOrder);  // the weakest, to the back
        }
        Candidate& slot = heap_.back();
        slot.number = number;
        slot.outOfRange = counts.outOfRange;
        slot.counts = counts;
        slot.notes = frame.notes;
        slot.offset = offset;
        if (hold_) std::swap(slot.frame, frame);
        std::push_heap(heap_.begin(), heap_.end(), HeapOrder);
    }

    // The candidates ranked, strongest first, then in frame order: a file is read forwards.
    std::vector<Candidate>& Ranked() {
        std::sort(heap_.begin(), heap_.end(), [](const Candidate& a, const Candidate& b) { return Weaker(b, a); });
        for (std::size_t i = 0; i < heap_.size(); ++i) heap_[i].rank = static_cast<std::int64_t>(i);
        std::sort(heap_.begin(), heap_.end(), [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
        return heap_;
    }

private:
    std::int64_t wanted_;
    bool hold_;
    std::vector<Candidate> heap_;
};

// The count row the settings name, or null for the fastest. UsageError: no row of that name
// for the matrix, or one this CPU does not run.
const CountPath* NamedCountPath(const std::string& name, ColourMatrix matrix) {
    if (name.empty()) return nullptr;
    const CountPathList list = MatrixCountPaths(matrix);
    std::string names;
    for (int i = 0; i < list.count; ++i) {
        if (name == list.paths[i].name) {
            if (!list.paths[i].available()) throw UsageError("count row " + name + ": this CPU does not run it");
            return &list.paths[i];
        }
        names += std::string(i ? ", " : "") + list.paths[i].name;
    }
    throw UsageError("count row " + name + ": the " + MatrixName(matrix) + " matrix has the rows " + names);
}

// The conversion the settings name, or null for the fastest. UsageError: none of that name,
// or one that does not run this format here.
const char* NamedConversion(const std::string& name, const Y4mFormat& format) {
    if (name.empty()) return nullptr;
    if (const char* why = HostRowConverter::WhyNot(format, name.c_str())) throw UsageError("conversion " + name + ": " + why);
    return name.c_str();
}

// What the listeners need of the pass: how many worst frames at most, for which of them
// (named when refused), and whether the kept pixels.
struct Needs {
    std::int64_t worst = 0;
    const PassListener* widest = nullptr;
    bool kept = false;
};

Needs NeedsOf(const std::vector<PassListener*>& listeners) {
    Needs needs;
    for (const PassListener* l : listeners) {
        if (l->WorstWanted() > needs.worst) {
            needs.worst = l->WorstWanted();
            needs.widest = l;
        }
        needs.kept = needs.kept || l->WantsKept();
    }
    return needs;
}

// Hands each worst frame to the listeners that take it, reading it again where it was not held.
void HandOutWorst(std::vector<Candidate>& ranked, const std::vector<PassListener*>& listeners, FrameSource& reader,
                  const PassStart& pass, Y4mFrame& frame) {
    std::vector<PassListener*> takers;
    for (Candidate& c : ranked) {
        takers.clear();
        for (PassListener* l : listeners) {
            if (c.rank < l->WorstWanted() && l->TakesWorst(c.number, c.rank)) takers.push_back(l);
        }
        if (takers.empty()) continue;
        const bool readAgain = reader.CanReadAgain();
        if (readAgain) reader.ReadFrameAgain(c.number, c.offset, frame);
        const WorstFrame w{c.number, c.rank, c.counts, c.notes, readAgain ? frame : c.frame};
        for (PassListener* l : takers) l->Worst(pass, w);
    }
}

// What the summary says once the frames are over: how many were read, what the input
// said, the frames lost after the last one made (counted with the end, when it was checked).
void EndSummary(RunSummary& summary, FrameSource& reader, std::int64_t lostSeen, bool lastChecked,
                std::chrono::steady_clock::time_point started) {
    summary.framesRead = reader.FramesRead();
    summary.messages = reader.Messages();
    const std::int64_t lostAtEnd = reader.FramesLost() - lostSeen;
    if (lostAtEnd > 0 && summary.frames > 0 && lastChecked) summary.framesLost += lostAtEnd;
    summary.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

PassResult RunPass(const CheckSettings& settings, FrameSource& reader, const std::vector<PassListener*>& listeners,
                   RunObserver* observer) {
    const auto started = std::chrono::steady_clock::now();
    PassResult result;
    result.colour = ChooseColour(settings.matrix, settings.range, reader.Info());
    // The samples are mapped from the range chosen; the reader keeps the stream's own.
    Y4mFormat format = reader.Format();
    format.fullRange = result.colour.fullRange;
    const bool readAgain = reader.CanReadAgain();
    // The candidates for the worst frames are the strongest of what any listener takes.
    const Needs needs = NeedsOf(listeners);
    const bool wantsKept = needs.kept;
    if (needs.worst > 0 && !readAgain) RefuseUnboundedWorst(needs.widest->WorstPurpose(), needs.worst, format);

    FrameChecker checker(format, settings.clip, settings.area, NamedCountPath(settings.countPath, result.colour.matrix),
                         result.colour.matrix, NamedConversion(settings.conversionPath, format));
    // Refuses a start timecode that is malformed or does not suit the frame rate.
    const TimecodeClock clock = MakeTimecodeClock(format.frameRate, reader.Info().startTimecode);
    const PassStart pass{format, reader.Info(), settings, result.colour, clock, checker};
    for (PassListener* l : listeners) l->Begin(pass);

    RunSummary& summary = result.summary;
    summary.damageAllowed = settings.allowDecodeErrors;
    summary.timed = reader.Info().timestamps;
    RateWatch rate(format.frameRate);
    std::int64_t lostSeen = 0;  // lost frames counted before frames, checked or not
    const auto checked = [&](std::int64_t number) {
        return settings.checkFrames.empty() || FrameListContains(settings.checkFrames, number);
    };
    Y4mFrame frame;
    // One byte per pixel, taken once a whole frame has arrived: a header alone, however large
    // it claims the frames are, costs nothing.
    std::vector<std::uint8_t> kept;
    WorstFrames worst(needs.worst, !readAgain);
    for (;;) {
        const std::int64_t number = reader.FramesRead();
        FrameCounts counts;
        bool isChecked = false;
        try {
            if (observer) observer->Reading();
            if (!reader.ReadFrame(frame)) break;
            if (!rate.Constant(frame.notes)) summary.constantRate = false;
            lostSeen += frame.notes.lostBefore;
            if (wantsKept) kept.resize(static_cast<std::size_t>(format.width) * format.height);
            isChecked = checked(number);
            if (isChecked) {
                counts = checker.Check(frame, number, wantsKept ? kept.data() : nullptr);
            } else {
                std::fill(kept.begin(), kept.end(), std::uint8_t{0});  // read, not checked: nothing kept
            }
        } catch (const InputError& error) {
            if (summary.frames == 0) throw;
            summary.complete = false;
            summary.error = error.what();
            break;
        }
        if (isChecked) {
            AddToSummary(summary, number, counts, frame.notes, settings.maxShareMicroPercent);
            result.timeline.Add(number, counts, frame.notes.damage != 0);
        }
        const PassFrame read{number, frame, isChecked ? &counts : nullptr, wantsKept ? kept.data() : nullptr};
        for (PassListener* l : listeners) l->Frame(pass, read);
        if (isChecked) worst.Offer(number, counts, frame, reader.FrameOffset());
        if (observer) observer->FrameDone(reader.FramesRead(), reader.Position());
    }
    if (reader.FramesRead() == 0) throw InputError("the stream has no frames after its header");
    if (summary.frames == 0 && summary.complete) {
        throw UsageError("--check-frames selects none of the stream's " + std::to_string(reader.FramesRead()) +
                         " frames");
    }

    if (summary.complete) {
        std::vector<Candidate>& ranked = worst.Ranked();
        result.worstCandidates = static_cast<std::int64_t>(ranked.size());
        HandOutWorst(ranked, listeners, reader, pass, frame);
    }
    EndSummary(summary, reader, lostSeen, checked(reader.FramesRead() - 1), started);
    for (PassListener* l : listeners) l->End(pass, summary, result.timeline);
    return result;
}
