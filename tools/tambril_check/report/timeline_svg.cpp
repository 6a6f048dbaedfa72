// The timeline drawn as SVG, for the plot file and the page.
#include "tools/tambril_check/report/timeline_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct Style {
    const char* label;
    const char* colour;
    const char* dash;  // "" for a solid line
    double width;
};

constexpr Style Styles[SeriesCount] = {
    {"R below", "#c0392b", "5 3", 1.5}, {"G below", "#1e8449", "5 3", 1.5}, {"B below", "#2e5fb8", "5 3", 1.5},
    {"R above", "#c0392b", "", 1.5},    {"G above", "#1e8449", "", 1.5},    {"B above", "#2e5fb8", "", 1.5},
    {"all out of range", "#222222", "", 2.5},
};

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

}  // namespace

std::string TimelineSvg(const Timeline& timeline, std::int64_t frames, double maxSharePercent, bool standalone,
                        const std::string& incomplete) {
    constexpr double Width = 960, Height = 320, Left = 64, Right = 16, Top = 40, Bottom = 44;
    const double plotWidth = Width - Left - Right, plotHeight = Height - Top - Bottom;
    frames = std::max<std::int64_t>(frames, 1);

    double highest = timeline.Peak(SeriesAll);
    for (int s = 0; s < SeriesCount; ++s) highest = std::max<double>(highest, timeline.Peak(static_cast<TimelineSeries>(s)));
    if (maxSharePercent >= 0) highest = std::max(highest, maxSharePercent * 1.25);
    const double top = NiceCeiling(std::max(highest, 0.01));
    const double yStep = top / 5;

    const auto x = [&](double frame) { return Left + plotWidth * frame / static_cast<double>(frames); };
    const auto y = [&](double percent) { return Top + plotHeight * (1 - std::min(percent, top) / top); };

    std::string svg;
    if (standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 960 320\" width=\"960\" height=\"320\" "
           "font-family=\"sans-serif\" font-size=\"12\" role=\"img\" aria-label=\"share of pixels out of range per frame\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"960\" height=\"320\" fill=\"#ffffff\"/>\n";

    // Grid and axes.
    for (int i = 0; i <= 5; ++i) {
        const double v = yStep * i, yy = y(v);
        svg += "<line x1=\"" + Format("%.2f", Left) + "\" y1=\"" + Format("%.2f", yy) + "\" x2=\"" +
               Format("%.2f", Left + plotWidth) + "\" y2=\"" + Format("%.2f", yy) + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + Format("%.2f", Left - 6) + "\" y=\"" + Format("%.2f", yy + 4) +
               "\" text-anchor=\"end\">" + PercentLabel(v, yStep) + "</text>\n";
    }
    const double xStep = std::max(1.0, NiceCeiling(static_cast<double>(frames) / 8));  // whole frames
    for (double f = 0; f <= static_cast<double>(frames) + 1e-9; f += xStep) {
        const double xx = x(f);
        svg += "<line x1=\"" + Format("%.2f", xx) + "\" y1=\"" + Format("%.2f", Top + plotHeight) + "\" x2=\"" +
               Format("%.2f", xx) + "\" y2=\"" + Format("%.2f", Top + plotHeight + 4) + "\" stroke=\"#444444\"/>\n";
        svg += "<text x=\"" + Format("%.2f", xx) + "\" y=\"" + Format("%.2f", Top + plotHeight + 17) +
               "\" text-anchor=\"middle\">" + Format("%.0f", f) + "</text>\n";
    }
    svg += "<rect x=\"" + Format("%.2f", Left) + "\" y=\"" + Format("%.2f", Top) + "\" width=\"" +
           Format("%.2f", plotWidth) + "\" height=\"" + Format("%.2f", plotHeight) +
           "\" fill=\"none\" stroke=\"#444444\"/>\n";
    svg += "<text x=\"" + Format("%.2f", Left + plotWidth / 2) + "\" y=\"" + Format("%.2f", Height - 6) +
           "\" text-anchor=\"middle\">frame" +
           (timeline.Span() > 1 ? " (each point: the largest share over " + std::to_string(timeline.Span()) + " frames)"
                                : std::string()) +
           "</text>\n";

    // The allowed share, then the series, "all" last so it lies on top.
    if (maxSharePercent >= 0) {
        const double yy = y(maxSharePercent);
        svg += "<line class=\"allowed\" x1=\"" + Format("%.2f", Left) + "\" y1=\"" + Format("%.2f", yy) + "\" x2=\"" +
               Format("%.2f", Left + plotWidth) + "\" y2=\"" + Format("%.2f", yy) +
               "\" stroke=\"#e67e22\" stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/>\n";
        svg += "<text class=\"allowed\" x=\"" + Format("%.2f", Left + plotWidth - 4) + "\" y=\"" + Format("%.2f", yy - 5) +
               "\" text-anchor=\"end\" fill=\"#b9580f\">allowed " + Format("%g", maxSharePercent) + "%</text>\n";
    }
    const std::vector<TimelineBucket>& buckets = timeline.Buckets();
    const double span = static_cast<double>(timeline.Span());
    for (int s = 0; s < SeriesCount; ++s) {
        // Each bucket is a level from its first frame to its last, so one frame is a step; a
        // level that goes on is one segment, which keeps the page small for long runs.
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
            const double last = std::min(first + span, static_cast<double>(frames));
            const double yy = y(buckets[i].peak[s]);
            if (!open) {
                point("M", x(first), yy);
            } else if (Format("%.2f", yy) != Format("%.2f", lastY)) {
                point("L", x(first), lastY);
                point("L", x(first), yy);
            }
            open = true;
            lastX = x(last);
            lastY = yy;
        }
        if (d.empty()) continue;
        const Style& style = Styles[s];
        svg += "<path class=\"series\" data-series=\"" + std::string(style.label) + "\" d=\"" + d.substr(1) +
               "\" fill=\"none\" stroke=\"" + style.colour + "\" stroke-width=\"" + Format("%.2f", style.width) + "\"" +
               (*style.dash ? std::string(" stroke-dasharray=\"") + style.dash + "\"" : std::string()) +
               " stroke-linejoin=\"round\"/>\n";
    }

    // Frames with decode errors: marks in a row just above the axis, in the plot's own
    // frame so that they line up with the shares.
    if (timeline.AnyDamaged()) {
        const double rowTop = Top + plotHeight - 8;
        std::string d;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            if (!buckets[i].damaged) continue;
            const double first = static_cast<double>(i) * span;
            const double last = std::min(first + span, static_cast<double>(frames));
            d += " M" + Format("%.2f", x(first)) + "," + Format("%.2f", rowTop) + " H" +
                 Format("%.2f", std::max(x(last), x(first) + 1.5)) + " v6 H" + Format("%.2f", x(first)) + " Z";
        }
        svg += "<path class=\"damaged\" data-series=\"decode errors\" d=\"" + d.substr(1) + "\" fill=\"#8e1b10\"/>\n";
        svg += "<text class=\"damaged\" x=\"" + Format("%.2f", Left + 4) + "\" y=\"" + Format("%.2f", rowTop - 3) +
               "\" fill=\"#8e1b10\">decode errors</text>\n";
    }
    // A run that ended early says so across the plot.
    if (!incomplete.empty()) {
        std::string why;
        const std::string shown = incomplete.size() > 110 ? incomplete.substr(0, 107) + "..." : incomplete;
        for (char c : shown) {
            if (c == '<') why += "&lt;";
            else if (c == '>') why += "&gt;";
            else if (c == '&') why += "&amp;";
            else why += c;
        }
        svg += "<text class=\"incomplete\" x=\"" + Format("%.2f", Left + plotWidth - 6) + "\" y=\"" +
               Format("%.2f", Top + 16) + "\" text-anchor=\"end\" font-weight=\"bold\" fill=\"#b9580f\">INCOMPLETE: " +
               why + "</text>\n";
    }

    // Legend across the top.
    double lx = Left;
    for (int s = 0; s < SeriesCount; ++s) {
        const Style& style = Styles[s];
        svg += "<line x1=\"" + Format("%.2f", lx) + "\" y1=\"16\" x2=\"" + Format("%.2f", lx + 22) +
               "\" y2=\"16\" stroke=\"" + style.colour + "\" stroke-width=\"" + Format("%.2f", style.width) + "\"" +
               (*style.dash ? std::string(" stroke-dasharray=\"") + style.dash + "\"" : std::string()) + "/>\n";
        svg += "<text x=\"" + Format("%.2f", lx + 27) + "\" y=\"20\">" + style.label + "</text>\n";
        lx += 27 + 7.0 * static_cast<double>(std::string(style.label).size()) + 18;
    }
    svg += "</svg>\n";
    return svg;
}
