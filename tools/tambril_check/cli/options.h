// The command line of tambril-check.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/render/overlay.h"
#include "tools/tambril_check/report/report.h"

#include "tools/tambril_check/base/errors.h"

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
    int threads = 0;                          // --threads: the decoder's; 0: one for each CPU
    bool allowDecodeErrors = false;           // --allow-decode-errors: damage the decoder reports fails no run
    bool quiet = false;
    std::optional<Language> language;         // --lang; none: the user's (cli/language.h)
    bool help = false;
    bool version = false;
};

// Throws UsageError. "--" ends the options: every argument after it is the input.
CheckOptions ParseCheckOptions(const std::vector<std::string>& arguments);

// Whether `name` ("--tolerance", not "--tolerance=5") is an option of the check that takes
// a value, so that a command line of many inputs can be told apart from the values.
bool OptionTakesValue(const std::string& name);

// Whether another output than the report is asked for: the page, the summary, the plot,
// the clip view or pictures.
bool NamesAnotherOutput(const CheckOptions& options);

// Where the report goes without --report: standard output, unless that is a terminal and
// another output is named. A person at a terminal then gets the summary lines and where each
// output went instead of a record per frame; a pipe or a file gets the report as always.
bool ReportGoesToStdout(const CheckOptions& options, bool stdoutIsTerminal);

// "0,10,20-30,100-": ranges in any order. Throws UsageError naming `option`.
std::vector<FrameRange> ParseFrameList(const std::string& text, const std::string& option = "--frames");

// "x,y,width,height" in pixels, width and height at least 1. Throws UsageError naming `option`.
PixelRect ParseRect(const std::string& text, const std::string& option);

// A decimal like "5", "0.25" or "100.000001" in millionths (at most six decimals).
// Throws UsageError naming `what`.
std::int64_t ParseMillionths(const std::string& text, const std::string& what);

extern const char* const HelpText;
