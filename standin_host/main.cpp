// TAMBRIL — colour-range diagnostic filter.
// A stand-in for the host: loads tambril_filter.dll with the Windows loader and drives it
// the way the host does.
//
//   standin_host check <dll> [seed]          every check, then "N passed, N failed"
//   standin_host run <dll> <frame> <folder>  filter a frame file with the default settings;
//                                            writes original.bmp, filtered.bmp (what the
//                                            host shows) and marked.bmp (the visible
//                                            pixels in yellow over the dimmed original)
#include <windows.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "standin_host/checks.h"
#include "standin_host/frame_checks.h"
#include "standin_host/frame_file.h"
#include "standin_host/host_call.h"
#include "standin_host/loaded_module.h"

namespace {

// The host's texts are code page 932; this console speaks UTF-8.
std::string FromCodePage932(const char* text) {
    wchar_t wide[256];
    char utf8[512];
    const int n = MultiByteToWideChar(932, 0, text, -1, wide, 256);
    if (n <= 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr) <= 0) return text;
    return utf8;
}

int RunChecks(const char* dll, std::uint64_t seed) {
    Tally tally;
    std::printf("checking %s (seed %" PRIu64 ") on a CPU that runs the rows", dll, seed);
    const ClipPathList paths = AllClipPaths();
    for (int i = 0; i < paths.count; ++i) {
        if (paths.paths[i].available()) std::printf(" %s", paths.paths[i].name);
    }
    std::printf("\n");
    std::fflush(stdout);  // a run that stalls after this line has started: a failure, not a skip
    const LoadedModule module = LoadFilterModule(dll, tally);
    if (module.getFilterTable != nullptr) {
        CheckVersionResource(dll, tally);
        CheckFilterTable(module, tally);
        if (tally.failed() == 0) CheckFrames(module, seed, tally);
    }
    std::printf("%d passed, %d failed\n", tally.passed(), tally.failed());
    return tally.failed() == 0 ? 0 : 1;
}

int RunFrame(const char* dll, const char* framePath, const char* folder) {
    Tally tally;
    const LoadedModule module = LoadFilterModule(dll, tally);
    if (module.getFilterTable == nullptr) return 2;
    CheckFilterTable(module, tally);
    if (tally.failed() != 0) {
        std::fprintf(stderr, "%s does not declare the filter as expected\n", dll);
        return 2;
    }
    const FilterTable* table = module.getFilterTable();
    std::printf("%s declares:\n", dll);
    std::printf("  filter      \"%s\" (%s), flags %#010x\n", table->name, table->information, unsigned(table->flags));
    std::printf("  slider      \"%s\": default %d, range %d to %d\n", FromCodePage932(table->sliderLabels[0]).c_str(),
                int(table->sliderDefaults[0]), int(table->sliderMinimums[0]), int(table->sliderMaximums[0]));
    std::printf("  check boxes");
    for (int i = 0; i < table->checkCount; ++i)
        std::printf(" \"%s\" (%s)", table->checkLabels[i], table->checkDefaults[i] ? "on" : "off");
    std::printf("\n");

    HostFrameImage frame;
    std::string error;
    if (!ReadFrameFile(framePath, frame, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::string original = std::string(folder) + "/original.bmp";
    const std::string filtered = std::string(folder) + "/filtered.bmp";
    const std::string marked = std::string(folder) + "/marked.bmp";
    const HostFrameImage unfiltered = frame;
    if (!WriteFramePicture(original.c_str(), frame, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // The host's records, with the table's defaults as the current values.
    FilterInstance instance{};
    FrameInfo info{};
    std::int32_t sliders[1] = {table->sliderDefaults[0]};
    std::int32_t checks[5];
    for (int i = 0; i < 5; ++i) checks[i] = table->checkDefaults[i];
    instance.sliderValues = sliders;
    instance.checkValues = checks;
    info.pixels = frame.pixels.data();
    info.width = frame.width;
    info.height = frame.height;
    info.pitch = frame.width;
    const std::int32_t result = table->frameCallback(&instance, &info);

    // With the default settings black is in range, so a visible pixel is one left as it was.
    std::vector<bool> marks(frame.pixels.size());
    long visible = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const YCbCrPixel p = frame.pixels[i];
        marks[i] = (p.Y | p.Cb | p.Cr) != 0;
        visible += marks[i];
    }
    const long total = long(frame.pixels.size());
    std::printf("frame %s: %d x %d pixels, tolerance %d, all five checks on\n", framePath, int(frame.width),
                int(frame.height), int(sliders[0]));
    std::printf("callback returned %d; %ld of %ld pixels stayed visible (%.2f%%): they would clip in RGB\n",
                int(result), visible, total, 100.0 * double(visible) / double(total));
    if (!WriteFramePicture(filtered.c_str(), frame, error) ||
        !WriteFramePicture(marked.c_str(), unfiltered, error, &marks)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::printf("wrote %s, %s and %s\n", original.c_str(), filtered.c_str(), marked.c_str());
    return result == 1 ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: standin_host check <tambril_filter.dll> [seed]\n"
                 "       standin_host run <tambril_filter.dll> <frame file> <output folder>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "check") == 0 && argc <= 4) {
        const std::uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 0) : GetTickCount();
        return RunChecks(argv[2], seed);
    }
    if (argc == 5 && std::strcmp(argv[1], "run") == 0) return RunFrame(argv[2], argv[3], argv[4]);
    return Usage();
}
