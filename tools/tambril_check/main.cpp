// TAMBRIL — colour-range diagnostic filter.
// tambril-check: the filter's clip test over whole Y4M videos, with a report, a clip-view
// video and pictures. See README.md beside this file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "clip/x86/cpu_features.h"
#include "tools/tambril_check/frame_check.h"
#include "tools/tambril_check/host_format.h"
#include "tools/tambril_check/options.h"
#include "tools/tambril_check/png_output.h"
#include "tools/tambril_check/report.h"
#include "tools/tambril_check/whole_file.h"
#include "tools/tambril_check/y4m.h"

#ifndef TAMBRIL_VERSION
#error "the build defines TAMBRIL_VERSION"
#endif

namespace {

constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitError = 2;

void Complain(const std::string& message) { std::fprintf(stderr, "tambril-check: %s\n", message.c_str()); }

// Frames, and frames per second, on one line that rewrites itself; only for a terminal.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()), last_(start_) {}
    void Frame(std::int64_t frames) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (now - last_ < std::chrono::milliseconds(500)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\rtambril-check: %lld frames, %.1f fps   ", static_cast<long long>(frames),
                     seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
        shown_ = true;
    }
    void Done() {
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
        shown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
};

// A frame kept for --worst: its samples, to be checked again and pictured at the end.
struct HeldFrame {
    std::int64_t number;
    std::uint64_t outOfRange;
    Y4mFrame frame;
};

// The weakest held frame sorts first: fewest pixels out, and of equals the latest.
bool Weaker(const HeldFrame& a, const HeldFrame& b) {
    return a.outOfRange != b.outOfRange ? a.outOfRange < b.outOfRange : a.number > b.number;
}

std::unique_ptr<ByteSource> OpenInput(const std::string& path, int& fd) {
    if (path == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        fd = 0;
        return std::make_unique<FileSource>(0, "standard input");
    }
#ifdef _WIN32
    fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
#else
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) throw InputError(std::string("cannot open: ") + std::strerror(errno));
    return std::make_unique<FileSource>(fd, path);
}

int Run(const CheckOptions& options) {
#if defined(_WIN32) && !defined(_WIN64)
    // The per-channel counts use the filter's reference decision, which computes in SSE2.
    if (!DetectCpuFeatures().sse2) throw std::runtime_error("this program needs a CPU with SSE2");
#endif
    int fd = -1;
    const std::unique_ptr<ByteSource> source = OpenInput(options.input, fd);
    struct CloseInput {
        int fd;
        ~CloseInput() {
            if (fd > 0) ::close(fd);
        }
    } closeInput{fd};

    Y4mReader reader(*source);
    const Y4mFormat& format = reader.Format();
    FrameChecker checker(format, options.settings);
    const ReportFormatter formatter(options.format, options.settings, format.frameRate, options.maxShareMicroPercent);

    std::unique_ptr<WholeFile> report;
    if (!options.noReport) {
        report = std::make_unique<WholeFile>(options.reportPath.empty() ? "-" : options.reportPath);
        report->Write(formatter.Header());
    }
    std::unique_ptr<WholeFile> output;
    if (!options.outputPath.empty()) {
        output = std::make_unique<WholeFile>(options.outputPath);
        output->Write(format.headerLine + "\n");
    }

    const bool pictures = !options.pngPattern.empty();
    const std::size_t pixels = static_cast<std::size_t>(format.width) * format.height;
    std::vector<std::uint8_t> keptMask;
    std::vector<YCbCrPixel> hostPixels;
    std::vector<std::uint8_t> rgb;
    if (output || pictures) keptMask.resize(pixels);
    if (pictures) hostPixels.resize(pixels);
    const auto picture = [&](const Y4mFrame& frame, std::int64_t number) {
        checker.Check(frame, number, keptMask.data(), hostPixels.data());
        RenderFrame(options.pngMode, options.settings, format.width, format.height, hostPixels.data(),
                    keptMask.data(), rgb);
        WritePng(FormatFramePattern(options.pngPattern, number), format.width, format.height, rgb);
    };

    Y4mFrame frame;
    Y4mFrame outputFrame;
    std::vector<HeldFrame> held;  // a heap, the weakest on top
    RunSummary summary;
    Progress progress(!options.quiet && isatty(2));

    while (reader.ReadFrame(frame)) {
        const std::int64_t number = reader.FramesRead() - 1;
        const bool listed = pictures && FrameListContains(options.frames, number);
        const FrameCounts counts = checker.Check(frame, number, output ? keptMask.data() : nullptr);

        ++summary.frames;
        summary.pixels += counts.pixels;
        summary.outOfRange += counts.outOfRange;
        if (counts.outOfRange > 0) ++summary.framesWithClipping;
        if (!FramePasses(counts, options.maxShareMicroPercent)) ++summary.framesFailing;
        if (counts.outOfRange > 0 && (summary.worstFrame < 0 || counts.outOfRange > summary.worst.outOfRange)) {
            summary.worstFrame = number;
            summary.worst = counts;
        }

        if (report) report->Write(formatter.Frame(number, counts));
        if (output) {
            BuildClipViewFrame(format, frame, keptMask.data(), outputFrame);
            output->Write("FRAME" + outputFrame.parameters + "\n");
            output->Write(outputFrame.data.data(), outputFrame.data.size());
        }
        if (listed) picture(frame, number);

        if (options.worst > 0 && counts.outOfRange > 0) {
            const HeldFrame candidate{number, counts.outOfRange, {}};
            if (static_cast<std::int64_t>(held.size()) < options.worst) {
                held.push_back(HeldFrame{number, counts.outOfRange, {}});
                std::swap(held.back().frame, frame);
                std::push_heap(held.begin(), held.end(), [](auto& a, auto& b) { return Weaker(b, a); });
            } else if (Weaker(held.front(), candidate)) {
                // The new frame takes the weakest one's place, and the reader its buffer.
                std::pop_heap(held.begin(), held.end(), [](auto& a, auto& b) { return Weaker(b, a); });
                held.back().number = number;
                held.back().outOfRange = counts.outOfRange;
                std::swap(held.back().frame, frame);
                std::push_heap(held.begin(), held.end(), [](auto& a, auto& b) { return Weaker(b, a); });
            }
        }
        progress.Frame(summary.frames);
    }
    progress.Done();
    if (summary.frames == 0) throw InputError("the stream has no frames after its header");

    for (const HeldFrame& h : held) {
        if (!FrameListContains(options.frames, h.number)) picture(h.frame, h.number);
    }

    if (report) {
        report->Write(formatter.Footer(summary));
        report->Commit();
    }
    if (output) output->Commit();
    if (!options.summaryPath.empty()) {
        WholeFile summaryFile(options.summaryPath);
        summaryFile.Write(formatter.SummaryJson(summary));
        summaryFile.Commit();
    }

    if (!options.quiet) {
        for (const FrameRange& range : options.frames) {
            if (range.first >= summary.frames) {
                Complain("--frames: frame " + std::to_string(range.first) + " is past the last frame (" +
                         std::to_string(summary.frames - 1) + "); no picture of it");
            }
        }
        if (options.worst > static_cast<std::int64_t>(held.size())) {
            Complain("--worst " + std::to_string(options.worst) + ": only " + std::to_string(held.size()) +
                     " frames have pixels out of range; pictured those");
        }
        std::fprintf(stderr, "tambril-check: %s", formatter.SummaryText(summary).c_str());
    }
    return summary.framesFailing > 0 ? ExitFail : ExitPass;
}

}  // namespace

int main(int argc, char** argv) {
    CheckOptions options;
    try {
        options = ParseCheckOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (!options.pngPattern.empty() && !PngAvailable()) {
            throw UsageError("this build of tambril-check writes no PNG pictures (--png, --frames, --worst); "
                             "use --output to get the clip view as video");
        }
    } catch (const UsageError& error) {
        Complain(error.what());
        return ExitError;
    }
    if (options.help) {
        std::fputs(HelpText, stdout);
        return ExitPass;
    }
    if (options.version) {
        std::printf("tambril-check %s\n", TAMBRIL_VERSION);
        return ExitPass;
    }
    InstallTemporaryFileCleanup();
    try {
        return Run(options);
    } catch (const InputError& error) {
        Complain((options.input == "-" ? std::string("standard input") : options.input) + ": " + error.what());
    } catch (const OutputError& error) {
        Complain(error.what());
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
    } catch (const std::exception& error) {
        Complain(error.what());
    }
    return ExitError;
}
