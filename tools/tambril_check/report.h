// TAMBRIL — colour-range diagnostic filter.
// The per-frame report (CSV or JSON Lines) and the summary of a whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/colour_choice.h"
#include "tools/tambril_check/frame_check.h"
#include "tools/tambril_check/frame_source.h"
#include "tools/tambril_check/options.h"
#include "tools/tambril_check/timecode.h"
#include "tools/tambril_check/y4m.h"

// Consecutive frames that fail, first..last (both included).
struct FailingRun {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t worstFrame = 0;           // the most pixels out of range (the first of equals)
    std::uint64_t worstOutOfRange = 0;
    std::uint64_t pixels = 0;              // per frame
};

struct RunSummary {
    std::int64_t frames = 0;
    std::int64_t framesWithClipping = 0;
    std::int64_t framesFailing = 0;
    std::int64_t worstFrame = -1;           // -1 while no frame has a pixel out of range
    FrameCounts worst;                      // the worst frame's counts
    std::uint64_t outOfRange = 0;           // over all frames
    std::uint64_t pixels = 0;
    // Each channel's extremes over every frame checked, times 1000 (FrameCounts::least).
    std::int32_t least[ChannelCount] = {INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t most[ChannelCount] = {INT32_MIN, INT32_MIN, INT32_MIN};
    std::vector<FailingRun> failingRuns;    // in frame order
    bool complete = true;                   // false: the input failed after `frames` good frames
    std::string error;                      // why, when not complete
    std::int64_t framesRead = 0;            // checked or not
    double elapsedSeconds = 0;              // the pass, from its start to its summary
    // Decode errors of the checked frames: those the decoder reported damaged, and the frames
    // it could not make (counted at the frame after them), in runs of damaged frames.
    std::int64_t framesDamaged = 0;
    std::int64_t framesLost = 0;
    std::vector<FrameRange> damagedRuns;
    bool damageAllowed = false;             // --allow-decode-errors: they do not fail the run
    std::vector<FrameSource::Message> messages;  // what the decoder and the container said
    // Presentation times (decoded files): whether every frame came one nominal period after
    // the one before.
    bool timed = false;
    bool constantRate = true;
};

// The run's verdict: complete, no frame over the allowed share, and no decode error unless
// they are allowed.
bool RunPasses(const RunSummary& summary);
// Whether the checked frames had decode errors.
bool HasDecodeErrors(const RunSummary& summary);

// Adds a damaged frame to the runs: it extends the last run when it follows it directly.
void AddDamagedFrame(std::vector<FrameRange>& runs, std::int64_t frame);
// "bitstream+concealed": the names of a frame's damage, "" when there is none.
std::string DamageText(const FrameNotes& notes);

// share = outOfRange / pixels in percent; the frame fails when it is above the allowed share.
bool FramePasses(const FrameCounts& counts, std::int64_t maxShareMicroPercent);
double SharePercent(const FrameCounts& counts);
double SharePercent(std::uint64_t outOfRange, std::uint64_t pixels);

// Adds a failing frame to the runs: it extends the last run when it follows it directly.
void AddFailingFrame(std::vector<FailingRun>& runs, std::int64_t frame, const FrameCounts& counts);

// Numbers as the report writes them: a percentage with six decimals; millionths of a
// percent ("1.500000"); a channel times 1000 (FrameCounts::least) with three decimals,
// exactly; the same as a percentage of the range 0..4096 with three.
std::string Percent(double value);
std::string MicroPercent(std::int64_t value);
std::string ChannelText(std::int32_t scaled);
std::string ChannelPercent(std::int32_t scaled);
std::string Fixed(double value, int decimals);  // a number with this many decimals

// The frame's time in seconds, "" when it has none: its presentation time where the input
// gives one (a decoded file), else its number times the frame period.
std::string FrameTime(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes = {});
// The frame whose timecode label a frame takes: its number, or for a frame with a
// presentation time the frame of the nominal rate nearest that time.
std::int64_t TimecodeFrame(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes);

// The matrix and range checked with and where each came from, for people: "matrix bt709
// (...) from the option, range limited from the stream tag".
std::string ColourText(const ColourChoice& colour);

// Where most of a frame's pixels out of range went: the channel and side that holds the most
// of them ("B below"; of equals, the first of R below, R above, G below, G above, B below, B
// above) and how many it holds; none (0 pixels) when nothing is out of range.
struct ChannelSideCount {
    std::uint64_t pixels = 0;
    std::string where;
};
ChannelSideCount MostOutOfRange(const FrameCounts& counts);

// The chroma layout as people write it: "4:2:0", "4:2:2", "4:4:4", "4:1:1" or "mono".
const char* ChromaLayoutName(const Y4mFormat& format);

class ReportFormatter {
public:
    // The report of a run with these options over an input of this format; `info` gives its
    // start timecode and what the summary says of it; colour, the matrix and range checked
    // with, as the summary states them. Throws InputError on a start timecode that is
    // malformed or does not suit the frame rate (timecode.h).
    ReportFormatter(const CheckOptions& options, const Y4mFormat& format, const SourceInfo& info,
                    const ColourChoice& colour = {});

    std::string Header() const;  // CSV column names; nothing for JSON Lines
    std::string Frame(std::int64_t frame, const FrameCounts& counts, const FrameNotes& notes = {}) const;
    // After the last record: JSON Lines' summary record; for CSV, a "# INCOMPLETE: why" line
    // when the run ended early, else nothing.
    std::string Footer(const RunSummary& summary) const;

    // One JSON object (one line) with the run's settings and results.
    std::string SummaryJson(const RunSummary& summary) const;
    // One line for people: what was checked, how, by which tool and for how long.
    std::string CheckedText(const RunSummary& summary) const;
    // One line for people: the results.
    std::string SummaryText(const RunSummary& summary) const;

private:
    ReportFormat format_;
    ClipSettings settings_;
    Rational frameRate_;
    std::int64_t maxShare_;
    TimecodeClock timecode_;
    std::string inputName_;
    Y4mFormat video_;
    SourceInfo info_;
    CheckArea area_;
    std::vector<FrameRange> checkFrames_;
    ColourChoice colour_;
    const char* RangeFrom() const;  // where the range checked with came from: "option", "tag", "assumed"
    std::string LengthJson() const;  // how the input states its length: "frame count", "duration", null
};
