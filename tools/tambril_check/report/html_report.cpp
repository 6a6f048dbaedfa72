// The report page, made section by section in the order the page shows them.
#include "tools/tambril_check/report/html_report.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "tools/tambril_check/check/timecode.h"
#include "tools/tambril_check/report/messages.h"
#include "tools/tambril_check/report/timeline_svg.h"

namespace {

// Builds the whole report page as one string: each section function returns its own piece of HTML,
// and HtmlReport joins the pieces in page order. Head opens the html and body elements and Footer
// closes them, so those two must stay at the ends. The sections keep no state between them; they
// read one HtmlReportInput, take their wording from Say in the page's language, and put pictures
// in through Base64. The format, settings, summary and timeline pointers are followed without a
// check and must be set, while source, colour and pictures may be null.
const char* const Style = R"css(
body { font: 15px/1.45 system-ui, sans-serif; color: #1d1d1d; margin: 24px auto; max-width: 1040px; padding: 0 16px; }
body:lang(ja) { font-family: "Yu Gothic UI", "Yu Gothic", YuGothic, Meiryo, "Hiragino Sans", "Noto Sans CJK JP", "Noto Sans JP", sans-serif; }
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

// Plain digits with no grouping, so a figure looks the same in every page language. It takes a
// signed value, which is why unsigned totals are cast where they are passed in.
std::string Number(std::int64_t n) { return std::to_string(n); }

// Both texts go in as they are, so a caller with text from outside must pass it through HtmlEscape
// first. The id lands on the value cell, not on the row, so looking it up gives the value alone;
// an empty id writes no attribute.
std::string Row(const std::string& name, const std::string& value, const std::string& id = "") {
    return "<tr><td>" + name + "</td><td" + (id.empty() ? "" : " id=\"" + id + "\"") + ">" + value + "</td></tr>\n";
}

}  // namespace

// Reads the input once and writes to a separate string, so the ampersand of a replacement is never
// escaped again: a<b&c becomes a&lt;b&amp;c. Bytes outside the five cases are copied unchanged,
// which keeps UTF-8 sequences whole.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Escaping both kinds of quote is what lets the result stand inside an attribute value,
        // whichever quote encloses it.
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit digits, highest
// first. Empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    // The integer division has to come before the multiplication.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes go through uint8_t because char may be signed: a byte of 0x80 or more would
        // otherwise extend its sign over the bits of its neighbours.
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        // The shift binds tighter than the mask, so this takes 6 bits from positions 18, 12, 6 and
        // 0 in turn. "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        for (int k = 3; k >= 0; --k) out += Digits[v >> (6 * k) & 63];
    }
    // One or two bytes are left over here; a length that is a multiple of three skips this and
    // gets no padding.
    if (i < bytes.size()) {
        const bool two = i + 2 == bytes.size();
        // The missing bytes count as zero bits, which fill up the last digit that carries data.
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                (two ? static_cast<std::uint8_t>(bytes[i + 1]) << 8 : 0);
        out += Digits[v >> 18 & 63];
        out += Digits[v >> 12 & 63];
        // Two leftover bytes make three digits and one "=", a single byte two digits and two: "Ma"
        // gives "TWE=" and "M" gives "TQ==".
        out += two ? Digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// A const pointer at namespace scope is private to its source file by default; the extern
// declaration in the header gives it external linkage, so it must stay outside the unnamed
// namespaces.
const char* const HtmlPageMarker = "<meta name=\"generator\" content=\"tambril-check\">";

namespace {

// Up to the body: the title names the input and the verdict; the style is the page's own.
std::string Head(const HtmlReportInput& in) {
    // The leading std::string is needed because two string literals cannot be added. The lang
    // attribute also selects the Japanese font list through the body:lang(ja) rule in Style.
    return std::string("<!DOCTYPE html>\n<html lang=\"") + (in.language == Language::Ja ? "ja" : "en") +
           "\">\n<head>\n<meta charset=\"utf-8\">\n" + HtmlPageMarker +
           "\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           HtmlEscape(in.inputName) + ": " + VerdictWords(in.language, VerdictOf(*in.summary)) +
           " — tambril-check</title>\n<style>" + Style + "</style>\n</head>\n<body>\n";
}

// The verdict, in one sentence, with the decode errors and an early end after it.
std::string VerdictHeader(const HtmlReportInput& in) {
    const Language l = in.language;
    const RunSummary& s = *in.summary;
    std::string verdict = VerdictWord(VerdictOf(s));  // the class: "pass", "fail", "incomplete"
    // Adds the fixed distance between the cases, so the word must consist of the letters A to Z
    // only; a space or a lower-case letter would turn into another character. The result has to
    // match the .verdict.pass, .verdict.fail and .verdict.incomplete rules in Style, while the
    // words the reader sees come from VerdictWords.
    for (char& c : verdict) c = static_cast<char>(c - 'A' + 'a');
    std::string h = "<header>\n<h1><span class=\"verdict " + verdict + "\" id=\"verdict\">" +
                    VerdictWords(l, VerdictOf(s)) + "</span>" + HtmlEscape(in.inputName) + "</h1>\n";
    // The second sentence depends on worstFrame, which stays -1 until some frame has a pixel out
    // of range; only from 0 up does s.worst hold counts worth showing.
    h += "<p class=\"lead\">" +
         Say(l, Message::LeadFailing,
             {Number(s.framesFailing), Number(s.frames), MicroPercent(in.settings->maxShareMicroPercent)}) +
         (s.worstFrame >= 0 ? Say(l, Message::LeadWorst, {Number(s.worstFrame), Percent(SharePercent(s.worst))})
                            : Say(l, Message::LeadClean)) +
         "</p>\n";
    // Allowed decode errors are still shown; damageAllowed only changes the closing sentence.
    if (HasDecodeErrors(s)) {
        h += "<p class=\"lead\" id=\"decode-errors\">" +
             (s.framesLost > 0
                  ? Say(l, Message::DamageAndLost, {FramesWords(l, s.framesDamaged), FramesWords(l, s.framesLost)})
                  : Say(l, Message::DamageReported, {FramesWords(l, s.framesDamaged)})) +
             Say(l, s.damageAllowed ? Message::DamageAllowedPage : Message::DamageFailsPage) + "</p>\n";
    }
    if (!s.complete) {
        h += "<p class=\"lead\">" + Say(l, Message::InputFailed, {Number(s.frames - 1)}) + HtmlEscape(s.error) + "</p>\n";
    }
    return h + "</header>\n";
}

std::string RateText(Language l, const Rational& r) {
    // A zero denominator stands for an unknown rate and must be caught before the division.
    if (r.den == 0) return Say(l, Message::RateUnknownPage);
    // The casts keep the fraction, which integer division would drop: 30000/1001 shows as 29.970,
    // next to the exact pair.
    return Say(l, Message::RateText, {Fixed(static_cast<double>(r.num) / static_cast<double>(r.den), 3),
                                      Number(r.num), Number(r.den)});
}

// How many frames were read, against the length the file states and how they were timed.
std::string FramesReadText(const HtmlReportInput& in) {
    const Language l = in.language;
    std::string read = Number(in.framesRead);
    // A stated frame count comes first, then a stated duration; the remark that no length is
    // stated needs a source with timestamps. In the remaining cases, a null source among them, the
    // bare number stands.
    if (in.source != nullptr && in.source->length == StatedLength::FrameCount) {
        read = Say(l, Message::ReadOfStated, {read, Number(in.source->frameCount)});
    } else if (in.source != nullptr && in.source->length == StatedLength::Duration) {
        read = Say(l, Message::ReadStatesSeconds, {read, Fixed(in.source->statedSeconds, 3)});
    } else if (in.source != nullptr && in.source->timestamps) {
        read = Say(l, Message::ReadNoLength, {read});
    }
    // Whether the rate is constant means something only for timed input, since constantRate starts
    // out true and would otherwise claim a result nobody measured.
    if (in.summary->timed) read += Say(l, in.summary->constantRate ? Message::ConstantRate : Message::VariableRatePage);
    return read;
}

// What was checked and how: the input, its pictures, the test and the allowed share.
std::string SettingsSection(const HtmlReportInput& in) {
    const Language l = in.language;
    const Y4mFormat& f = *in.format;
    const CheckSettings& o = *in.settings;
    std::string h = "<h2>" + Say(l, Message::HeadingChecked) + "</h2>\n<table class=\"settings\">\n";
    h += Row(Say(l, Message::LabelInput), HtmlEscape(in.inputName));
    // The container and codec names come from the input, so the joined text is escaped like the
    // input's name.
    if (in.source != nullptr && !in.source->container.empty()) {
        h += Row(Say(l, Message::LabelFormat), HtmlEscape(in.source->container + ", " + in.source->codec));
    }
    h += Row(Say(l, Message::LabelPicture),
             Say(l, Message::PictureText,
                 {Number(f.width), Number(f.height), ChromaWords(l, f), Number(f.bitDepth), RangeWords(l, f.fullRange)}));
    h += Row(Say(l, Message::LabelFrameRate), RateText(l, f.frameRate));
    h += Row(Say(l, Message::LabelFramesRead), FramesReadText(in));
    h += Row(Say(l, Message::LabelTest),
             Say(l, Message::TestText, {Number(o.clip.Tolerance), ChannelsText(o.clip), BoundsWords(l, o.clip)}));
    if (in.colour != nullptr) h += Row(Say(l, Message::LabelColour), HtmlEscape(ColourText(*in.colour, l)));
    h += Row(Say(l, Message::LabelAllowedShare), Say(l, Message::AllowedShareText, {MicroPercent(o.maxShareMicroPercent)}));
    // This row and the two kinds after it appear only where the settings narrow the check, with
    // one row for each excluded rectangle.
    if (o.area.hasRegion) h += Row(Say(l, Message::LabelRegion), RectText(o.area.region));
    for (const PixelRect& r : o.area.exclude) h += Row(Say(l, Message::LabelExcluded), RectText(r));
    if (!o.checkFrames.empty()) h += Row(Say(l, Message::LabelFramesChecked), FrameListText(o.checkFrames));
    h += Row(Say(l, Message::LabelTool), "tambril-check " + HtmlEscape(in.toolVersion));
    return h + "</table>\n";
}

// The run's figures: frames out of range and over the share, pixels, each channel's reach.
std::string SummarySection(const RunSummary& s, Language l) {
    std::string h = "<h2>" + Say(l, Message::HeadingSummary) + "</h2>\n<table class=\"summary\">\n";
    // The ids in this table are fixed strings outside the translated text, so a figure can be
    // found in a page of either language.
    h += Row(Say(l, Message::LabelFramesWithClipping), Number(s.framesWithClipping), "frames-with-clipping");
    h += Row(Say(l, Message::LabelFramesOver), Number(s.framesFailing));
    h += Row(Say(l, Message::LabelPixelsOut),
             Say(l, Message::PixelsOfTotal, {Number(static_cast<std::int64_t>(s.outOfRange)),
                                             Number(static_cast<std::int64_t>(s.pixels)),
                                             Percent(SharePercent(s.outOfRange, s.pixels))}),
             "out-of-range");
    static const char* const Names[3] = {"R", "G", "B"};
    for (int c = 0; c < ChannelCount; ++c) {
        // With no frame checked, least and most still hold their starting values INT32_MAX and
        // INT32_MIN, which would be printed as if they were measured.
        if (s.frames == 0) break;
        h += Row(Say(l, Message::LabelReaches, {Names[c]}),
                 Say(l, Message::ReachText, {ChannelText(s.least[c]), ChannelText(s.most[c]), ChannelPercent(s.least[c]),
                                             ChannelPercent(s.most[c])}),
                 std::string("range-") + Names[c]);
    }
    return h + "</table>\n";
}

// The timeline plot, drawn inline.
std::string TimelineSection(const HtmlReportInput& in) {
    const RunSummary& s = *in.summary;
    // The allowed share is kept in millionths of a percent and goes to the plot in percent:
    // 1500000 becomes 1.5. The error text is passed only for a run that ended early.
    return "<h2>" + Say(in.language, Message::HeadingTimeline) + "</h2>\n<figure id=\"timeline\">\n" +
           TimelineSvg(*in.timeline, in.framesRead, static_cast<double>(in.settings->maxShareMicroPercent) / 1e6, false,
                       s.complete ? std::string() : s.error, in.language) +
           "</figure>\n";
}

// A table's first row: the names of its columns, right-aligned where they head numbers.
std::string HeaderRow(Language l, std::initializer_list<std::pair<Message, bool>> columns) {
    // The flag must agree with the cells of the rows below: true gives the heading the same "n"
    // class that right-aligns number cells.
    std::string h = "<tr>";
    for (const auto& [name, number] : columns) h += (number ? "<th class=\"n\">" : "<th>") + Say(l, name) + "</th>";
    return h + "</tr>\n";
}

std::string DamagedRunsTable(const std::vector<FrameRange>& runs, Language l) {
    std::string h = "<table class=\"runs\" id=\"damaged-runs\">\n" +
                    HeaderRow(l, {{Message::ColumnFirst, true}, {Message::ColumnLast, true}, {Message::ColumnFrames, true}});
    // std::min needs both arguments of one type, which is why HtmlRunsListed is a size_t like
    // size().
    const std::size_t listed = std::min(runs.size(), HtmlRunsListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const FrameRange& r = runs[i];
        // Both ends belong to the run, hence the + 1: frames 10 to 12 are 3 frames.
        h += "<tr><td class=\"n\">" + Number(r.first) + "</td><td class=\"n\">" + Number(r.last) +
             "</td><td class=\"n\">" + Number(r.last - r.first + 1) + "</td></tr>\n";
    }
    return h + "</table>\n";
}

std::string MessagesTable(const std::vector<FrameSource::Message>& messages, Language l) {
    std::string h = "<p>" + Say(l, Message::MessagesIntro) + "</p>\n<table class=\"runs\" id=\"messages\">\n" +
                    HeaderRow(l, {{Message::ColumnFrom, false}, {Message::ColumnMessage, false},
                                  {Message::ColumnTimes, true}, {Message::ColumnFirstFrame, true}});
    for (const FrameSource::Message& m : messages) {
        // The sender and the text are free text from the decoder or container, so both are
        // escaped. A negative firstFrame means the message belongs to no frame, and its cell stays
        // empty.
        h += "<tr><td>" + HtmlEscape(m.from) + "</td><td>" + HtmlEscape(m.text) + "</td><td class=\"n\">" +
             Number(m.count) + "</td><td class=\"n\">" + (m.firstFrame >= 0 ? Number(m.firstFrame) : "") +
             "</td></tr>\n";
    }
    return h + "</table>\n";
}

// The runs of damaged frames and what the decoder said; nothing when it said nothing.
std::string DecodeErrorsSection(const RunSummary& s, Language l) {
    // Either reason is enough for the section: messages appear even when no frame was damaged, and
    // damage appears even when there were no messages. Each table is then left out on its own when
    // it has no rows.
    if (!HasDecodeErrors(s) && s.messages.empty()) return "";
    std::string h = "<h2>" + Say(l, Message::HeadingDecodeErrors) + "</h2>\n";
    if (!s.damagedRuns.empty()) h += DamagedRunsTable(s.damagedRuns, l);
    if (!s.messages.empty()) h += MessagesTable(s.messages, l);
    return h;
}

// The first HtmlRunsListed runs, and how many more there are.
std::string FailingRunsSection(const RunSummary& s, Language l) {
    std::string h = "<h2>" + Say(l, Message::HeadingFailingRuns) + "</h2>\n";
    // Unlike the decode errors, this section keeps its heading when there is nothing to list and
    // says so in a sentence.
    if (s.failingRuns.empty()) return h + "<p>" + Say(l, Message::NoFailingRuns) + "</p>\n";
    h += "<table class=\"runs\">\n" +
         HeaderRow(l, {{Message::ColumnFirst, true}, {Message::ColumnLast, true}, {Message::ColumnFrames, true},
                       {Message::ColumnWorstFrame, true}, {Message::ColumnItsShare, true}});
    const std::size_t listed = std::min(s.failingRuns.size(), HtmlRunsListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const FailingRun& r = s.failingRuns[i];
        // The share is that of the run's worst frame, not of the run as a whole: r.pixels is the
        // pixel count of one frame.
        h += "<tr><td class=\"n\">" + Number(r.first) + "</td><td class=\"n\">" + Number(r.last) + "</td><td class=\"n\">" +
             Number(r.last - r.first + 1) + "</td><td class=\"n\">" + Number(r.worstFrame) + "</td><td class=\"n\">" +
             Percent(SharePercent(r.worstOutOfRange, r.pixels)) + "%</td></tr>\n";
    }
    h += "</table>\n";
    // With 250 runs the table holds 200 and the note says 50 more; with 200 or fewer there is no
    // note.
    if (s.failingRuns.size() > listed) {
        h += "<p class=\"note\" id=\"runs-more\">" +
             Say(l, Message::RunsMore, {Number(static_cast<std::int64_t>(s.failingRuns.size() - listed))}) + "</p>\n";
    }
    return h;
}

// What the two pictures of a worst frame show, with swatches of the overlay's colours: solid
// for a channel above the range, striped for one below it.
std::string PicturesLegend(Language l) {
    std::string solid, striped;
    // Only the first entry spells out std::pair: it fixes the element type of the list, which the
    // bare braces after it cannot do.
    for (const auto& [name, colour] : {std::pair{"R", "#f00"}, {"G", "#0f0"}, {"B", "#00f"}}) {
        solid += std::string("<span class=\"sw\" style=\"background:") + colour + "\"></span>" + name;
        // The gradient repeats every 6 pixels, 3 of the channel's colour and 3 of black.
        striped += std::string("<span class=\"sw\" style=\"background:repeating-linear-gradient(45deg,") + colour +
                   " 0 3px,#000 3px 6px)\"></span>" + name;
    }
    return "<p class=\"legend\">" + Say(l, Message::PicturesLegend, {solid, striped}) + "</p>\n";
}

// Where most of a frame's pixels out of range went: "B below, 32.136000% of the pixels".
std::string MostText(const FrameCounts& c, Language l) {
    const ChannelSideCount most = MostOutOfRange(c);
    // An empty result tells PictureFigure to leave the sentence out. The percentage is of all the
    // frame's pixels, not of those out of range: 500 of 10000 gives 5%, even if 600 are out in
    // total.
    return most.pixels == 0 ? ""
                            : Say(l, Message::MostText, {SideWords(l, most.channel, most.above),
                                                         Percent(SharePercent(most.pixels, c.pixels))});
}

// One worst frame: its clip view and overlay side by side, and a caption with its time and share.
std::string PictureFigure(const HtmlPicture& p, const Rational& frameRate, const TimecodeClock& clock, Language l) {
    const std::string time = FrameTime(frameRate, p.number, p.notes);
    // The label belongs to the frame that TimecodeFrame picks, which can differ from p.number when
    // the frame has a presentation time.
    const std::string timecode = FrameTimecode(clock, TimecodeFrame(frameRate, p.number, p.notes));
    // One size serves both pictures, so clipPng and overlayPng must have the same dimensions.
    // Stating it lets the browser keep room for them before they are decoded.
    const std::string size = " width=\"" + Number(p.width) + "\" height=\"" + Number(p.height) + "\"";
    std::string h = "<figure class=\"frame\" data-frame=\"" + Number(p.number) + "\">\n<div class=\"pair\">";
    h += "<img class=\"clip\" alt=\"" + Say(l, Message::AltClipView, {Number(p.number)}) + "\"" + size +
         " src=\"data:image/png;base64," + Base64(p.clipPng) + "\">";
    h += "<img class=\"overlay\" alt=\"" + Say(l, Message::AltOverlay, {Number(p.number)}) + "\"" + size +
         " src=\"data:image/png;base64," + Base64(p.overlayPng) + "\">";
    // The timecode and the time are each added together with their own separator or wording, so a
    // frame that lacks one leaves no stray punctuation in the caption.
    h += "</div>\n<figcaption>" + Say(l, Message::CaptionFrame, {Number(p.number)}) +
         (timecode.empty() ? "" : Say(l, Message::ListSeparator) + "<span class=\"timecode\">" + timecode + "</span>") +
         (time.empty() ? "" : Say(l, Message::CaptionSeconds, {time})) +
         Say(l, Message::CaptionShare, {Percent(SharePercent(p.counts))});
    const std::string most = MostText(p.counts, l);
    if (!most.empty()) h += Say(l, Message::CaptionMost, {most});
    return h + "</figcaption>\n</figure>\n";
}

std::string WorstFramesSection(const HtmlReportInput& in) {
    const Language l = in.language;
    std::string h = "<h2>" + Say(l, Message::HeadingWorst) + "</h2>\n";
    // A null list and an empty one are treated alike, and the legend is left out with the pictures
    // it explains.
    if (in.pictures == nullptr || in.pictures->empty()) return h + "<p>" + Say(l, Message::NoWorst) + "</p>\n";
    h += PicturesLegend(l);
    h += "<div class=\"worst\">\n";
    const Rational& rate = in.format->frameRate;
    // One clock serves all the pictures, so their timecodes count from the same start; without a
    // source the start timecode is empty.
    const TimecodeClock clock = MakeTimecodeClock(rate, in.source != nullptr ? in.source->startTimecode : "");
    for (const HtmlPicture& p : *in.pictures) h += PictureFigure(p, rate, clock, l);
    return h + "</div>\n";
}

std::string Footer(const HtmlReportInput& in) {
    return "<p class=\"note\">" + Say(in.language, Message::Footer, {HtmlEscape(in.toolVersion)}) +
           "</p>\n</body>\n</html>\n";
}

}  // namespace

std::string HtmlReport(const HtmlReportInput& in) {
    return Head(in) + VerdictHeader(in) + SettingsSection(in) + SummarySection(*in.summary, in.language) +
           TimelineSection(in) + DecodeErrorsSection(*in.summary, in.language) +
           FailingRunsSection(*in.summary, in.language) + WorstFramesSection(in) + Footer(in);
}
