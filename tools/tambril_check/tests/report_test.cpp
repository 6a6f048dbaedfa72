// Tests of the per-frame report and the summary (report/report.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/report/report.h"

namespace {

// Only the start timecode varies between callers. The range tag is set here, which is why
// summaries built from this info call the range tagged and not assumed.
SourceInfo MovInfo(const char* startTimecode) {
    SourceInfo info;
    info.container = "mov,mp4,m4a,3gp,3g2,mj2";
    info.codec = "prores";
    info.rangeTag = RangeTag::Limited;
    info.startTimecode = startTimecode;
    return info;
}

// New columns go at the end (the timecode, then the decode errors): every column before
// them keeps its place.
TEST(ReportFormatter, AddsTheTimecodeAndTheDecodeErrorsAsTheLastColumns) {
    const CheckOptions csvOptions = ParseCheckOptions({"clip.mov"});
    const Y4mFormat ntsc = ParseY4mHeader("YUV4MPEG2 W4 H2 F30000:1001");
    const ReportFormatter csv = ReportFormatterOf(csvOptions, ntsc, MovInfo("01:00:00;00"));
    EXPECT_EQ(csv.Header(),
              "frame,time,pixels,out_of_range,share_percent,r_below,r_above,g_below,g_above,b_below,b_above,pass,"
              "r_min,r_max,g_min,g_max,b_min,b_max,r_min_percent,r_max_percent,g_min_percent,g_max_percent,"
              "b_min_percent,b_max_percent,box_x,box_y,box_width,box_height,timecode,decode_errors\n");
    FrameCounts counts;
    // 4 x 2 pixels, the size in the header above; it comes back as the third column of the line.
    counts.pixels = 8;
    // Frame 1800 starts at 1800 x 1001 / 30000 = 60.06 s. In drop-frame counting the labels ;00
    // and ;01 are skipped at the start of minute 1, so 1800 frames after 01:00:00;00 comes
    // 01:01:00;02.
    const std::string line = csv.Frame(1800, counts);
    EXPECT_EQ(line.substr(0, 17), "1800,60.060000,8,");
    // The five commas enclose the four empty box columns, and the comma after the timecode is
    // followed by an empty decode_errors field. Searching from the end keeps empty columns further
    // left from matching.
    EXPECT_EQ(line.substr(line.rfind(",,,,,")), ",,,,,01:01:00;02,\n");

    // In JSON the timecode stands directly after the time, not at the end as in the CSV line, so
    // the two are looked for as one piece.
    const ReportFormatter jsonl = ReportFormatterOf(ParseCheckOptions({"clip.mov", "--format", "jsonl"}), ntsc, MovInfo("01:00:00;00"));
    EXPECT_NE(jsonl.Frame(1800, counts).find("\"time\":60.060000,\"timecode\":\"01:01:00;02\","), std::string::npos);
    // A non-drop start at 29.97 counts 30 a second.
    EXPECT_NE(ReportFormatterOf(csvOptions, ntsc, MovInfo("01:00:00:00")).Frame(1800, counts).find(",01:01:00:00,\n"),
              std::string::npos);

    // What the decoder reported of the frame, by name, and the frames lost before it.
    FrameNotes damaged;
    // The flags are combined as bits, so the order written here is lost: the report names them in
    // its own order, concealed before decoder-error.
    damaged.damage = DamageDecoderError | DamageConcealed | DamageFramesLost;
    damaged.lostBefore = 2;
    const std::string damagedLine = csv.Frame(3, counts, damaged);
    // The names are joined with a plus sign, so the last comma of the line is the one in front of
    // the whole decode_errors field. The number of lost frames is not in this column; the JSON
    // line below carries it as frames_lost_before.
    EXPECT_EQ(damagedLine.substr(damagedLine.rfind(',')), ",concealed+decoder-error+frames-lost\n");
    const std::string json = jsonl.Frame(3, counts, damaged);
    EXPECT_NE(json.find(",\"decode_errors\":[\"concealed\",\"decoder-error\",\"frames-lost\"],\"frames_lost_before\":2}"),
              std::string::npos)
        << json;
}

// A decoded frame's time is its presentation time, and its timecode the nominal frame
// nearest that time: at a variable rate they part from frame x period.
TEST(ReportFormatter, TimesFramesByTheirPresentationTime) {
    const Y4mFormat rate30 = ParseY4mHeader("YUV4MPEG2 W4 H2 F30:1");
    const ReportFormatter csv = ReportFormatterOf(ParseCheckOptions({"clip.mkv"}), rate30, MovInfo(""));
    FrameCounts counts;
    counts.pixels = 8;
    struct Case {
        std::int64_t frame, time, num, den;
        const char* text;
        const char* timecode;
    };
    // Time is a count of ticks, each num/den seconds long, and the label is that time in seconds x
    // 30, rounded. For 1502 ticks of 1/90000 s this is 0.016689 s, or 0.5007 frames, which becomes
    // frame 1 although the frame's index is 4.
    const Case cases[] = {
        {29, 1567, 1, 1000, "29,1.567000,", ",00:00:01:17,"},  // 47.01 frames in: a variable rate
        {29, 967, 1, 1000, "29,0.967000,", ",00:00:00:29,"},   // 29.01: where a constant rate puts it
        {1, 512, 1, 15360, "1,0.033333,", ",00:00:00:01,"},    // MP4's 1/15360
        {4, 1502, 1, 90000, "4,0.016689,", ",00:00:00:01,"},   // half a frame and more rounds up
        {0, -3, 1, 1000, "0,-0.003000,", ",00:00:00:00,"},     // before the start: the first label
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrameNotes notes;
        // With this set, the time column comes from the ticks and not from the index: frame 29 at
        // 1567 ms prints 1.567000, where 29 / 30 would give 0.966667.
        notes.timed = true;
        notes.time = c.time;
        notes.timeBase = Rational{c.num, c.den};
        const std::string line = csv.Frame(c.frame, counts, notes);
        // The expected text ends in a comma, so the prefix match also fixes the number of
        // decimals.
        EXPECT_EQ(line.substr(0, std::string(c.text).size()), c.text);
        EXPECT_NE(line.find(c.timecode), std::string::npos) << line;
    }
}

// The verdict, in one place: complete, no frame over the share, no decode error unless allowed.
TEST(RunPasses, FailsOnDecodeErrorsUnlessAllowed) {
    struct Case {
        bool complete;
        std::int64_t failing, damaged, lost;
        bool allowed, passes;
    };
    // Permission covers damaged and lost frames only: 3 damaged and 2 lost pass with it, but an
    // incomplete run or 2 frames over the share still fail.
    const Case cases[] = {
        {true, 0, 0, 0, false, true},  {true, 1, 0, 0, false, false}, {false, 0, 0, 0, false, false},
        {true, 0, 1, 0, false, false}, {true, 0, 0, 1, false, false}, {true, 0, 3, 2, true, true},
        {false, 0, 3, 0, true, false}, {true, 2, 3, 0, true, false},
    };
    for (const Case& c : cases) {
        RunSummary s;
        s.complete = c.complete;
        s.framesFailing = c.failing;
        s.framesDamaged = c.damaged;
        s.framesLost = c.lost;
        s.damageAllowed = c.allowed;
        // The inputs are printed side by side to identify the case: 11000 is a complete run with
        // one failing frame, nothing damaged or lost, and no permission.
        EXPECT_EQ(RunPasses(s), c.passes) << c.complete << c.failing << c.damaged << c.lost << c.allowed;
    }
}

TEST(ReportFormatter, RefusesAStartTimecodeThatDoesNotSuitTheRate) {
    const CheckOptions options = ParseCheckOptions({"clip.mov"});
    // Three separate faults at 25 frames a second: the drop-frame semicolon, an hour of one digit,
    // and frame number 25 where the labels of a second end at 24.
    for (const char* start : {"01:00:00;00", "1:00:00:00", "00:00:00:25"}) {
        SCOPED_TRACE(start);
        EXPECT_THROW(ReportFormatterOf(options, ParseY4mHeader("YUV4MPEG2 W4 H2 F25:1"), MovInfo(start)), InputError);
    }
}

// The summary says what was checked, with what, by which tool and for how long; the JSON
// summary keeps its older fields as they were.
TEST(ReportFormatter, SummaryDescribesTheInputTheSettingsAndTheTool) {
    // 5% of the 4096 steps between black and white is 204.8, reported as tolerance 205. Regions
    // are x, y, width, height. The two exclusions and the unsorted frame list must come back in
    // the order given here.
    const CheckOptions options = ParseCheckOptions(
        {"clip.mov", "--tolerance", "5%", "--channels", "r,b", "--bounds", "lower", "--max-share", "0.5", "--region",
         "0,0,1920,800", "--exclude", "10,10,100,50", "--exclude", "0,700,1920,100", "--check-frames", "100-,5,7-9"});
    const ReportFormatter f = ReportFormatterOf(options, ParseY4mHeader("YUV4MPEG2 W1920 H1080 F24000:1001 C422p10"),
                            MovInfo("01:00:00:00"));
    RunSummary summary;
    summary.frames = 120;
    // The input's frame count in both texts is framesRead, 240. The 120 in frames is a different
    // count and does not appear in the part of the JSON compared below.
    summary.framesRead = 240;
    summary.elapsedSeconds = 2.25;
    // The expected piece runs up to the closing brace and line end, so it fixes the names, order
    // and number format of everything from the tolerance on. Tolerance, channels, bounds and share
    // appear twice, at the top level and again inside settings. The counts of failing and damaged
    // frames are left at their defaults, which gives pass true.
    EXPECT_NE(f.SummaryJson(summary).find(
                  ",\"tolerance\":205,\"channels\":\"r,b\",\"bounds\":\"lower\",\"max_share_percent\":0.500000,"
                  "\"matrix\":\"filter\",\"matrix_description\":\"filter (BT.601 weights 1.402, 0.344, 0.714, 1.772)\","
                  "\"matrix_source\":\"default\",\"range\":\"limited\",\"range_source\":\"default\",\"range_mismatch\":null,"
                  "\"settings\":{\"tolerance\":205,\"channels\":\"r,b\",\"bounds\":\"lower\",\"max_share_percent\":0.500000,"
                  "\"region\":{\"x\":0,\"y\":0,\"width\":1920,\"height\":800},"
                  "\"exclude\":[{\"x\":10,\"y\":10,\"width\":100,\"height\":50},{\"x\":0,\"y\":700,\"width\":1920,"
                  "\"height\":100}],\"check_frames\":\"100-,5,7-9\"},"
                  "\"input\":{\"name\":\"clip.mov\",\"container\":\"mov,mp4,m4a,3gp,3g2,mj2\",\"codec\":\"prores\","
                  "\"width\":1920,\"height\":1080,\"chroma\":\"4:2:2\",\"alpha\":false,\"bit_depth\":10,"
                  "\"range\":\"limited\",\"range_from\":\"tag\",\"frame_rate\":\"24000/1001\",\"frames_per_second\":23.976024,"
                  "\"frames\":240,\"start_timecode\":\"01:00:00:00\",\"length_stated\":null,\"expected_frames\":null,"
                  "\"stated_duration_seconds\":null,\"times\":\"frame rate\",\"constant_rate\":true},"
                  "\"tool\":{\"name\":\"tambril-check\",\"version\":\"" TAMBRIL_VERSION "\"},"
                  "\"elapsed_seconds\":2.250,\"decode_errors\":{\"frames\":0,\"frames_lost\":0,\"runs\":[],"
                  "\"messages\":[],\"allowed\":false},\"pass\":true,\"complete\":true}\n"),
              std::string::npos)
        << f.SummaryJson(summary);
    // The text for people is rounded more than the JSON: 23.976 for 23.976024 frames a second, and
    // 2.25 s for 2.250.
    EXPECT_EQ(f.CheckedText(summary),
              "clip.mov (prores in mov,mp4,m4a,3gp,3g2,mj2): 1920x1080 4:2:2 10-bit, limited range (tagged), "
              "23.976 frames a second, 240 frames from 01:00:00:00; tolerance 205, channels r,b, bounds lower, allowed share "
              "0.500000%, region 0,0,1920,800, excluding 10,10,100,50, excluding 0,700,1920,100, frames 100-,5,7-9; "
              "tambril-check " TAMBRIL_VERSION ", 2.25 s\n");
}

// A Y4M stream on standard input with nothing known of its rate: no timecode, the range as
// its tag says, and the alpha plane named.
TEST(ReportFormatter, SummaryOfAStreamWithoutRate) {
    // F0:0 is how Y4M states an unknown rate. The stream is a header without frames, which is
    // enough for the format and the source info; the count of 3 in the summary is set by hand
    // below.
    const std::string stream = "YUV4MPEG2 W5 H3 F0:0 C444alpha XCOLORRANGE=FULL\n";
    MemorySource bytes(stream.data(), stream.size());
    const Y4mFrameSource source(bytes);
    const ReportFormatter f = ReportFormatterOf(ParseCheckOptions({"-"}), source.Format(), source.Info());
    RunSummary summary;
    summary.framesRead = 3;
    // Unlimited settings appear as null for the region and the frame list but as an empty array
    // for exclusions. Values that depend on the rate are null too, not zero.
    EXPECT_NE(f.SummaryJson(summary).find(
                  "\"settings\":{\"tolerance\":16,\"channels\":\"r,g,b\",\"bounds\":\"both\",\"max_share_percent\":"
                  "0.000000,\"region\":null,\"exclude\":[],\"check_frames\":null},\"input\":{\"name\":\"standard input\","
                  "\"container\":\"yuv4mpegpipe\",\"codec\":\"rawvideo\",\"width\":5,\"height\":3,\"chroma\":\"4:4:4\","
                  "\"alpha\":true,\"bit_depth\":8,\"range\":\"full\",\"range_from\":\"tag\",\"frame_rate\":null,"
                  "\"frames_per_second\":null,\"frames\":3,\"start_timecode\":null,\"length_stated\":null,"
                  "\"expected_frames\":null,\"stated_duration_seconds\":null,\"times\":\"frame rate\","
                  "\"constant_rate\":true},"),
              std::string::npos)
        << f.SummaryJson(summary);
    EXPECT_EQ(f.CheckedText(summary),
              "standard input (rawvideo in yuv4mpegpipe): 5x3 4:4:4 with alpha 8-bit, full range (tagged), frame rate "
              "unknown, 3 frames; tolerance 16, channels r,g,b, bounds both, allowed share 0.000000%; tambril-check " TAMBRIL_VERSION
              ", 0.00 s\n");
    FrameCounts counts;
    // The counts are left at their defaults, so the pixel column is 0, and the time before it
    // stays empty because no period is known.
    const std::string line = ReportFormatterOf(ParseCheckOptions({"-"}), source.Format(), source.Info()).Frame(2, counts);
    EXPECT_EQ(line.substr(0, 4), "2,,0");  // no time
    // Five commas and the line end: the columns from box_y to decode_errors are all empty.
    EXPECT_EQ(line.substr(line.size() - 6), ",,,,,\n");  // no box, no timecode
}

TEST(ReportFormatter, NamesEveryChromaLayoutAndAssumedRange) {
    // Headers without a C tag must come out as 4:2:0 8-bit, and those without an F tag as an
    // unknown rate. At 30000:1001 with no start timecode in the header, labels begin at
    // 00:00:00;00, in drop-frame form.
    const struct {
        const char* header;
        const char* text;  // a part of the line for people
    } cases[] = {
        {"YUV4MPEG2 W4 H2 F25:1", "4x2 4:2:0 8-bit, limited range (assumed), 25 frames a second"},
        {"YUV4MPEG2 W4 H2 F50:1 C420p12", "4:2:0 12-bit, limited range (assumed), 50 frames a second"},
        {"YUV4MPEG2 W4 H2 F30000:1001 C422", "4:2:2 8-bit, limited range (assumed), 29.97 frames a second, 0 frames from 00:00:00;00"},
        {"YUV4MPEG2 W4 H2 C444p16", "4:4:4 16-bit"},
        {"YUV4MPEG2 W4 H2 C411", "4:1:1 8-bit"},
        {"YUV4MPEG2 W4 H2 Cmono10 XCOLORRANGE=LIMITED", "mono 10-bit, limited range (tagged), frame rate unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string stream = std::string(c.header) + "\n";
        MemorySource bytes(stream.data(), stream.size());
        const Y4mFrameSource source(bytes);
        // An empty summary is enough, since the layout, range and rate come from the header; it is
        // also why the 29.97 case expects 0 frames.
        const std::string text = ReportFormatterOf(ParseCheckOptions({"-"}), source.Format(), source.Info())
                                     .CheckedText(RunSummary{});
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST(FrameList, WritesWhatItReads) {
    // The lists cover an open end, ranges out of order and a repeated frame: none of them may be
    // sorted, merged or reduced on the way through.
    for (const char* list : {"0", "0,10,20-30,100-", "7-9,3", "5,5"}) {
        EXPECT_EQ(FrameListText(ParseFrameList(list)), list);
    }
    // Checked apart because this text does not come back unchanged: a range of one frame is
    // written as the single number.
    EXPECT_EQ(FrameListText(ParseFrameList("4-4")), "4");
}

}  // namespace
