// One frame through the filter's own clip test, row by row, with the counts of what it kept.
#pragma once

#include <cstdint>
#include <vector>

#include "clip/clip_test.h"
#include "host/host_records.h"
#include "tools/tambril_check/check/colour_matrix.h"
#include "tools/tambril_check/check/host_format.h"
#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/input/y4m.h"

enum Channel : int { ChannelRed, ChannelGreen, ChannelBlue, ChannelCount };

struct FrameCounts {
    std::uint64_t pixels = 0;                  // pixels checked
    std::uint64_t outOfRange = 0;              // pixels the clip test kept
    std::uint64_t below[ChannelCount] = {};    // kept pixels whose channel is below the lower bound
    std::uint64_t above[ChannelCount] = {};    // ... above the upper bound
    // Every pixel's channel, smallest and largest, times 1000 (ClipCounts in clip/clip_test.h,
    // colour_matrix.h): the channels to three decimals, exact for the filter's weights and
    // rounded to the nearest, a half up, for a standard's.
    std::int32_t least[ChannelCount] = {};
    std::int32_t most[ChannelCount] = {};
    // The smallest rectangle holding every kept pixel, columns left..right and rows
    // top..bottom, both included; all -1 when nothing is kept.
    std::int32_t left = -1, top = -1, right = -1, bottom = -1;
};

class FrameChecker {
public:
    // Checks the pixels of `area` (a region inside the frame, less rectangles that are
    // clipped to it) in every frame, with the channels of `matrix` (colour_matrix.h).
    // countPath: one of the matrix's count rows to test with (tests, benchmarks), or null for
    // the fastest this CPU runs, as the filter itself takes. Throws UsageError when the
    // region leaves the frame, an excluded rectangle lies wholly outside it or nothing is
    // left to check, and std::invalid_argument when the path is not available here or is not
    // one of the matrix's.
    // conversion: the conversion to host pixels by name (HostRowConverter), or null for the
    // fastest.
    FrameChecker(const Y4mFormat& format, const ClipSettings& settings, const CheckArea& area = {},
                 const CountPath* countPath = nullptr, ColourMatrix matrix = ColourMatrix::Filter,
                 const char* conversion = nullptr);

    // The row the test runs with.
    CountRow Row() const { return countRow_; }

    // Converts the frame to host pixels and runs the clip test on the area. With keptMask
    // (width x height bytes), every kept pixel is marked 1 and every other (outside the
    // area too) 0. Throws InputError naming frame `number` on a bad sample in a row the area
    // touches.
    FrameCounts Check(const Y4mFrame& frame, std::int64_t number, std::uint8_t* keptMask = nullptr);

    // One row for a picture: its host pixels as converted (width of them) and, for each,
    // whether the test keeps it (never outside the area). Throws InputError naming frame
    // `number` on a bad sample.
    void PictureRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* pixels, std::uint8_t* kept);

private:
    const Y4mFormat& format_;
    ClipSettings settings_;
    CountRow countRow_;
    HostRowConverter converter_;
    // Whole rows counted straight from the samples (HostRowConverter::CountDirect): where it
    // counts, the matrix is the filter's and the count row was left to choose.
    bool direct_ = false;
    std::vector<YCbCrPixel> row_;
    // The area, row by row: row r's stretches of checked pixels are [x0, x1) pairs
    // stretches_[rowStart_[r]] .. stretches_[rowStart_[r + 1] - 1].
    struct Stretch {
        std::int32_t x0, x1;
    };
    std::vector<Stretch> stretches_;
    std::vector<std::size_t> rowStart_;
    std::uint64_t areaPixels_ = 0;

    // Counts row r's stretches of `pixels` into found; marks kept (a whole row, or null).
    // Returns the kept pixels' first and last column, -1 when none.
    KeptSpan CountArea(int r, const YCbCrPixel* pixels, ClipCounts& found, std::uint8_t* kept) const;
    void ConvertRow(const Y4mFrame& frame, std::int64_t number, int row, YCbCrPixel* out);
    // Whether row r is in the area from its first pixel to its last.
    bool WholeRow(int r) const {
        return rowStart_[r + 1] - rowStart_[r] == 1 && stretches_[rowStart_[r]].x0 == 0 &&
               stretches_[rowStart_[r]].x1 == format_.width;
    }
    // Rows r .. r + rows - 1 (one, or two that share their chroma), the whole of each in the
    // area, straight from the samples where they allow it; kept: rows x width bytes, or null.
    // spans[i]: row r + i's kept pixels' first and last column, -1 when none.
    void CountWholeRows(const Y4mFrame& frame, std::int64_t number, int r, int rows, ClipCounts& found,
                        std::uint8_t* kept, KeptSpan* spans);
};
