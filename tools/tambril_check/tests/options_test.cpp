// TAMBRIL — colour-range diagnostic filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tambril_check/options.h"
#include "tools/tambril_check/report.h"

namespace {

CheckOptions Parse(std::vector<std::string> arguments) { return ParseCheckOptions(arguments); }

TEST(ParseCheckOptions, DefaultsAreTheFilterDefaults) {
    const CheckOptions o = Parse({"-"});
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.settings.Tolerance, 16);
    EXPECT_TRUE(o.settings.CheckRed && o.settings.CheckGreen && o.settings.CheckBlue);
    EXPECT_TRUE(o.settings.CheckLower && o.settings.CheckUpper);
    EXPECT_EQ(o.maxShareMicroPercent, 0);
    EXPECT_EQ(o.format, ReportFormat::Csv);
}

TEST(ParseCheckOptions, ReadsTheClipSettingsAndLimits) {
    struct Case {
        std::vector<std::string> arguments;
        ClipSettings settings;
        std::int64_t maxShare;
    };
    const Case cases[] = {
        {{"in.y4m", "--tolerance", "0"}, {0, true, true, true, true, true}, 0},
        {{"in.y4m", "--tolerance=-5"}, {-5, true, true, true, true, true}, 0},
        {{"in.y4m", "--tolerance", "5%"}, {205, true, true, true, true, true}, 0},       // 204.8
        {{"in.y4m", "--tolerance", "0.5%"}, {20, true, true, true, true, true}, 0},      // 20.48
        {{"in.y4m", "--channels", "r,b"}, {16, true, false, true, true, true}, 0},
        {{"in.y4m", "--channels", "G"}, {16, false, true, false, true, true}, 0},
        {{"in.y4m", "--bounds", "upper"}, {16, true, true, true, false, true}, 0},
        {{"in.y4m", "--bounds=lower", "--channels=rg"}, {16, true, true, false, true, false}, 0},
        {{"in.y4m", "--max-share", "1"}, {16, true, true, true, true, true}, 1'000'000},
        {{"in.y4m", "--max-share", "0.000001"}, {16, true, true, true, true, true}, 1},
        {{"in.y4m", "--max-share", "100"}, {16, true, true, true, true, true}, 100'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const CheckOptions o = Parse(c.arguments);
        EXPECT_EQ(o.settings.Tolerance, c.settings.Tolerance);
        EXPECT_EQ(o.settings.CheckRed, c.settings.CheckRed);
        EXPECT_EQ(o.settings.CheckGreen, c.settings.CheckGreen);
        EXPECT_EQ(o.settings.CheckBlue, c.settings.CheckBlue);
        EXPECT_EQ(o.settings.CheckLower, c.settings.CheckLower);
        EXPECT_EQ(o.settings.CheckUpper, c.settings.CheckUpper);
        EXPECT_EQ(o.maxShareMicroPercent, c.maxShare);
    }
}

TEST(ParseCheckOptions, RefusesWhatCannotRunAndSaysWhy) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no input"},
        {{"a.y4m", "b.y4m"}, "one input only"},
        {{"-", "--tolerance"}, "--tolerance needs a value"},
        {{"-", "--tolerance", "1.5"}, "not a whole number"},
        {{"-", "--tolerance", "99999999999"}, "outside"},
        {{"-", "--channels", "rx"}, "channels are r, g and b"},
        {{"-", "--channels", ","}, "at least one of r, g, b"},
        {{"-", "--bounds", "neither"}, "none of lower, upper, both"},
        {{"-", "--format", "xml"}, "neither csv nor jsonl"},
        {{"-", "--max-share", "101"}, "0 to 100"},
        {{"-", "--max-share", "0.0000001"}, "more than six decimals"},
        {{"-", "--max-share", "-1"}, "not a number"},
        {{"-", "--png", "x.png", "--frames", "1"}, "needs a %d"},
        {{"-", "--png", "x%s.png", "--frames", "1"}, "only %d"},
        {{"-", "--png", "x%d%d.png", "--frames", "1"}, "more than one %d"},
        {{"-", "--frames", "1"}, "--frames needs --png"},
        {{"-", "--worst", "3"}, "--worst needs --png"},
        {{"-", "--png", "f%d.png"}, "--png needs --frames LIST or --worst N"},
        {{"-", "--worst", "0", "--png", "f%d.png"}, "outside 1..10000"},
        {{"-", "--png", "f%d.png", "--frames", "5-2"}, "runs backwards"},
        {{"-", "--png", "f%d.png", "--frames", "a"}, "not a whole number"},
        {{"-", "--png", "f%d.png", "--frames", "1,,2"}, "not a whole number"},
        {{"-", "--output", "-"}, "--output - takes standard output"},
        {{"-", "--output", "-", "--report", "-"}, "--output - takes standard output"},
        {{"-", "--summary", "-"}, "already carries the report"},
        {{"-", "--summary", "-", "--no-report", "--output", "-"}, "already carries the clip-view video"},
        {{"-", "--png", "d%d/x.png", "--frames", "1"}, "goes in the file's name, not in a folder's"},
        // Contradictions and repeats would otherwise pass silently.
        {{"-", "--no-report", "--report", "r.csv"}, "--no-report and --report contradict each other"},
        {{"-", "--report=r.csv", "--no-report"}, "--no-report and --report contradict each other"},
        {{"-", "--format", "jsonl", "--no-report"}, "--format shapes the report"},
        {{"-", "--png-mode", "overlay"}, "--png-mode needs --png"},
        {{"-", "--tolerance", "1", "--tolerance=2"}, "--tolerance is given twice"},
        {{"-", "--report", "a.csv", "--report", "b.csv"}, "--report is given twice"},
        {{"-", "-q", "--quiet"}, "--quiet is given twice"},
        {{"-", "--channels", "r", "--channels", "g"}, "--channels is given twice"},
        {{"-", "--quiet=yes"}, "takes no value"},
        {{"-", "--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(FrameList, TakesSinglesRangesAndOpenEnds) {
    const std::vector<FrameRange> list = ParseFrameList("0,10,20-30,100-");
    for (std::int64_t in : {0, 10, 20, 25, 30, 100, 1000000}) EXPECT_TRUE(FrameListContains(list, in)) << in;
    for (std::int64_t out : {1, 9, 11, 19, 31, 99}) EXPECT_FALSE(FrameListContains(list, out)) << out;
}

TEST(FrameList, AddsUpRepeatedLists) {
    const CheckOptions o = Parse({"-", "--png", "f%d.png", "--frames", "1", "--frames=5-6"});
    for (std::int64_t in : {1, 5, 6}) EXPECT_TRUE(FrameListContains(o.frames, in)) << in;
    EXPECT_FALSE(FrameListContains(o.frames, 2));
}

TEST(FramePattern, KnowsTheNamesItGives) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"f%d.png", "f0.png", true},        {"f%d.png", "f123.png", true},     {"f%d.png", "f.png", false},
        {"f%d.png", "f01.png", false},      {"f%d.png", "f1.png.bak", false},  {"f%d.png", "g1.png", false},
        {"out/f%05d.png", "f00042.png", true}, {"out/f%05d.png", "f42.png", false}, {"f%3d.x", "f  7.x", true},
        {"100%%_%d", "100%_3", true},       {"100%%_%d", "100%%_3", false},    {"%d", "in.y4m", false},
        {"%d.y4m", "7.y4m", true},          {"f%d.png", "f-1.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramePatternMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

TEST(FramePattern, FillsInTheFrameNumber) {
    EXPECT_EQ(FormatFramePattern("frame_%05d.png", 42), "frame_00042.png");
    EXPECT_EQ(FormatFramePattern("f%d.png", 1234567), "f1234567.png");
    EXPECT_EQ(FormatFramePattern("100%%_%3d.png", 7), "100%_  7.png");
    EXPECT_EQ(FormatFramePattern("dir/%02d", 123), "dir/123");
}

TEST(FramePasses, AllowsExactlyTheGivenShare) {
    FrameCounts counts;
    counts.pixels = 300;
    counts.outOfRange = 3;  // exactly 1%
    EXPECT_TRUE(FramePasses(counts, 1'000'000));
    EXPECT_FALSE(FramePasses(counts, 999'999));
    counts.outOfRange = 1;  // 0.333...%, which no decimal states exactly
    EXPECT_TRUE(FramePasses(counts, 333'334));
    EXPECT_FALSE(FramePasses(counts, 333'333));
    counts.outOfRange = 0;
    EXPECT_TRUE(FramePasses(counts, 0));
}

TEST(ReportFormatter, LeavesSwitchedOffCountsEmpty) {
    FrameCounts counts;
    counts.pixels = 8;
    counts.outOfRange = 2;
    counts.above[0] = 2;
    counts.below[0] = 1;
    const ClipSettings s{16, true, false, true, false, true};
    const Rational rate{30000, 1001};
    const ReportFormatter csv(ReportFormat::Csv, s, rate, 25'000'000);
    EXPECT_EQ(csv.Frame(30, counts),
              "30,1.001000,8,2,25.000000,,2,,,,0,1,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
              "0.000,,,,\n");
    const ReportFormatter jsonl(ReportFormat::JsonLines, s, Rational{}, 0);
    EXPECT_EQ(jsonl.Frame(0, counts),
              "{\"type\":\"frame\",\"frame\":0,\"time\":null,\"pixels\":8,\"out_of_range\":2,\"share_percent\":25.000000,"
              "\"r_below\":null,\"r_above\":2,\"g_below\":null,\"g_above\":null,\"b_below\":null,\"b_above\":0,"
              "\"pass\":false,\"r_min\":0.000,\"r_max\":0.000,\"g_min\":0.000,\"g_max\":0.000,\"b_min\":0.000,\"b_max\":0.000,"
              "\"r_min_percent\":0.000,\"r_max_percent\":0.000,\"g_min_percent\":0.000,\"g_max_percent\":0.000,"
              "\"b_min_percent\":0.000,\"b_max_percent\":0.000,\"box\":null}\n");
}

// How far out and where: the channels' extremes to three decimals (exact from the integers
// times 1000, sign kept below 1), as a percentage of 0..4096, and the box as x, y, width, height.
TEST(ReportFormatter, StatesExtremesAndTheBoxOfTheKeptPixels) {
    FrameCounts counts;
    counts.pixels = 8;
    counts.outOfRange = 4;
    const std::int32_t least[3] = {-210500, -5, 0}, most[3] = {4301005, 4096000, 999};
    for (int c = 0; c < 3; ++c) counts.least[c] = least[c], counts.most[c] = most[c];
    counts.left = 1, counts.top = 0, counts.right = 3, counts.bottom = 1;
    const ClipSettings s{16, true, true, true, true, true};
    const ReportFormatter csv(ReportFormat::Csv, s, Rational{}, 100'000'000);
    const std::string line = csv.Frame(0, counts);
    EXPECT_EQ(line.substr(line.find(",1,") + 3),
              "-210.500,4301.005,-0.005,4096.000,0.000,0.999,-5.139,105.005,-0.000,100.000,0.000,0.024,1,0,3,2\n");
    const ReportFormatter jsonl(ReportFormat::JsonLines, s, Rational{}, 100'000'000);
    const std::string json = jsonl.Frame(0, counts);
    EXPECT_NE(json.find("\"r_min\":-210.500,\"r_max\":4301.005,\"g_min\":-0.005,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"box\":{\"x\":1,\"y\":0,\"width\":3,\"height\":2}}"), std::string::npos) << json;
}

}  // namespace
