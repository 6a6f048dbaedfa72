// Tests of the command line (cli/options.h), and of the report and verdict it asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/files/frame_pattern.h"
#include "tools/tambril_check/report/report.h"

namespace {

// Takes the vector by value, so a braced list at the call builds it directly. Nothing is caught
// here: a UsageError passes through to the caller, which the refusal test below depends on.
CheckOptions Parse(std::vector<std::string> arguments) { return ParseCheckOptions(arguments); }

// The report of a run with these arguments over a stream with this header.
ReportFormatter Formatter(const std::vector<std::string>& arguments, const std::string& header = "YUV4MPEG2 W4 H2") {
    // Runs the same steps as a real call, options first and then the header, so a bad argument
    // throws before any report exists. The default header is 4 by 2, which is where the 8 pixels
    // of the tests come from, and it states no rate; a test that expects times or a timecode must
    // pass a header with an F field. The source info is empty, so nothing from a container reaches
    // the report.
    return ReportFormatterOf(Parse(arguments), ParseY4mHeader(header), SourceInfo{});
}

// Pins the values that hold when only an input is named. Other tests lean on them: their expected
// settings repeat the tolerance of 16 and the five switches on, and a share of 0 means a single
// pixel out of range fails a frame.
TEST(ParseCheckOptions, DefaultsAreTheFilterDefaults) {
    const CheckOptions o = Parse({"-"});
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.settings.Tolerance, 16);
    // Joined with && the failure message does not tell which switch was off; the table test
    // further down compares them one at a time.
    EXPECT_TRUE(o.settings.CheckRed && o.settings.CheckGreen && o.settings.CheckBlue);
    EXPECT_TRUE(o.settings.CheckLower && o.settings.CheckUpper);
    EXPECT_EQ(o.maxShareMicroPercent, 0);
    EXPECT_EQ(o.format, ReportFormat::Csv);
    EXPECT_EQ(o.stream, -1);  // the first video stream
    EXPECT_EQ(Parse({"movie.mkv", "--stream", "2"}).stream, 2);
}

// After "--" a leading dash loses its meaning, so a file may bear the name of an option. Options
// before the dashes still count, and "-" after them is still the plain "-" input.
TEST(ParseCheckOptions, TakesEverythingAfterTwoDashesAsTheInput) {
    EXPECT_EQ(Parse({"--", "-x.mp4"}).input, "-x.mp4");
    EXPECT_EQ(Parse({"-q", "--", "--html"}).input, "--html");
    EXPECT_EQ(Parse({"--", "-"}).input, "-");
    // Here "-q" stands after the dashes, so it must become the input and must not also switch
    // quiet on; the two checks together show that it is used once.
    const CheckOptions o = Parse({"--tolerance", "0", "--", "-q"});
    EXPECT_EQ(o.input, "-q");
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(o.settings.Tolerance, 0);
    // An option's value is the next argument, whatever it is.
    const CheckOptions valued = Parse({"--report", "--", "in.y4m"});
    EXPECT_EQ(valued.reportPath, "--");
    EXPECT_EQ(valued.input, "in.y4m");
}

// The report goes to standard output unless it is a terminal and another output is named;
// --report and --no-report decide for themselves.
TEST(ReportGoesToStdout, KeepsRowsOffATerminalOnlyWhenAnotherOutputIsNamed) {
    // Each case states both answers for one command line: toPipe when standard output is not a
    // terminal, toTerminal when it is.
    struct Case {
        std::vector<std::string> arguments;
        bool toPipe, toTerminal;
    };
    // The first case has no other output, so rows go to the terminal too. Any one of the named
    // outputs that follow is enough to keep them off it. The last three show the explicit choices
    // winning: "--report -" brings the rows back to the terminal, while a report file or
    // --no-report keeps them off standard output even in a pipe.
    const Case cases[] = {
        {{"in.mov"}, true, true},
        {{"in.mov", "--html", "p.html"}, true, false},
        {{"in.mov", "--summary", "s.json"}, true, false},
        {{"in.mov", "--plot", "t.svg"}, true, false},
        {{"in.mov", "--output", "v.y4m"}, true, false},
        {{"in.mov", "--png", "f%d.png", "--worst", "1"}, true, false},
        {{"in.mov", "--html", "p.html", "--report", "-"}, true, true},
        {{"in.mov", "--html", "p.html", "--report", "r.csv"}, false, false},
        {{"in.mov", "--no-report"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Parsed once and asked twice, since the options know nothing of the terminal; that comes
        // in as the second argument.
        const CheckOptions o = Parse(c.arguments);
        EXPECT_EQ(ReportGoesToStdout(o, false), c.toPipe);
        EXPECT_EQ(ReportGoesToStdout(o, true), c.toTerminal);
    }
}

// A table of accepted spellings: a value as the next argument or after "=", channels separated by
// commas or run together, and in either case.
TEST(ParseCheckOptions, ReadsTheClipSettingsAndLimits) {
    struct Case {
        std::vector<std::string> arguments;
        // Written in the tables as tolerance, red, green, blue, lower, upper, so the initialisers
        // depend on the order of the fields in ClipSettings. With "r,b" the third value, green, is
        // the false one.
        ClipSettings settings;
        // In millionths of a percent, which keeps the limit a whole number: 1 percent is
        // 1'000'000, the smallest step 0.000001 is 1, and 100 percent is 100'000'000.
        std::int64_t maxShare;
    };
    // A tolerance in percent is a share of 4096 rounded to the nearest whole number: 5% gives
    // 204.8 and so 205, while 0.5% gives 20.48 and so 20. A plain number is taken as it is and may
    // be negative.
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
        // Names the option under test, so a case needs at least two arguments; one with only an
        // input would read past the end of its vector.
        SCOPED_TRACE(c.arguments[1]);
        const CheckOptions o = Parse(c.arguments);
        // Compared field by field, so that a failure names the setting that differs.
        EXPECT_EQ(o.settings.Tolerance, c.settings.Tolerance);
        EXPECT_EQ(o.settings.CheckRed, c.settings.CheckRed);
        EXPECT_EQ(o.settings.CheckGreen, c.settings.CheckGreen);
        EXPECT_EQ(o.settings.CheckBlue, c.settings.CheckBlue);
        EXPECT_EQ(o.settings.CheckLower, c.settings.CheckLower);
        EXPECT_EQ(o.settings.CheckUpper, c.settings.CheckUpper);
        EXPECT_EQ(o.maxShareMicroPercent, c.maxShare);
    }
}

// Each of these command lines must throw a UsageError whose text tells the user what is wrong.
// Where two faults meet, the expected message also fixes which is found first.
TEST(ParseCheckOptions, RefusesWhatCannotRunAndSaysWhy) {
    struct Case {
        std::vector<std::string> arguments;
        // A part of the expected message, not the whole of it, so wording around it may change. A
        // case that must fix the advice given to the user has to quote that advice too.
        const char* message;
    };
    // Several cases end in a conflict over standard output although they never ask for the report:
    // it goes there by default, so "--summary -" alone already collides with it. With --no-report
    // added, the next output to claim the stream is the one named in the message. A new option
    // that can write to "-" needs its cases here against the others.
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
        {{"-", "--frobnicate"}, "unknown option --frobnicate (see --help)"},
        {{"-x.mp4"}, "a file whose name starts with - is given as ./-x.mp4 or after --"},
        {{"-clips/a.mov", "-q"}, "./-clips/a.mov"},
        {{"a.mov", "--", "b.mov"}, "one input only"},
        {{"--", "-q", "-h"}, "one input only; \"-q\" and \"-h\" given"},
        // What is checked.
        {{"-", "--region", "0,0,10"}, "--region \"0,0,10\" is not x,y,width,height"},
        {{"-", "--region", "0,0,10,10,1"}, "is not x,y,width,height"},
        {{"-", "--region", "0,0,0,10"}, "--region: width 0 is outside 1..32768"},
        {{"-", "--exclude", "-1,0,5,5"}, "--exclude: x -1 is outside 0..32768"},
        {{"-", "--exclude", "0,a,5,5"}, "--exclude: y \"a\" is not a whole number"},
        {{"-", "--region", "0,0,5,5", "--region", "1,1,2,2"}, "--region is given twice"},
        {{"-", "--check-frames", "9-3"}, "--check-frames: range \"9-3\" runs backwards"},
        {{"-", "--check-frames", "1", "--check-frames", "2"}, "--check-frames is given twice"},
        // The input.
        {{"-", "--stream", "-1"}, "--stream -1 is outside 0..2147483647"},
        {{"-", "--stream", "v"}, "--stream \"v\" is not a whole number"},
        {{"-", "--stream", "1", "--stream", "2"}, "--stream is given twice"},
        // The matrix and the range.
        {{"-", "--matrix", "bt601"}, "--matrix \"bt601\" is none of filter, bt709, bt2020nc, stream"},
        {{"-", "--matrix", "BT709"}, "is none of filter, bt709, bt2020nc, stream"},
        {{"-", "--matrix"}, "--matrix needs a value"},
        {{"-", "--matrix", "bt709", "--matrix=bt709"}, "--matrix is given twice"},
        {{"-", "--range", "tv"}, "--range \"tv\" is none of limited, full, stream"},
        {{"-", "--range", "full", "--range", "limited"}, "--range is given twice"},
        // Values that name nothing.
        {{"-", "--report="}, "--report needs a file name"},
        {{"-", "--html="}, "--html needs a file name"},
        {{"-", "--plot="}, "--plot needs a file name"},
        {{"-", "--summary="}, "--summary needs a file name"},
        {{"-", "--output="}, "--output needs a file name or -"},
        {{"-", "--plot", "t.PNG"}, "--plot draws SVG; name the file t.svg"},
        {{"-", "--png-mode", "solid"}, "--png-mode \"solid\" is neither clip nor overlay"},
        {{"-", "--tolerance", "100000.5%"}, "--tolerance 100000.5% is more than 100000%"},
        {{"-", "--no-caption"}, "--no-caption needs --png PATTERN"},
        // A repeat is refused before its value is looked at; a flag by either name is one.
        {{"-", "--quiet", "--quiet=yes"}, "--quiet is given twice"},
        {{"-", "--tolerance", "1", "--tolerance"}, "--tolerance is given twice"},
        {{"-", "-h", "--help"}, "--help is given twice"},
        {{"-", "--help=1"}, "--help takes no value"},
        {{"-", "--frob=./a"}, "unknown option --frob (see --help)"},
        {{"-x.mp4"}, "unknown option -x.mp4; a file whose name starts with - is given as ./-x.mp4 or after --: "
                     "tambril-check [options] -- -x.mp4"},
        // One user of standard output.
        {{"-", "--html", "-"}, "--html - takes standard output, which already carries another output; send that to a file"},
        {{"-", "--no-report", "--summary", "-", "--html", "-"}, "--html - takes standard output"},
        {{"-", "--plot", "-"}, "--plot - takes standard output, which already carries the report; use --no-report or "
                               "--report FILE"},
        {{"-", "--no-report", "--output", "-", "--plot", "-"}, "already carries the clip-view video"},
        {{"-", "--no-report", "--summary", "-", "--plot", "-"}, "--plot - takes standard output, which already carries "
                                                                 "the summary"},
        {{"-", "--report", "-", "--summary", "-"}, "--summary - takes standard output, which already carries the "
                                                   "report; use --no-report or --report FILE"},
    };
    for (const Case& c : cases) {
        // The arguments are joined to label the case. The first case has none, so taking its last
        // or second element, as other tests do, would not be valid here.
        std::string joined;
        for (const std::string& a : c.arguments) joined += a + " ";
        SCOPED_TRACE(joined);
        try {
            Parse(c.arguments);
            // Reached only when Parse returned. It records a failure without leaving the test, so
            // the remaining cases still run. An exception of another type is not caught below and
            // would end the test as failed.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // The full message is printed on a mismatch, since the comparison itself would show
            // only two positions.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// An absent --matrix gives Default, a value distinct from the Filter of "--matrix filter", so
// later code can tell a choice from none. The range has no such value: leaving it out is the same
// as "--range stream". The last case swaps the two options to show that their order does not
// matter.
TEST(ParseCheckOptions, ReadsTheMatrixAndTheRange) {
    const struct {
        std::vector<std::string> arguments;
        MatrixOption matrix;
        RangeOption range;
    } cases[] = {
        {{"-"}, MatrixOption::Default, RangeOption::Stream},
        {{"-", "--matrix", "filter"}, MatrixOption::Filter, RangeOption::Stream},
        {{"-", "--matrix=bt709", "--range", "full"}, MatrixOption::Bt709, RangeOption::Full},
        {{"-", "--matrix", "bt2020nc", "--range=limited"}, MatrixOption::Bt2020nc, RangeOption::Limited},
        {{"-", "--range", "stream", "--matrix", "stream"}, MatrixOption::Stream, RangeOption::Stream},
    };
    for (const auto& c : cases) {
        const CheckOptions o = Parse(c.arguments);
        EXPECT_EQ(o.matrix, c.matrix) << c.arguments.back();
        EXPECT_EQ(o.range, c.range) << c.arguments.back();
    }
}

// Ranges include both ends, so 20 and 30 are in and 19 and 31 are not. "100-" has no upper end:
// 100 and 1000000 are both in, 99 is out.
TEST(FrameList, TakesSinglesRangesAndOpenEnds) {
    const std::vector<FrameRange> list = ParseFrameList("0,10,20-30,100-");
    for (std::int64_t in : {0, 10, 20, 25, 30, 100, 1000000}) EXPECT_TRUE(FrameListContains(list, in)) << in;
    for (std::int64_t out : {1, 9, 11, 19, 31, 99}) EXPECT_FALSE(FrameListContains(list, out)) << out;
}

// --region may be given once, but --exclude adds a rectangle each time, in the order given and in
// either spelling. The four numbers are x, y, width and height; the values differ within a
// rectangle, so swapped fields would show.
TEST(ParseCheckOptions, ReadsTheAreaAndTheFramesToCheck) {
    const CheckOptions o = Parse({"-", "--region", "8,4,1904,1072", "--exclude", "0,0,1920,140", "--exclude=10,20,30,40",
                                  "--check-frames", "0-9,250-"});
    EXPECT_TRUE(o.area.hasRegion);
    const PixelRect r = o.area.region;
    EXPECT_TRUE(r.x == 8 && r.y == 4 && r.width == 1904 && r.height == 1072);
    // An ASSERT, because the next check reads the second element and must not run on a shorter
    // list.
    ASSERT_EQ(o.area.exclude.size(), 2u);
    EXPECT_TRUE(o.area.exclude[1].x == 10 && o.area.exclude[1].y == 20 && o.area.exclude[1].width == 30 &&
                o.area.exclude[1].height == 40);
    for (std::int64_t in : {0, 9, 250, 100000}) EXPECT_TRUE(FrameListContains(o.checkFrames, in)) << in;
    for (std::int64_t out : {10, 249}) EXPECT_FALSE(FrameListContains(o.checkFrames, out)) << out;
    // Without these options the region flag is off and both lists are empty. An empty checkFrames
    // therefore stands for "not given", and not for a list the user wrote.
    const CheckOptions plain = Parse({"-"});
    EXPECT_FALSE(plain.area.hasRegion);
    EXPECT_TRUE(plain.area.exclude.empty() && plain.checkFrames.empty());
}

// Consecutive failing frames make one run; a gap (a passing or unchecked frame) starts the
// next. The worst frame of a run is the first with the most pixels out of range.
TEST(FailingRuns, JoinConsecutiveFramesAndKeepTheWorst) {
    std::vector<FailingRun> runs;
    // Calls must come in rising frame order, as a run meets its frames. Passing frames are simply
    // not added, and the missing number is what breaks a run. With 1000 pixels to a frame, 30 out
    // of range reads as 3.000000 percent in the reports below.
    const auto add = [&](std::int64_t frame, std::uint64_t out) {
        FrameCounts counts;
        counts.pixels = 1000;
        counts.outOfRange = out;
        AddFailingFrame(runs, frame, counts);
    };
    // Frames 2 to 5 make the first run. Frames 3 and 4 tie at 30, and the worst must stay 3: a
    // later frame replaces it only with a larger count.
    add(2, 10);
    add(3, 30);
    add(4, 30);
    add(5, 20);
    // Frame 6 was never added, so 7 starts a run of its own, and the missing 8 closes it again. In
    // the last run the worst frame is the second, 10, with 2 against 1.
    add(7, 5);
    add(9, 1);
    add(10, 2);
    // Stops the test here on a wrong count, since the lines after it index three runs.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].first == 2 && runs[0].last == 5 && runs[0].worstFrame == 3 && runs[0].worstOutOfRange == 30);
    EXPECT_TRUE(runs[1].first == 7 && runs[1].last == 7 && runs[1].worstFrame == 7);
    EXPECT_TRUE(runs[2].first == 9 && runs[2].last == 10 && runs[2].worstFrame == 10);

    // Filled by hand to agree with the runs: 4, 1 and 2 failing frames make 7.
    RunSummary summary;
    summary.frames = 12;
    summary.framesFailing = 7;
    summary.failingRuns = runs;
    const ReportFormatter f = Formatter({"-"});
    // The JSON gives a run's length as well as its ends, here 5 - 2 + 1 = 4, and writes a
    // one-frame run with first and last equal.
    const std::string json = f.SummaryJson(summary);
    EXPECT_NE(json.find("\"failing_runs\":[{\"first\":2,\"last\":5,\"frames\":4,\"worst_frame\":3,"
                        "\"worst_share_percent\":3.000000},{\"first\":7,\"last\":7,\"frames\":1,\"worst_frame\":7,"
                        "\"worst_share_percent\":0.500000},{\"first\":9,"),
              std::string::npos)
        << json;
    // In the text a one-frame run is written as "7", not "7-7", but still names its worst frame
    // and share.
    const std::string text = f.SummaryText(summary);
    EXPECT_NE(text.find("; failing frames 2-5 (worst 3, 3.000000%), 7 (worst 7, 0.500000%), 9-10 (worst 10, "
                        "0.200000%)"),
              std::string::npos)
        << text;
    // Beyond ten runs the line says how many more there are.
    for (std::int64_t frame = 20; frame < 40; frame += 2) add(frame, 1);
    // The summary holds its own copy of the runs, so it must be assigned again to see the new
    // ones. Frames 20 to 38 in steps of two add ten runs of one frame; with the three above that
    // makes 13, of which ten are listed and 3 remain.
    summary.failingRuns = runs;
    EXPECT_NE(f.SummaryText(summary).find(", and 3 more runs"), std::string::npos);
}

// A second --frames extends the first, unlike --check-frames, which is refused when repeated. The
// --png is needed because --frames without it is an error.
TEST(FrameList, AddsUpRepeatedLists) {
    const CheckOptions o = Parse({"-", "--png", "f%d.png", "--frames", "1", "--frames=5-6"});
    for (std::int64_t in : {1, 5, 6}) EXPECT_TRUE(FrameListContains(o.frames, in)) << in;
    EXPECT_FALSE(FrameListContains(o.frames, 2));
}

// A name matches only if the pattern would produce exactly that name for some frame number, so
// this test must stay in step with the formatting test after it.
TEST(FramePattern, KnowsTheNamesItGives) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "f01.png" fails for "%d", which writes 1 without a zero, and "f42.png" fails for "%05d",
    // which would write 00042. "%3d" pads with spaces. "%%" stands for one percent sign in the
    // name. The folder of a pattern is left out of the comparison: "out/f%05d.png" is matched
    // against a bare file name. Text after the match, as in "f1.png.bak", or a minus sign rules a
    // name out.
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

// A width is a minimum and cuts nothing off: "%02d" with 123 gives "123". Zeros fill only when the
// width starts with 0; otherwise spaces do.
TEST(FramePattern, FillsInTheFrameNumber) {
    EXPECT_EQ(FormatFramePattern("frame_%05d.png", 42), "frame_00042.png");
    EXPECT_EQ(FormatFramePattern("f%d.png", 1234567), "f1234567.png");
    EXPECT_EQ(FormatFramePattern("100%%_%3d.png", 7), "100%_  7.png");
    EXPECT_EQ(FormatFramePattern("dir/%02d", 123), "dir/123");
}

// The limit itself still passes, and the share must be compared without rounding it first, or a
// frame just over the limit could slip under it.
TEST(FramePasses, AllowsExactlyTheGivenShare) {
    FrameCounts counts;
    counts.pixels = 300;
    counts.outOfRange = 3;  // exactly 1%
    EXPECT_TRUE(FramePasses(counts, 1'000'000));
    EXPECT_FALSE(FramePasses(counts, 999'999));
    counts.outOfRange = 1;  // 0.333...%, which no decimal states exactly
    // 1 of 300 is 333333.33 millionths of a percent, so 333'334 allows it and 333'333 does not. A
    // share rounded to a whole number of millionths would pass both.
    EXPECT_TRUE(FramePasses(counts, 333'334));
    EXPECT_FALSE(FramePasses(counts, 333'333));
    // With nothing out of range a frame passes even at a limit of 0, the default.
    counts.outOfRange = 0;
    EXPECT_TRUE(FramePasses(counts, 0));
}

TEST(ReportFormatter, LeavesSwitchedOffCountsEmpty) {
    // Red has a count below although the lower bound will be switched off. That 1 must not appear:
    // a count that was not asked for is left empty, while one that was asked for and found
    // nothing, blue above, is written as 0.
    FrameCounts counts;
    counts.pixels = 8;
    counts.outOfRange = 2;
    counts.above[0] = 2;
    counts.below[0] = 1;
    // Red and blue, the upper bound only.
    const std::vector<std::string> settings{"-", "--channels", "r,b", "--bounds", "upper"};
    std::vector<std::string> csvArguments = settings;
    // 2 of 8 pixels is exactly 25 percent, so this limit makes the frame pass and puts a 1 in the
    // pass column.
    csvArguments.insert(csvArguments.end(), {"--max-share", "25"});
    // The rate supplies the time and the timecode: frame 30 lies at 30 * 1001 / 30000 = 1.001
    // seconds, and reads 00:00:01;00 in the drop-frame form with its semicolon.
    const ReportFormatter csv = Formatter(csvArguments, "YUV4MPEG2 W4 H2 F30000:1001");
    EXPECT_EQ(csv.Frame(30, counts),
              "30,1.001000,8,2,25.000000,,2,,,,0,1,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,"
              "0.000,,,,,00:00:01;00,\n");
    // No --max-share this time, so the limit is 0 and the same counts give "pass":false.
    std::vector<std::string> jsonArguments = settings;
    jsonArguments.insert(jsonArguments.end(), {"--format", "jsonl"});
    const ReportFormatter jsonl = Formatter(jsonArguments);
    // JSON has null where CSV has an empty field, for the switched-off counts and the missing box
    // alike. Time and timecode are null too, as the default header states no rate.
    EXPECT_EQ(jsonl.Frame(0, counts),
              "{\"type\":\"frame\",\"frame\":0,\"time\":null,\"timecode\":null,\"pixels\":8,\"out_of_range\":2,\"share_percent\":25.000000,"
              "\"r_below\":null,\"r_above\":2,\"g_below\":null,\"g_above\":null,\"b_below\":null,\"b_above\":0,"
              "\"pass\":false,\"r_min\":0.000,\"r_max\":0.000,\"g_min\":0.000,\"g_max\":0.000,\"b_min\":0.000,\"b_max\":0.000,"
              "\"r_min_percent\":0.000,\"r_max_percent\":0.000,\"g_min_percent\":0.000,\"g_max_percent\":0.000,"
              "\"b_min_percent\":0.000,\"b_max_percent\":0.000,\"box\":null,\"decode_errors\":[]}\n");
}

// How far out and where: the channels' extremes to three decimals (exact from the integers
// times 1000, sign kept below 1), as a percentage of 0..4096, and the box as x, y, width, height.
TEST(ReportFormatter, StatesExtremesAndTheBoxOfTheKeptPixels) {
    // The counts below and above stay at zero although 4 pixels are out of range; the search for
    // the pass column further down relies on that.
    FrameCounts counts;
    counts.pixels = 8;
    counts.outOfRange = 4;
    // In thousandths, for red, green and blue: -210500 is -210.500 and -5 is -0.005, whose minus
    // sign would be lost if the whole part were printed alone.
    const std::int32_t least[3] = {-210500, -5, 0}, most[3] = {4301005, 4096000, 999};
    for (int c = 0; c < 3; ++c) counts.least[c] = least[c], counts.most[c] = most[c];
    // Right and bottom are the last column and row inside the box, so the width is 3 - 1 + 1 = 3
    // and the height 1 - 0 + 1 = 2.
    counts.left = 1, counts.top = 0, counts.right = 3, counts.bottom = 1;
    // The limit of 100 lets the frame pass, so that its pass column holds the 1 looked for below.
    const ReportFormatter csv = Formatter({"-", "--max-share", "100"});
    const std::string line = csv.Frame(0, counts);
    // The first ",1," in the line is the pass column, as the fields before it hold other values
    // here; the + 3 skips to the extremes. The percentages follow them: -210.5 of 4096 is -5.139,
    // 4301.005 is 105.005, and -0.005 rounds to -0.000 with its sign kept. The box comes next,
    // then an empty timecode and empty decode errors.
    EXPECT_EQ(line.substr(line.find(",1,") + 3),
              "-210.500,4301.005,-0.005,4096.000,0.000,0.999,-5.139,105.005,-0.000,100.000,0.000,0.024,1,0,3,2,,\n");
    const ReportFormatter jsonl = Formatter({"-", "--max-share", "100", "--format", "jsonl"});
    const std::string json = jsonl.Frame(0, counts);
    // The same digits must come out in both formats, so only the parts whose form differs, the
    // named extremes and the box as an object, are checked here.
    EXPECT_NE(json.find("\"r_min\":-210.500,\"r_max\":4301.005,\"g_min\":-0.005,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"box\":{\"x\":1,\"y\":0,\"width\":3,\"height\":2},"), std::string::npos) << json;
}

}  // namespace
