// Tests of the timeline and its plot (check/timeline.h, report/timeline_svg.h).
#include "tools/tambril_check/check/timeline.h"
#include "tools/tambril_check/report/timeline_svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

// A frame of 1000 pixels with `out` of them out of range: `red` below in R, the rest above in B.
FrameCounts Counts(std::uint64_t out, std::uint64_t red = 0) {
    FrameCounts c;
    c.pixels = 1000;
    c.outOfRange = out;
    c.below[ChannelRed] = red;
    c.above[ChannelBlue] = out - red;
    return c;
}

TEST(Timeline, KeepsEveryFrameWhileTheyFitThenTheLargestShareOfEachSpan) {
    struct Case {
        int capacity;
        std::int64_t frames;
        std::int64_t spike;  // the one frame with pixels out of range
        std::int64_t span;   // frames per bucket at the end
    };
    const Case cases[] = {
        {8, 8, 5, 1},        // fits: one frame per bucket
        {8, 9, 8, 2},        // one frame too many: pairs
        {4, 10, 7, 4},       // twice halved; the spike is the last frame of its span
        {2000, 180000, 179999, 128},  // two hours at 25 frames a second; the very last frame
    };
    for (const Case& c : cases) {
        Timeline t(c.capacity);
        for (std::int64_t f = 0; f < c.frames; ++f) t.Add(f, f == c.spike ? Counts(250, 50) : Counts(0));
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", frames " + std::to_string(c.frames));
        EXPECT_EQ(t.Span(), c.span);
        ASSERT_LE(t.Buckets().size(), static_cast<std::size_t>(c.capacity));
        for (std::size_t i = 0; i < t.Buckets().size(); ++i) {
            const TimelineBucket& b = t.Buckets()[i];
            const bool hasSpike = static_cast<std::int64_t>(i) == c.spike / c.span;
            EXPECT_TRUE(b.present) << i;
            EXPECT_FLOAT_EQ(b.peak[SeriesAll], hasSpike ? 25.0f : 0.0f) << i;
            EXPECT_FLOAT_EQ(b.peak[SeriesRedBelow], hasSpike ? 5.0f : 0.0f) << i;
            EXPECT_FLOAT_EQ(b.peak[SeriesBlueAbove], hasSpike ? 20.0f : 0.0f) << i;
            EXPECT_FLOAT_EQ(b.peak[SeriesRedAbove], 0.0f) << i;
        }
        EXPECT_FLOAT_EQ(t.Peak(SeriesAll), 25.0f);
    }
}

TEST(Timeline, LeavesFramesNotCheckedEmptyAndMergesPeaksNotSums) {
    Timeline t(4);
    t.Add(0, Counts(100));
    t.Add(1, Counts(300));  // the larger of the pair survives the merge
    t.Add(6, Counts(200));  // frames 2-5 were not checked
    ASSERT_EQ(t.Span(), 2);
    ASSERT_EQ(t.Buckets().size(), 4u);
    EXPECT_TRUE(t.Buckets()[0].present);
    EXPECT_FLOAT_EQ(t.Buckets()[0].peak[SeriesAll], 30.0f);
    EXPECT_FALSE(t.Buckets()[1].present);
    EXPECT_FALSE(t.Buckets()[2].present);
    EXPECT_TRUE(t.Buckets()[3].present);
    EXPECT_FLOAT_EQ(t.Buckets()[3].peak[SeriesAll], 20.0f);
}

// The numbers of an SVG path: its points in order.
std::vector<double> PathNumbers(const std::string& d) {
    std::vector<double> numbers;
    const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), number); it != std::sregex_iterator(); ++it) {
        numbers.push_back(std::stod(it->str()));
    }
    return numbers;
}

std::string PathOf(const std::string& svg, const std::string& series) {
    const std::regex path("<path class=\"series\" data-series=\"" + series + "\" d=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(svg, m, path) ? m[1].str() : std::string();
}

TEST(TimelineSvg, DrawsEachSeriesTheAllowedShareAndBreaksAtGaps) {
    Timeline t;
    t.Add(0, Counts(0));
    t.Add(1, Counts(40, 10));  // 4% out: 1% R below, 3% B above
    t.Add(3, Counts(0));       // frame 2 not checked
    const std::string svg = TimelineSvg(t, 4, 5.0, true);
    ASSERT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);

    // The y axis reaches past the allowed share: 5% * 1.25 -> 10% at the top (y 40), 0 at
    // the bottom (y 276). The allowed line is at 5%.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex(R"re(<line class="allowed" x1="[0-9.]+" y1="([0-9.]+)")re")));
    EXPECT_NEAR(std::stod(m[1].str()), 40 + 236 * 0.5, 0.05);
    EXPECT_NE(svg.find("allowed 5%"), std::string::npos);

    // "all": frames 0-1 and 3 as steps, broken at frame 2 (two moves).
    const std::string all = PathOf(svg, "all out of range");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(std::count(all.begin(), all.end(), 'M'), 2);
    const std::vector<double> p = PathNumbers(all);
    ASSERT_EQ(p.size(), 12u);                            // three steps of two points
    EXPECT_NEAR(p[1], 276, 0.01);                        // frame 0: 0%
    EXPECT_NEAR(p[5], 276 - 236 * 0.4, 0.01);            // frame 1: 4% of 10%
    EXPECT_NEAR(p[4], 64 + 880 * 0.25, 0.01);            // at x of frame 1
    EXPECT_NEAR(PathNumbers(PathOf(svg, "R below"))[5], 276 - 236 * 0.1, 0.01);
    EXPECT_NEAR(PathNumbers(PathOf(svg, "B above"))[5], 276 - 236 * 0.3, 0.01);
    for (const char* series : {"R below", "G below", "B below", "R above", "G above", "B above"}) {
        EXPECT_FALSE(PathOf(svg, series).empty()) << series;
    }

    // A level that goes on is one segment: a long run stays a short path.
    Timeline flat;
    for (std::int64_t f = 0; f < 1000; ++f) flat.Add(f, Counts(f == 500 ? 10 : 0));
    const std::vector<double> level = PathNumbers(PathOf(TimelineSvg(flat, 1000, -1, true), "all out of range"));
    ASSERT_EQ(level.size(), 12u);  // along, up at frame 500, along, down at 501, along: six points
    EXPECT_NEAR(level[2], 64 + 880 * 0.5, 0.01);
    EXPECT_NEAR(level[6], 64 + 880 * 0.501, 0.01);
    EXPECT_NEAR(level[8], 64 + 880 * 0.501, 0.01);
    EXPECT_NEAR(level[10], 944, 0.01);

    // Without an allowed share, the axis fits the data: 4% -> 5% at the top.
    const std::string free = TimelineSvg(t, 4, -1, false);
    EXPECT_EQ(free.find("class=\"allowed\""), std::string::npos);
    EXPECT_EQ(free.rfind("<svg", 0), 0u);
    EXPECT_NEAR(PathNumbers(PathOf(free, "all out of range"))[5], 276 - 236 * 0.8, 0.01);
}

}  // namespace
