// The timeline drawn as SVG, for the plot file and the page.
#include "tools/tambril_check/report/timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/tambril_check/report/messages.h"

namespace {

struct Style {
    const char* colour;
    const char* dash;  // "" for a solid line
    double width;
};

constexpr Style Styles[SeriesCount] = {
    {"#c0392b", "5 3", 1.5}, {"#1e8449", "5 3", 1.5}, {"#2e5fb8", "5 3", 1.5},
    {"#c0392b", "", 1.5},    {"#1e8449", "", 1.5},    {"#2e5fb8", "", 1.5},
    {"#222222", "", 2.5},
};

// A series' name in the legend: "R below" ... "all out of range". In English it is also the
// line's data-series, which scripts read.
std::string SeriesName(int series, Language language) {
    if (series == SeriesAll) return Say(language, Message::AllOutOfRange);
    return SideWords(language, series % 3, series >= SeriesRedAbove);
}

// How wide a label is drawn at 12 px: about 7 px for a Latin letter, a full em for a
// character of Japanese (one that takes three bytes or more in UTF-8).
double LabelWidth(const std::string& label) {
    double width = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        if (c < 0x80) width += 7;
        else if (c >= 0xe0) width += 12;
        else if (c >= 0xc0) width += 7;  // two bytes: Latin and others of about a letter's width
    }
    return width;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The smallest 1, 2 or 5 times a power of ten that is at least `value`.
double NiceCeiling(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value * (1 - 1e-9)) return step * power;
    }
    return 10 * power;
}

// A percentage for an axis label: no more decimals than the step needs.
std::string PercentLabel(double value, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char format[32];
    std::snprintf(format, sizeof format, "%%.%df%%%%", std::min(decimals, 6));
    return Format(format, value);
}

// The picture is 960 x 320; the plot lies inside it, with room for the labels around.
constexpr double Width = 960, Height = 320, Left = 64, Right = 16, Top = 40, Bottom = 44;
constexpr double PlotWidth = Width - Left - Right, PlotHeight = Height - Top - Bottom;

// What the axes span: frames 0 .. frames across, shares 0 .. top percent up, in five steps.
struct Scales {
    double frames = 1;
    double top = 0.01;
    double yStep = 0.002;
    double X(double frame) const { return Left + PlotWidth * frame / frames; }
    double Y(double percent) const { return Top + PlotHeight * (1 - std::min(percent, top) / top); }
};

// The y axis reaches past the highest share of any series, and past the allowed share with
// room above it.
Scales ScalesOf(const Timeline& timeline, std::int64_t frames, double maxSharePercent) {
    double highest = timeline.Peak(SeriesAll);
    for (int s = 0; s < SeriesCount; ++s) highest = std::max<double>(highest, timeline.Peak(static_cast<TimelineSeries>(s)));
    if (maxSharePercent >= 0) highest = std::max(highest, maxSharePercent * 1.25);
    Scales scales;
    scales.frames = static_cast<double>(frames);
    scales.top = NiceCeiling(std::max(highest, 0.01));
    scales.yStep = scales.top / 5;
    return scales;
}

// The document's start, and a white ground under the whole picture. Japanese labels name fonts
// that have its characters before the generic one.
std::string Opening(bool standalone, Language language) {
    std::string svg;
    if (standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 960 320\" width=\"960\" height=\"320\" ") +
           (language == Language::Ja
                ? "lang=\"ja\" font-family=\"'Yu Gothic UI', 'Yu Gothic', YuGothic, Meiryo, 'Hiragino Sans', "
                  "'Noto Sans CJK JP', 'Noto Sans JP', sans-serif\""
                : "font-family=\"sans-serif\"") +
           " font-size=\"12\" role=\"img\" aria-label=\"" + Say(language, Message::PlotAria) + "\">\n";
    return svg + "<rect x=\"0\" y=\"0\" width=\"960\" height=\"320\" fill=\"#ffffff\"/>\n";
}

// A line across the plot at each step of the share, labelled on the left.
std::string ShareGrid(const Scales& scales) {
    std::string svg;
    for (int i = 0; i <= 5; ++i) {
        const double v = scales.yStep * i, yy = scales.Y(v);
        svg += "<line x1=\"" + Format("%.2f", Left) + "\" y1=\"" + Format("%.2f", yy) + "\" x2=\"" +
               Format("%.2f", Left + PlotWidth) + "\" y2=\"" + Format("%.2f", yy) + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + Format("%.2f", Left - 6) + "\" y=\"" + Format("%.2f", yy + 4) +
               "\" text-anchor=\"end\">" + PercentLabel(v, scales.yStep) + "</text>\n";
    }
    return svg;
}

// Ticks under the plot at whole frames, about eight of them, each with its number.
std::string FrameTicks(const Scales& scales) {
    std::string svg;
    const double xStep = std::max(1.0, NiceCeiling(scales.frames / 8));
    for (double f = 0; f <= scales.frames + 1e-9; f += xStep) {
        const double xx = scales.X(f);
        svg += "<line x1=\"" + Format("%.2f", xx) + "\" y1=\"" + Format("%.2f", Top + PlotHeight) + "\" x2=\"" +
               Format("%.2f", xx) + "\" y2=\"" + Format("%.2f", Top + PlotHeight + 4) + "\" stroke=\"#444444\"/>\n";
        svg += "<text x=\"" + Format("%.2f", xx) + "\" y=\"" + Format("%.2f", Top + PlotHeight + 17) +
               "\" text-anchor=\"middle\">" + Format("%.0f", f) + "</text>\n";
    }
    return svg;
}

// The plot's frame, and the x axis's name, which says when a point stands for several frames.
std::string PlotFrame(std::int64_t span, Language language) {
    std::string svg = "<rect x=\"" + Format("%.2f", Left) + "\" y=\"" + Format("%.2f", Top) + "\" width=\"" +
                      Format("%.2f", PlotWidth) + "\" height=\"" + Format("%.2f", PlotHeight) +
                      "\" fill=\"none\" stroke=\"#444444\"/>\n";
    svg += "<text x=\"" + Format("%.2f", Left + PlotWidth / 2) + "\" y=\"" + Format("%.2f", Height - 6) +
           "\" text-anchor=\"middle\">" + Say(language, Message::AxisFrame) +
           (span > 1 ? Say(language, Message::AxisSpan, {std::to_string(span)}) : std::string()) + "</text>\n";
    return svg;
}

// The allowed share: a dashed line across the plot, named at its right end.
std::string AllowedLine(const Scales& scales, double maxSharePercent, Language language) {
    const double yy = scales.Y(maxSharePercent);
    std::string svg = "<line class=\"allowed\" x1=\"" + Format("%.2f", Left) + "\" y1=\"" + Format("%.2f", yy) + "\" x2=\"" +
                      Format("%.2f", Left + PlotWidth) + "\" y2=\"" + Format("%.2f", yy) +
                      "\" stroke=\"#e67e22\" stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/>\n";
    svg += "<text class=\"allowed\" x=\"" + Format("%.2f", Left + PlotWidth - 4) + "\" y=\"" + Format("%.2f", yy - 5) +
           "\" text-anchor=\"end\" fill=\"#b9580f\">" + Say(language, Message::AllowedShare, {Format("%g", maxSharePercent)}) +
           "</text>\n";
    return svg;
}

// A series' line as path data, each point with a space before it; "" when no frame was
// checked. Each bucket is a level from its first frame to its last, so one frame is a step;
// a level that goes on is one segment, which keeps the page small for long runs.
std::string SeriesPathData(const Scales& scales, const Timeline& timeline, int series) {
    const std::vector<TimelineBucket>& buckets = timeline.Buckets();
    const double span = static_cast<double>(timeline.Span());
    std::string d;
    bool open = false;
    double lastX = 0, lastY = 0;
    const auto point = [&](const char* command, double px, double py) {
        d += std::string(" ") + command + Format("%.2f", px) + "," + Format("%.2f", py);
    };
    for (std::size_t i = 0; i <= buckets.size(); ++i) {
        if (i == buckets.size() || !buckets[i].present) {
            if (open) point("L", lastX, lastY);  // a gap of unchecked frames breaks the line
            open = false;
            continue;
        }
        const double first = static_cast<double>(i) * span;
        const double last = std::min(first + span, scales.frames);
        const double yy = scales.Y(buckets[i].peak[series]);
        if (!open) {
            point("M", scales.X(first), yy);
        } else if (Format("%.2f", yy) != Format("%.2f", lastY)) {
            point("L", scales.X(first), lastY);
            point("L", scales.X(first), yy);
        }
        open = true;
        lastX = scales.X(last);
        lastY = yy;
    }
    return d;
}

// A style's stroke, as the attributes of a line.
std::string Stroke(const Style& style) {
    return std::string(" stroke=\"") + style.colour + "\" stroke-width=\"" + Format("%.2f", style.width) + "\"" +
           (*style.dash ? std::string(" stroke-dasharray=\"") + style.dash + "\"" : std::string());
}

// One line for each series that has a point, "all" last so that it lies on top.
std::string SeriesLines(const Scales& scales, const Timeline& timeline) {
    std::string svg;
    for (int s = 0; s < SeriesCount; ++s) {
        const std::string d = SeriesPathData(scales, timeline, s);
        if (d.empty()) continue;
        svg += "<path class=\"series\" data-series=\"" + SeriesName(s, Language::En) + "\" d=\"" + d.substr(1) +
               "\" fill=\"none\"" + Stroke(Styles[s]) + " stroke-linejoin=\"round\"/>\n";
    }
    return svg;
}

// Frames with decode errors: marks in a row just above the axis, in the plot's own frame so
// that they line up with the shares.
std::string DamagedRow(const Scales& scales, const Timeline& timeline, Language language) {
    const std::vector<TimelineBucket>& buckets = timeline.Buckets();
    const double span = static_cast<double>(timeline.Span());
    const double rowTop = Top + PlotHeight - 8;
    std::string d;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        if (!buckets[i].damaged) continue;
        const double first = static_cast<double>(i) * span;
        const double last = std::min(first + span, scales.frames);
        d += " M" + Format("%.2f", scales.X(first)) + "," + Format("%.2f", rowTop) + " H" +
             Format("%.2f", std::max(scales.X(last), scales.X(first) + 1.5)) + " v6 H" + Format("%.2f", scales.X(first)) + " Z";
    }
    std::string svg = "<path class=\"damaged\" data-series=\"" + Say(Language::En, Message::DecodeErrorsMark) + "\" d=\"" +
                      d.substr(1) + "\" fill=\"#8e1b10\"/>\n";
    svg += "<text class=\"damaged\" x=\"" + Format("%.2f", Left + 4) + "\" y=\"" + Format("%.2f", rowTop - 3) +
           "\" fill=\"#8e1b10\">" + Say(language, Message::DecodeErrorsMark) + "</text>\n";
    return svg;
}

// Why a run ended early, across the top of the plot, cut to 110 characters.
std::string IncompleteMark(const std::string& incomplete, Language language) {
    std::string why;
    const std::string shown = incomplete.size() > 110 ? incomplete.substr(0, 107) + "..." : incomplete;
    for (char c : shown) {
        if (c == '<') why += "&lt;";
        else if (c == '>') why += "&gt;";
        else if (c == '&') why += "&amp;";
        else why += c;
    }
    return "<text class=\"incomplete\" x=\"" + Format("%.2f", Left + PlotWidth - 6) + "\" y=\"" +
           Format("%.2f", Top + 16) + "\" text-anchor=\"end\" font-weight=\"bold\" fill=\"#b9580f\">" +
           Say(language, Message::IncompleteMark, {why}) + "</text>\n";
}

// Each series' stroke and name, in a row across the top.
std::string Legend(Language language) {
    std::string svg;
    double lx = Left;
    for (int s = 0; s < SeriesCount; ++s) {
        const std::string name = SeriesName(s, language);
        svg += "<line x1=\"" + Format("%.2f", lx) + "\" y1=\"16\" x2=\"" + Format("%.2f", lx + 22) + "\" y2=\"16\"" +
               Stroke(Styles[s]) + "/>\n";
        svg += "<text x=\"" + Format("%.2f", lx + 27) + "\" y=\"20\">" + name + "</text>\n";
        lx += 27 + LabelWidth(name) + 18;
    }
    return svg;
}

}  // namespace

std::string TimelineSvg(const Timeline& timeline, std::int64_t frames, double maxSharePercent, bool standalone,
                        const std::string& incomplete, Language language) {
    const Scales scales = ScalesOf(timeline, std::max<std::int64_t>(frames, 1), maxSharePercent);
    std::string svg = Opening(standalone, language) + ShareGrid(scales) + FrameTicks(scales) +
                      PlotFrame(timeline.Span(), language);
    if (maxSharePercent >= 0) svg += AllowedLine(scales, maxSharePercent, language);
    svg += SeriesLines(scales, timeline);
    if (timeline.AnyDamaged()) svg += DamagedRow(scales, timeline, language);
    if (!incomplete.empty()) svg += IncompleteMark(incomplete, language);
    return svg + Legend(language) + "</svg>\n";
}
