// TAMBRIL — colour-range diagnostic filter.
// The command line of tambril-check.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_records.h"

// A command line that cannot be run; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ReportFormat { Csv, JsonLines };
enum class PngMode { Clip, Overlay };
// --matrix and --range as given (Default: no --matrix, which checks with the filter's own
// weights); colour_choice.h turns them into what the check uses.
enum class MatrixOption { Default, Filter, Bt709, Bt2020nc, Stream };
enum class RangeOption { Stream, Limited, Full };

// Frames first..last, both included; "20-" runs to the end.
struct FrameRange {
    std::int64_t first;
    std::int64_t last;
};

// Pixels x..x + width - 1 of rows y..y + height - 1.
struct PixelRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The pixels a frame's test covers: the region (the whole frame when there is none) less
// every excluded rectangle.
struct CheckArea {
    bool hasRegion = false;
    PixelRect region;
    std::vector<PixelRect> exclude;
};

struct CheckOptions {
    std::string input;                        // a path, or "-" for standard input
    ClipSettings settings{16, true, true, true, true, true};
    MatrixOption matrix = MatrixOption::Default;  // --matrix
    RangeOption range = RangeOption::Stream;      // --range
    ReportFormat format = ReportFormat::Csv;
    std::string reportPath;                   // empty: standard output
    bool noReport = false;
    bool reportByDefault = true;              // neither --report nor --no-report: see ReportGoesToStdout
    std::string summaryPath;
    std::string plotPath;                     // --plot: the timeline as SVG
    std::string htmlPath;                     // --html: the page for people
    std::string outputPath;                   // empty: none; "-": standard output
    std::string pngPattern;
    PngMode pngMode = PngMode::Overlay;
    bool pngCaption = true;                   // --no-caption: pictures of the frame alone
    std::vector<FrameRange> frames;
    CheckArea area;                           // --region, --exclude
    std::vector<FrameRange> checkFrames;      // --check-frames; empty: every frame
    std::int64_t worst = 0;
    std::int64_t maxShareMicroPercent = 0;    // --max-share in millionths of a percent
    int stream = -1;                          // --stream: the container's stream index; -1: the first video stream
    bool allowDecodeErrors = false;           // --allow-decode-errors: damage the decoder reports fails no run
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Throws UsageError. "--" ends the options: every argument after it is the input.
CheckOptions ParseCheckOptions(const std::vector<std::string>& arguments);

// Whether another output than the report is asked for: the page, the summary, the plot,
// the clip view or pictures.
bool NamesAnotherOutput(const CheckOptions& options);

// Where the report goes without --report: standard output, unless that is a terminal and
// another output is named. A person at a terminal then gets the summary lines and where each
// output went instead of a record per frame; a pipe or a file gets the report as always.
bool ReportGoesToStdout(const CheckOptions& options, bool stdoutIsTerminal);

// "0,10,20-30,100-": ranges in any order. Throws UsageError naming `option`.
std::vector<FrameRange> ParseFrameList(const std::string& text, const std::string& option = "--frames");

// The list as ParseFrameList takes it: "0,10,20-30,100-".
std::string FrameListText(const std::vector<FrameRange>& frames);

// "x,y,width,height" in pixels, width and height at least 1. Throws UsageError naming `option`.
PixelRect ParseRect(const std::string& text, const std::string& option);
bool FrameListContains(const std::vector<FrameRange>& frames, std::int64_t frame);

// A decimal like "5", "0.25" or "100.000001" in millionths (at most six decimals).
// Throws UsageError naming `what`.
std::int64_t ParseMillionths(const std::string& text, const std::string& what);

// "frame_%05d.png": exactly one %d, with an optional 0 flag and width, in the file's name
// (not in a folder's); %% for a percent sign. Throws UsageError.
void CheckFramePattern(const std::string& pattern);
std::string FormatFramePattern(const std::string& pattern, std::int64_t frame);
// Whether `name` (a file name without its folder) is the name of some frame's picture.
bool FramePatternMatches(const std::string& pattern, const std::string& name);

// The most memory --worst may hold when the input cannot be read again (a pipe): the
// candidates' samples. From a file, candidates are read again at the end and nothing is held.
constexpr std::uint64_t MaxHeldBytes = 1ull << 30;

// The settings as the JSON summary states them. ChannelsText: the switched-on channels in the
// order r, g, b, joined by commas ("r,g,b", "r,b", "g"). BoundsText: "both", "lower" or
// "upper" (a setting with neither bound is refused when the options are read).
std::string ChannelsText(const ClipSettings& settings);
std::string BoundsText(const ClipSettings& settings);

extern const char* const HelpText;
