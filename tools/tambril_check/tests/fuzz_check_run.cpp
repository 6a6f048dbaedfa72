// libFuzzer target: any bytes through tambril-check's whole pass (RunCheck) into memory:
// the frame checker, the report in CSV or JSON Lines, the clip view, pictures of listed and
// of the worst frames, the summary. The options come from the input's end, so a plain Y4M
// file is a seed as it stands and a mutation there changes the options alone
// (make_fuzz_seeds.py writes seeds with chosen ones).
//
// Expected ends: an InputError before any frame is checked, a UsageError where the options
// ask for too much, an OutputError where this target's sink is told to fail. Anything else
// (a crash, a sanitizer report, another exception, a broken promise checked below) is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/tambril_check/run/check_run.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/cli/options.h"
#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/files/output_files.h"
#include "tools/tambril_check/report/report.h"
#include "tools/tambril_check/input/y4m.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "fuzz_check_run: %s\n", what);
    std::abort();
}
#define PROMISE(condition) \
    do {                    \
        if (!(condition)) Broken("broken promise: " #condition); \
    } while (false)

// Keeps what it is given, and fails with OutputError at byte failAt if asked to.
class MemorySink : public ByteSink {
public:
    std::string bytes;
    std::size_t failAt = SIZE_MAX;

    void Write(const void* data, std::size_t size) override {
        if (bytes.size() + size > failAt) throw OutputError("the memory sink is told to fail here");
        bytes.append(static_cast<const char*>(data), size);
    }
    using ByteSink::Write;
};

// Each picture into its own memory sink; pictures must not overlap and no frame is pictured
// twice.
class MemoryPictures : public PictureSink {
public:
    std::set<std::int64_t> frames;
    std::size_t failAt = SIZE_MAX;  // over all pictures

    ByteSink& Begin(std::int64_t frame) override {
        PROMISE(!open_);
        PROMISE(frame >= 0);
        PROMISE(frames.insert(frame).second);
        open_ = true;
        current_.bytes.clear();
        current_.failAt = failAt == SIZE_MAX ? SIZE_MAX : failAt - std::min(failAt, written_);
        return current_;
    }
    void End() override {
        PROMISE(open_);
        open_ = false;
        written_ += current_.bytes.size();
        static const char signature[] = "\x89PNG\r\n\x1a\n";
        static const char end[] = "IEND\xae\x42\x60\x82";
        const std::string& png = current_.bytes;
        PROMISE(png.size() > 8 + 8 && png.compare(0, 8, signature, 8) == 0);
        PROMISE(png.compare(png.size() - 8, 8, end, 8) == 0);
    }

private:
    MemorySink current_;
    bool open_ = false;
    std::size_t written_ = 0;
};

// Checks what the pass says about its progress.
class Observer : public RunObserver {
public:
    explicit Observer(std::size_t size) : size_(size) {}
    std::int64_t frames = 0;

    void Reading() override {}
    void FrameDone(std::int64_t done, std::uint64_t position) override {
        PROMISE(done == frames + 1);
        PROMISE(position >= position_ && position <= size_);
        frames = done;
        position_ = position;
    }

private:
    std::size_t size_;
    std::uint64_t position_ = 0;
};

// The options: eight bytes, every other one of the input's last sixteen (the low bytes of
// its last eight samples when they are 16-bit, so that any depth can carry any options),
// read as a little-endian number:
//   bits 0-3 tolerance, 4-6 channels, 7-8 bounds, 9 JSON Lines, 10 no report, 11 overlay,
//   12-14 --frames, 15-17 --worst, 18-19 --max-share, 20 the input can be read again,
//   21 clip view, 22-23 which output fails, 24-31 after how many bytes (x 64),
//   32-34 --matrix, 35-36 --range, 37 --lang ja (else en, whatever the locale),
//   48-63 the tolerance itself for tolerance choice 15 (a signed 16-bit number).
struct Knobs {
    std::uint64_t bits = 0;
    unsigned Field(int first, int count) const { return static_cast<unsigned>((bits >> first) & ((1u << count) - 1)); }
};

const char* const Tolerances[15] = {nullptr, "0", "-1", "1", "-16", "4096", "-4096", "-2048",
                                    "2049", "-2147483648", "2147483647", "-2147483647", "5%", "100000%", "-300"};
const char* const Channels[8] = {nullptr, "r", "g", "b", "r,g", "rb", "G,B", "r,g,b"};
const char* const Bounds[4] = {nullptr, "lower", "upper", "both"};
const char* const FrameLists[8] = {nullptr, "0", "1", "0-", "1,3-4", "2-", "0,0-1", "100-"};
const char* const Worst[8] = {nullptr, "1", "2", "3", "64", "1024", "8192", "10000"};
const char* const MaxShares[4] = {nullptr, "0.5", "100", "33.333333"};
const char* const Matrices[8] = {nullptr, "filter", "bt709", "bt2020nc", "stream", "bt709", "bt2020nc", nullptr};
const char* const Ranges[4] = {nullptr, "limited", "full", "stream"};

enum class Failing { None, Report, Video, Pictures };

std::vector<std::string> Arguments(const Knobs& knobs) {
    std::vector<std::string> args{"-"};
    const auto add = [&](const char* option, const char* value) {
        if (!value) return;
        args.push_back(option);
        args.push_back(value);
    };
    const unsigned tolerance = knobs.Field(0, 4);
    if (tolerance == 15) {
        args.push_back("--tolerance=" + std::to_string(static_cast<std::int16_t>(knobs.Field(48, 16))));
    } else {
        add("--tolerance", Tolerances[tolerance]);
    }
    add("--channels", Channels[knobs.Field(4, 3)]);
    add("--bounds", Bounds[knobs.Field(7, 2)]);
    add("--matrix", Matrices[knobs.Field(32, 3)]);
    add("--range", Ranges[knobs.Field(35, 2)]);
    if (knobs.Field(10, 1)) {
        args.push_back("--no-report");
    } else if (knobs.Field(9, 1)) {
        add("--format", "jsonl");
    }
    const char* frames = FrameLists[knobs.Field(12, 3)];
    const char* worst = Worst[knobs.Field(15, 3)];
    if (frames || worst) {
        add("--png", "picture_%05d.png");
        add("--frames", frames);
        add("--worst", worst);
        if (knobs.Field(11, 1)) add("--png-mode", "overlay");
    }
    add("--max-share", MaxShares[knobs.Field(18, 2)]);
    if (knobs.Field(21, 1)) add("--output", "view.y4m");
    add("--lang", knobs.Field(37, 1) ? "ja" : "en");
    return args;
}

// Frames whose clip view and pictures are made; larger ones are only checked.
constexpr std::size_t MaxWrittenFrameBytes = 4u << 20;

// The pass over the input, its outputs kept in memory and checked.
void Pass(const std::uint8_t* data, std::size_t size, const Knobs& knobs) {
    const CheckOptions options = ParseCheckOptions(Arguments(knobs));  // a UsageError would be this target's fault
    const bool readAgain = knobs.Field(20, 1);
    const Failing failing = static_cast<Failing>(knobs.Field(22, 2));
    const std::size_t failAt = 64 * static_cast<std::size_t>(knobs.Field(24, 8));

    MemorySource source(data, size, readAgain);
    Y4mFrameSource reader(source);  // an InputError here ends the run: expected
    const Y4mFormat& format = reader.Format();
    const bool write = format.FrameBytes() <= MaxWrittenFrameBytes;

    MemorySink report, video;
    MemoryPictures pictures;
    if (failing == Failing::Report) report.failAt = failAt;
    if (failing == Failing::Video) video.failAt = failAt;
    if (failing == Failing::Pictures) pictures.failAt = failAt;
    CheckOutputs outputs;
    outputs.report = options.noReport ? nullptr : &report;
    outputs.video = write && !options.outputPath.empty() ? &video : nullptr;
    outputs.pictures = write && !options.pngPattern.empty() ? &pictures : nullptr;

    // The one refusal before the first frame: candidates for --worst held in memory beyond
    // the limit.
    const bool refused = outputs.pictures && options.worst > 0 && !readAgain &&
                         static_cast<std::uint64_t>(options.worst) * format.FrameBytes() > MaxHeldBytes;
    Observer observer(size);
    CheckResult result;
    try {
        result = RunCheck(RunRequestOf(options), reader, outputs, &observer);
    } catch (const UsageError&) {
        PROMISE(refused);
        return;
    } catch (const InputError&) {
        PROMISE(!refused);
        PROMISE(observer.frames == 0);  // once a frame is checked, bad input ends the pass early instead
        return;
    } catch (const OutputError&) {
        PROMISE(failing != Failing::None);
        return;
    }
    PROMISE(!refused);
    const RunSummary& summary = result.summary;

    // The summary agrees with itself and with what was seen.
    PROMISE(summary.frames >= 1 && summary.frames == observer.frames);
    // A frame read whole but with a bad sample ends the pass without being counted.
    PROMISE(reader.FramesRead() == summary.frames || (!summary.complete && reader.FramesRead() == summary.frames + 1));
    PROMISE(summary.framesWithClipping <= summary.frames && summary.framesFailing <= summary.frames);
    PROMISE(summary.outOfRange <= summary.pixels);
    PROMISE((summary.worstFrame >= 0) == (summary.outOfRange > 0));
    PROMISE(summary.worstFrame < summary.frames);
    PROMISE(summary.worst.outOfRange <= summary.outOfRange);
    PROMISE(summary.complete == summary.error.empty());
    if (options.maxShareMicroPercent == 0) PROMISE(summary.framesFailing == summary.framesWithClipping);
    if (options.maxShareMicroPercent == 100'000'000) PROMISE(summary.framesFailing == 0);

    // One report line per frame, a header line for CSV, the summary line for JSON Lines; a
    // CSV cut short ends with a line that says so.
    if (outputs.report) {
        const bool csv = options.format == ReportFormat::Csv;
        const bool marked = csv && !summary.complete;
        const std::size_t lines = static_cast<std::size_t>(summary.frames) + 1 + (marked ? 1 : 0);
        PROMISE(static_cast<std::size_t>(std::count(report.bytes.begin(), report.bytes.end(), '\n')) == lines);
        PROMISE(!report.bytes.empty() && report.bytes.back() == '\n');
        if (marked) PROMISE(report.bytes.find("\n# INCOMPLETE: ") != std::string::npos);
        const std::string first = csv ? "frame,time," : "{\"type\":\"frame\",\"frame\":0,";
        PROMISE(report.bytes.compare(0, first.size(), first) == 0);
    }

    // Listed frames that were checked are pictured, each once; the worst ones only after a
    // complete pass, at most --worst of them.
    if (outputs.pictures) {
        std::size_t listed = 0;
        for (std::int64_t f = 0; f < summary.frames; ++f) listed += FrameListContains(options.frames, f);
        PROMISE(result.worstPictured <= options.worst && result.worstPictured <= summary.framesWithClipping);
        PROMISE(summary.complete || result.worstPictured == 0);
        PROMISE(pictures.frames.size() <= listed + static_cast<std::size_t>(result.worstPictured));
        PROMISE(pictures.frames.size() >= listed);
        for (std::int64_t f : pictures.frames) PROMISE(f < summary.frames);
    }

    // The clip view is a stream of the input's format, in the range checked, with one frame
    // per checked frame. A kept pixel keeps its samples there, so the test (with the same
    // matrix) keeps at least as many pixels of it.
    if (outputs.video) {
        try {
            MemorySource viewSource(video.bytes.data(), video.bytes.size());
            Y4mReader view(viewSource);
            const Y4mFormat& v = view.Format();
            PROMISE(v.width == format.width && v.height == format.height && v.colourSpace == format.colourSpace);
            PROMISE(v.frameRate.num == format.frameRate.num && v.frameRate.den == format.frameRate.den);
            PROMISE(v.rangeGiven && v.fullRange == result.colour.fullRange);
            FrameChecker checker(v, options.settings, {}, nullptr, result.colour.matrix);
            Y4mFrame frame;
            std::uint64_t kept = 0;
            while (view.ReadFrame(frame)) kept += checker.Check(frame, view.FramesRead() - 1).outOfRange;
            PROMISE(view.FramesRead() == summary.frames);
            PROMISE(kept >= summary.outOfRange);
        } catch (const InputError& error) {
            std::fprintf(stderr, "fuzz_check_run: the clip view does not read back: %s\n", error.what());
            std::abort();
        }
    }

    const ReportFormatter formatter = ReportFormatterOf(options, format, reader.Info(), result.colour);
    const std::string json = formatter.SummaryJson(summary);
    PROMISE(json.compare(0, 18, "{\"type\":\"summary\",") == 0 && json.back() == '\n');
    PROMISE(summary.framesRead == reader.FramesRead());
    for (const std::string& text : {formatter.SummaryText(summary), formatter.CheckedText(summary)}) {
        PROMISE(!text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Knobs knobs;
    for (std::size_t i = 0; i < 8; ++i) {
        if (size >= 16 - 2 * i) knobs.bits |= std::uint64_t{data[size - 16 + 2 * i]} << (8 * i);
    }
    try {
        Pass(data, size, knobs);
    } catch (const InputError&) {  // from the stream header: nothing was checked
    }
    return 0;
}
