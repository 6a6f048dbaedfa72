// TAMBRIL — colour-range diagnostic filter.
// The per-frame report (CSV or JSON Lines) and the summary of a whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/colour_choice.h"
#include "tools/tambril_check/frame_check.h"
#include "tools/tambril_check/options.h"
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
};

// share = outOfRange / pixels in percent; the frame fails when it is above the allowed share.
bool FramePasses(const FrameCounts& counts, std::int64_t maxShareMicroPercent);
double SharePercent(const FrameCounts& counts);
double SharePercent(std::uint64_t outOfRange, std::uint64_t pixels);

// Adds a failing frame to the runs: it extends the last run when it follows it directly.
void AddFailingFrame(std::vector<FailingRun>& runs, std::int64_t frame, const FrameCounts& counts);

// The frame's time stamp in seconds from the stream's frame rate, or "" when it has none.
std::string FrameTime(const Rational& frameRate, std::int64_t frame);

class ReportFormatter {
public:
    // colour: the matrix and range checked with, as the summary states them.
    ReportFormatter(ReportFormat format, const ClipSettings& settings, const Rational& frameRate,
                    std::int64_t maxShareMicroPercent, const ColourChoice& colour = {});

    std::string Header() const;  // CSV column names; nothing for JSON Lines
    std::string Frame(std::int64_t frame, const FrameCounts& counts) const;
    std::string Footer(const RunSummary& summary) const;  // the summary record for JSON Lines

    // One JSON object (one line) with the run's settings and results.
    std::string SummaryJson(const RunSummary& summary) const;
    // One line for people.
    std::string SummaryText(const RunSummary& summary) const;

private:
    ReportFormat format_;
    ClipSettings settings_;
    Rational frameRate_;
    std::int64_t maxShare_;
    ColourChoice colour_;
};
