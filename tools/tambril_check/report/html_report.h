// The run as one HTML page a person reads at a glance: the verdict and the settings first,
// the summary, the timeline plot, the runs of failing frames and pictures of the worst
// frames. Self-contained: the plot is inline SVG, the pictures are PNG data, and nothing
// needs a script or the network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tambril_check/base/language.h"
#include "tools/tambril_check/input/frame_source.h"
#include "tools/tambril_check/check/check_settings.h"
#include "tools/tambril_check/report/report.h"
#include "tools/tambril_check/render/thumbnail.h"
#include "tools/tambril_check/check/timeline.h"

// A worst frame's pictures, as PNG files' bytes.
struct HtmlPicture {
    std::int64_t number = 0;
    FrameCounts counts;
    FrameNotes notes;  // its time, and any decode error
    int width = 0;
    int height = 0;
    std::string clipPng;
    std::string overlayPng;
    std::int64_t rank = 0;  // 0 for the worst frame of the run
};

struct HtmlReportInput {
    std::string inputName;                 // as the user gave it; "standard input" for -
    const Y4mFormat* format = nullptr;     // as checked: its range is the one chosen
    const ColourChoice* colour = nullptr;
    const SourceInfo* source = nullptr;
    const CheckSettings* settings = nullptr;
    const RunSummary* summary = nullptr;
    const Timeline* timeline = nullptr;
    std::int64_t framesRead = 0;
    const std::vector<HtmlPicture>* pictures = nullptr;  // the worst frames, worst first
    std::string toolVersion;
    Language language = Language::En;      // of the page's words; its ids and numbers are the same in every language
};

// How many of the worst frames the page shows, and how wide their pictures are at most.
constexpr int HtmlWorstFrames = 6;
constexpr int HtmlPictureWidth = 480;
// Runs of failing frames listed in the page; the JSON summary has all of them.
constexpr std::size_t HtmlRunsListed = 200;

std::string HtmlReport(const HtmlReportInput& input);

// In the head of every page, ahead of the title: how the program knows a page as one it
// wrote, and may write again.
extern const char* const HtmlPageMarker;

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscape(const std::string& text);

// RFC 4648 base64, for data: addresses.
std::string Base64(const std::string& bytes);
