// The per-frame report (CSV or JSON Lines) and the summary of a whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/check/run_summary.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/input/y4m.h"

// "bitstream+concealed": the names of a frame's damage, "" when there is none.
std::string DamageText(const FrameNotes& notes);

// Numbers as the report writes them: a percentage with six decimals; millionths of a
// percent ("1.500000"); a channel times 1000 (FrameCounts::least) with three decimals,
// exactly; the same as a percentage of the range 0..4096 with three.
std::string Percent(double value);
std::string MicroPercent(std::int64_t value);
// A JSON string: quotes, backslashes and control characters escaped, other bytes as they are.
std::string JsonString(const std::string& text);
std::string ChannelText(std::int32_t scaled);
std::string ChannelPercent(std::int32_t scaled);
std::string Fixed(double value, int decimals);  // a number with this many decimals
// A length of time for people, rounded to the second: "0:42", "12:05", "1:02:03".
std::string DurationText(double seconds);

// The frame's time in seconds, "" when it has none: its presentation time where the input
// gives one (a decoded file), else its number times the frame period.
std::string FrameTime(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes = {});
// The frame whose timecode label a frame takes: its number, or for a frame with a
// presentation time the frame of the nominal rate nearest that time.
std::int64_t TimecodeFrame(const Rational& frameRate, std::int64_t frame, const FrameNotes& notes);

// The matrix and range checked with and where each came from, for people: "matrix bt709
// (...) from the option, range limited from the stream tag".
std::string ColourText(const ColourChoice& colour, Language language = Language::En);


// The chroma layout as people write it: "4:2:0", "4:2:2", "4:4:4", "4:1:1" or "mono".
const char* ChromaLayoutName(const Y4mFormat& format);

enum class ReportFormat { Csv, JsonLines };

class ReportFormatter {
public:
    // The report, in this format, of a run with these settings over the input of that name
    // and format; `info` gives its start timecode and what the summary says of it; colour,
    // the matrix and range checked with, as the summary states them; language, that of the
    // lines for people (the report and the summary are the same in every language). Throws
    // InputError on a start timecode that is malformed or does not suit the frame rate
    // (timecode.h).
    ReportFormatter(const CheckSettings& settings, const std::string& inputName, ReportFormat reportFormat,
                    const Y4mFormat& format, const SourceInfo& info, const ColourChoice& colour = {},
                    Language language = Language::En);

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
    Language language_;
    const char* RangeFrom() const;  // where the range checked with came from: "option", "tag", "assumed"
    std::string LengthJson() const;  // how the input states its length: "frame count", "duration", null
};
