// The report page, made section by section in the order the page shows them.
#include "tools/tambril_check/report/html_report.h"

#include <algorithm>
#include <cstdio>

#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/report/timeline_svg.h"

namespace {

const char* const Style = R"css(
body { font: 15px/1.45 system-ui, sans-serif; color: #1d1d1d; margin: 24px auto; max-width: 1040px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 1px solid #ddd; padding-bottom: 4px; }
.verdict { display: inline-block; font-weight: 700; font-size: 20px; padding: 4px 14px; border-radius: 6px; color: #fff; margin-right: 10px; }
.verdict.pass { background: #145a32; } .verdict.fail { background: #8e1b10; } .verdict.incomplete { background: #b9580f; }
.lead { font-size: 17px; margin: 10px 0; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { text-align: left; padding: 3px 12px 3px 0; vertical-align: top; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
.settings td:first-child, .summary td:first-child { color: #555; }
.runs tr:nth-child(even) { background: #f6f6f6; }
figure { margin: 0; }
.worst { display: grid; grid-template-columns: 1fr; gap: 18px; }
.pair { display: flex; gap: 8px; flex-wrap: wrap; }
.pair img { width: 480px; max-width: 100%; height: auto; image-rendering: pixelated; border: 1px solid #ccc; }
figcaption { font-size: 14px; margin-top: 4px; }
.legend span.sw { display: inline-block; width: 14px; height: 14px; vertical-align: -2px; margin: 0 3px 0 8px; border: 1px solid #888; }
.note { color: #555; font-size: 14px; }
svg { max-width: 100%; height: auto; }
)css";

std::string Number(std::int64_t n) { return std::to_string(n); }

std::string RateText(const Rational& r) {
    if (r.den == 0) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f frames/s (%lld/%lld)", static_cast<double>(r.num) / static_cast<double>(r.den),
                  static_cast<long long>(r.num), static_cast<long long>(r.den));
    return text;
}

std::string Row(const std::string& name, const std::string& value, const std::string& id = "") {
    return "<tr><td>" + name + "</td><td" + (id.empty() ? "" : " id=\"" + id + "\"") + ">" + value + "</td></tr>\n";
}

// Where most of a frame's pixels out of range went: "B below, 32.136000%".
std::string MostText(const FrameCounts& c) {
    const ChannelSideCount most = MostOutOfRange(c);
    return most.pixels == 0 ? "" : most.where + ", " + Percent(SharePercent(most.pixels, c.pixels)) + "% of the pixels";
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int k = 3; k >= 0; --k) out += Digits[v >> (6 * k) & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 2 == bytes.size();
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                (two ? static_cast<std::uint8_t>(bytes[i + 1]) << 8 : 0);
        out += Digits[v >> 18 & 63];
        out += Digits[v >> 12 & 63];
        out += two ? Digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

const char* const HtmlPageMarker = "<meta name=\"generator\" content=\"tambril-check\">";

namespace {

// Up to the body: the title names the input and the verdict; the style is the page's own.
std::string Head(const HtmlReportInput& in) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + std::string(HtmlPageMarker) +
           "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           HtmlEscape(in.inputName) + ": " + VerdictWord(VerdictOf(*in.summary)) +
           " — tambril-check</title>\n<style>" + Style + "</style>\n</head>\n<body>\n";
}

// The verdict, in one sentence, with the decode errors and an early end after it.
std::string VerdictHeader(const HtmlReportInput& in) {
    const RunSummary& s = *in.summary;
    const std::string word = VerdictWord(VerdictOf(s));
    std::string verdict = word;  // the class: "pass", "fail", "incomplete"
    for (char& c : verdict) c = static_cast<char>(c - 'A' + 'a');
    std::string h = "<header>\n<h1><span class=\"verdict " + verdict + "\" id=\"verdict\">" +
                    word + "</span>" + HtmlEscape(in.inputName) + "</h1>\n";
    h += "<p class=\"lead\"><span id=\"frames-failing\">" + Number(s.framesFailing) + "</span> of <span id=\"frames\">" +
         Number(s.frames) + "</span> frames checked have more than <span id=\"max-share\">" +
         MicroPercent(in.settings->maxShareMicroPercent) + "</span>% of their pixels out of the RGB range";
    h += s.worstFrame >= 0 ? "; the worst, frame <span id=\"worst-frame\">" + Number(s.worstFrame) + "</span>, has <span id=\"worst-share\">" +
                                 Percent(SharePercent(s.worst)) + "</span>%.</p>\n"
                           : "; no pixel is out of range.</p>\n";
    if (HasDecodeErrors(s)) {
        h += "<p class=\"lead\" id=\"decode-errors\"><strong>Decode errors:</strong> the decoder reported damage in " +
             Number(s.framesDamaged) + (s.framesDamaged == 1 ? " frame" : " frames") +
             (s.framesLost > 0 ? " and could not make " + Number(s.framesLost) + (s.framesLost == 1 ? " frame" : " frames")
                               : std::string()) +
             (s.damageAllowed ? "; allowed by --allow-decode-errors, they do not fail the run.</p>\n"
                              : "; damaged pictures are not the video, so the run fails.</p>\n");
    }
    if (!s.complete) {
        h += "<p class=\"lead\"><strong>The input failed after frame " + Number(s.frames - 1) + ":</strong> " +
             HtmlEscape(s.error) + "</p>\n";
    }
    return h + "</header>\n";
}

// How many frames were read, against the length the file states and how they were timed.
std::string FramesReadText(const HtmlReportInput& in) {
    std::string read = Number(in.framesRead);
    if (in.source != nullptr && in.source->length == StatedLength::FrameCount) {
        read += " of the " + Number(in.source->frameCount) + " the file states";
    } else if (in.source != nullptr && in.source->length == StatedLength::Duration) {
        read += "; the file states " + Fixed(in.source->statedSeconds, 3) + " s";
    } else if (in.source != nullptr && in.source->timestamps) {
        read += "; the file states no length";
    }
    if (in.summary->timed) read += in.summary->constantRate ? "; at a constant rate" : "; at a variable rate (times from the file)";
    return read;
}

// What was checked and how: the input, its pictures, the test and the allowed share.
std::string SettingsSection(const HtmlReportInput& in) {
    const Y4mFormat& f = *in.format;
    const CheckSettings& o = *in.settings;
    std::string h = "<h2>What was checked</h2>\n<table class=\"settings\">\n";
    std::string size = Number(f.width) + "x" + Number(f.height) + ", " + ChromaLayoutName(f) + ", " + Number(f.bitDepth) + "-bit, " +
                       (f.fullRange ? "full" : "limited") + " range";
    h += Row("input", HtmlEscape(in.inputName));
    if (in.source != nullptr && !in.source->container.empty()) {
        h += Row("format", HtmlEscape(in.source->container + ", " + in.source->codec));
    }
    h += Row("picture", size);
    h += Row("frame rate", RateText(f.frameRate));
    h += Row("frames read", FramesReadText(in));
    std::string test = "tolerance " + Number(o.clip.Tolerance) + " (of 4096), channels " + ChannelsText(o.clip) +
                       ", bounds " + BoundsText(o.clip);
    h += Row("test", test);
    if (in.colour != nullptr) h += Row("colour", HtmlEscape(ColourText(*in.colour)));
    h += Row("allowed share", MicroPercent(o.maxShareMicroPercent) + "% of a frame's pixels");
    if (o.area.hasRegion) h += Row("region", RectText(o.area.region));
    for (const PixelRect& r : o.area.exclude) h += Row("excluded", RectText(r));
    if (!o.checkFrames.empty()) h += Row("frames checked", FrameListText(o.checkFrames));
    h += Row("tool", "tambril-check " + HtmlEscape(in.toolVersion));
    return h + "</table>\n";
}

// The run's figures: frames out of range and over the share, pixels, each channel's reach.
std::string SummarySection(const RunSummary& s) {
    std::string h = "<h2>Summary</h2>\n<table class=\"summary\">\n";
    h += Row("frames with pixels out of range", Number(s.framesWithClipping), "frames-with-clipping");
    h += Row("frames over the allowed share", Number(s.framesFailing));
    h += Row("pixels out of range, over the run", Number(static_cast<std::int64_t>(s.outOfRange)) + " of " +
                                                      Number(static_cast<std::int64_t>(s.pixels)) + " (" +
                                                      Percent(SharePercent(s.outOfRange, s.pixels)) + "%)",
             "out-of-range");
    static const char* const Names[3] = {"R", "G", "B"};
    for (int c = 0; c < ChannelCount; ++c) {
        if (s.frames == 0) break;
        h += Row(std::string(Names[c]) + " reaches",
                 ChannelText(s.least[c]) + " .. " + ChannelText(s.most[c]) + " (" + ChannelPercent(s.least[c]) + "% .. " +
                     ChannelPercent(s.most[c]) + "% of the range)",
                 std::string("range-") + Names[c]);
    }
    return h + "</table>\n";
}

// The timeline plot, drawn inline.
std::string TimelineSection(const HtmlReportInput& in) {
    const RunSummary& s = *in.summary;
    return "<h2>Share of pixels out of range, frame by frame</h2>\n<figure id=\"timeline\">\n" +
           TimelineSvg(*in.timeline, in.framesRead, static_cast<double>(in.settings->maxShareMicroPercent) / 1e6, false,
                       s.complete ? std::string() : s.error) +
           "</figure>\n";
}

std::string DamagedRunsTable(const std::vector<FrameRange>& runs) {
    std::string h = "<table class=\"runs\" id=\"damaged-runs\">\n<tr><th class=\"n\">first</th><th class=\"n\">last</th>"
                    "<th class=\"n\">frames</th></tr>\n";
    const std::size_t listed = std::min(runs.size(), HtmlRunsListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const FrameRange& r = runs[i];
        h += "<tr><td class=\"n\">" + Number(r.first) + "</td><td class=\"n\">" + Number(r.last) +
             "</td><td class=\"n\">" + Number(r.last - r.first + 1) + "</td></tr>\n";
    }
    return h + "</table>\n";
}

std::string MessagesTable(const std::vector<FrameSource::Message>& messages) {
    std::string h = "<p>What the decoder and the file's reader said:</p>\n<table class=\"runs\" id=\"messages\">\n"
                    "<tr><th>from</th><th>message</th><th class=\"n\">times</th><th class=\"n\">first frame</th></tr>\n";
    for (const FrameSource::Message& m : messages) {
        h += "<tr><td>" + HtmlEscape(m.from) + "</td><td>" + HtmlEscape(m.text) + "</td><td class=\"n\">" +
             Number(m.count) + "</td><td class=\"n\">" + (m.firstFrame >= 0 ? Number(m.firstFrame) : "") +
             "</td></tr>\n";
    }
    return h + "</table>\n";
}

// The runs of damaged frames and what the decoder said; nothing when it said nothing.
std::string DecodeErrorsSection(const RunSummary& s) {
    if (!HasDecodeErrors(s) && s.messages.empty()) return "";
    std::string h = "<h2>Decode errors</h2>\n";
    if (!s.damagedRuns.empty()) h += DamagedRunsTable(s.damagedRuns);
    if (!s.messages.empty()) h += MessagesTable(s.messages);
    return h;
}

// The first HtmlRunsListed runs, and how many more there are.
std::string FailingRunsSection(const RunSummary& s) {
    std::string h = "<h2>Runs of failing frames</h2>\n";
    if (s.failingRuns.empty()) return h + "<p>None: every frame checked is within the allowed share.</p>\n";
    h += "<table class=\"runs\">\n<tr><th class=\"n\">first</th><th class=\"n\">last</th><th class=\"n\">frames</th>"
         "<th class=\"n\">worst frame</th><th class=\"n\">its share out of range</th></tr>\n";
    const std::size_t listed = std::min(s.failingRuns.size(), HtmlRunsListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const FailingRun& r = s.failingRuns[i];
        h += "<tr><td class=\"n\">" + Number(r.first) + "</td><td class=\"n\">" + Number(r.last) + "</td><td class=\"n\">" +
             Number(r.last - r.first + 1) + "</td><td class=\"n\">" + Number(r.worstFrame) + "</td><td class=\"n\">" +
             Percent(SharePercent(r.worstOutOfRange, r.pixels)) + "%</td></tr>\n";
    }
    h += "</table>\n";
    if (s.failingRuns.size() > listed) {
        h += "<p class=\"note\" id=\"runs-more\">and " + Number(static_cast<std::int64_t>(s.failingRuns.size() - listed)) +
             " more runs: the JSON summary (--summary) lists all of them.</p>\n";
    }
    return h;
}

// What the two pictures of a worst frame show, with swatches of the overlay's colours.
const char* const PicturesLegend =
    "<p class=\"legend\">Left, the clip view: pixels out of range in their own colour, the rest black. Right, the "
    "overlay: the frame dimmed; a channel out of range lights its primary, solid above the range"
    "<span class=\"sw\" style=\"background:#f00\"></span>R<span class=\"sw\" style=\"background:#0f0\"></span>G"
    "<span class=\"sw\" style=\"background:#00f\"></span>B, striped below it"
    "<span class=\"sw\" style=\"background:repeating-linear-gradient(45deg,#f00 0 3px,#000 3px 6px)\"></span>R"
    "<span class=\"sw\" style=\"background:repeating-linear-gradient(45deg,#0f0 0 3px,#000 3px 6px)\"></span>G"
    "<span class=\"sw\" style=\"background:repeating-linear-gradient(45deg,#00f 0 3px,#000 3px 6px)\"></span>B; "
    "where several channels leave, their colours mix (yellow R+G, magenta R+B, cyan G+B, white all three).</p>\n";

// One worst frame: its clip view and overlay side by side, and a caption with its time and share.
std::string PictureFigure(const HtmlPicture& p, const Rational& frameRate, const TimecodeClock& clock) {
    const std::string time = FrameTime(frameRate, p.number, p.notes);
    const std::string timecode = FrameTimecode(clock, TimecodeFrame(frameRate, p.number, p.notes));
    const std::string size = " width=\"" + Number(p.width) + "\" height=\"" + Number(p.height) + "\"";
    std::string h = "<figure class=\"frame\" data-frame=\"" + Number(p.number) + "\">\n<div class=\"pair\">";
    h += "<img class=\"clip\" alt=\"clip view of frame " + Number(p.number) + "\"" + size +
         " src=\"data:image/png;base64," + Base64(p.clipPng) + "\">";
    h += "<img class=\"overlay\" alt=\"overlay of frame " + Number(p.number) + "\"" + size +
         " src=\"data:image/png;base64," + Base64(p.overlayPng) + "\">";
    h += "</div>\n<figcaption>frame <b>" + Number(p.number) + "</b>" +
         (timecode.empty() ? "" : ", <span class=\"timecode\">" + timecode + "</span>") +
         (time.empty() ? "" : " (" + time + " s)") +
         ": <span class=\"share\">" + Percent(SharePercent(p.counts)) + "</span>% out of range";
    const std::string most = MostText(p.counts);
    if (!most.empty()) h += "; most: " + most;
    return h + "</figcaption>\n</figure>\n";
}

std::string WorstFramesSection(const HtmlReportInput& in) {
    std::string h = "<h2>The worst frames</h2>\n";
    if (in.pictures == nullptr || in.pictures->empty()) return h + "<p>No frame has a pixel out of range.</p>\n";
    h += PicturesLegend;
    h += "<div class=\"worst\">\n";
    const Rational& rate = in.format->frameRate;
    const TimecodeClock clock = MakeTimecodeClock(rate, in.source != nullptr ? in.source->startTimecode : "");
    for (const HtmlPicture& p : *in.pictures) h += PictureFigure(p, rate, clock);
    return h + "</div>\n";
}

std::string Footer(const HtmlReportInput& in) {
    return "<p class=\"note\">Written by tambril-check " + HtmlEscape(in.toolVersion) +
           ". The per-frame figures are in its CSV or JSON Lines report.</p>\n</body>\n</html>\n";
}

}  // namespace

std::string HtmlReport(const HtmlReportInput& in) {
    return Head(in) + VerdictHeader(in) + SettingsSection(in) + SummarySection(*in.summary) + TimelineSection(in) +
           DecodeErrorsSection(*in.summary) + FailingRunsSection(*in.summary) + WorstFramesSection(in) + Footer(in);
}
