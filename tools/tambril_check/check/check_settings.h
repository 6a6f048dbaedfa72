// What the check needs to know, whoever asks for it: the clip test's settings, the matrix
// and range to rebuild R, G and B with, the pixels and frames checked, and the share a
// frame may have out of range. The command line (cli/options.h) is one way to fill it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tools/tambril_check/base/errors.h"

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

struct CheckSettings {
    ClipSettings clip{16, true, true, true, true, true};
    MatrixOption matrix = MatrixOption::Default;
    RangeOption range = RangeOption::Stream;
    CheckArea area;
    std::vector<FrameRange> checkFrames;    // empty: every frame
    std::int64_t maxShareMicroPercent = 0;  // in millionths of a percent
    bool allowDecodeErrors = false;         // damage the decoder reports fails no run
    // The rows to run, by name, so that a run can be repeated on another path: one of the
    // matrix's count rows (MatrixCountPaths) and one of the conversions to host pixels
    // (HostRowConverter). Empty: the fastest that runs here, as the filter takes its own.
    std::string countPath;
    std::string conversionPath;
};

// A rectangle as the options write it: "x,y,width,height".
std::string RectText(const PixelRect& rect);

bool FrameListContains(const std::vector<FrameRange>& frames, std::int64_t frame);

// The list as the command line takes it: "0,10,20-30,100-".
std::string FrameListText(const std::vector<FrameRange>& frames);

// The most memory the worst frames may hold when the input cannot be read again (a pipe):
// the candidates' samples. From a file, candidates are read again at the end and nothing is held.
constexpr std::uint64_t MaxHeldBytes = 1ull << 30;

// The settings as the JSON summary states them. ChannelsText: the switched-on channels in the
// order r, g, b, joined by commas ("r,g,b", "r,b", "g"). BoundsText: "both", "lower" or
// "upper" (a setting with neither bound is refused when the options are read).
std::string ChannelsText(const ClipSettings& settings);
std::string BoundsText(const ClipSettings& settings);
