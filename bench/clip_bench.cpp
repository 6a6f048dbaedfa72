// TAMBRIL — colour-range diagnostic filter.
// Speed of the clip test per pixel, against the cost of touching every pixel once.
//
//   clip_bench [--real-pictures=DIR] [google-benchmark flags, e.g. --benchmark_repetitions=9]
//
// For 1920x1080 and 3840x2160 frames of eight kinds of made-up content (bench/bench_frames.h)
// and, with --real-pictures, of real photographs and footage (bench/real_pictures.h, from
// the files scripts/real_pictures.sh makes in DIR), each at its own settings, times: the host's callback ProcessFrame (dispatched), every row path
// this CPU runs (through the frame walk), and the floor: one pass that reads and writes every
// pixel once (bench/floor_pass.h), which no filter can beat. Every iteration starts from the
// same unfiltered frame: it is copied into the working buffer with the timer paused, so only
// the pass is timed. Times are the process's CPU time, which other programs on a shared
// machine disturb less than wall time. Before the run every pass is checked against the
// reference on every frame, and each frame's checksums are printed; after it a summary gives
// medians over the repetitions in ns per pixel and the ratios to the floor and to the
// reference row, and a table of the share of each vector path's blocks on each route. On the
// real pictures it also times each route alone (RowsAlone, below) and says how much of each
// picture lies next to a bound (PrintNearBound).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/block_order.h"
#include "bench/floor_pass.h"
#include "bench/real_pictures.h"
#include "clip/clip_test.h"
#include "clip/decide_in_double.h"
#include "clip/row_routes.h"

namespace {

// Read and write every pixel once: XOR with a value that is zero, but only at run time.
volatile std::uint32_t FloorKey = 0;

// Where the timed frames start, in bytes past a multiple of 64 (--frame-at=N, even); -1:
// wherever the allocator puts a frame's copy. The rows' speed depends on it (HeadPixels in
// clip/x86/row_driver.h).
int FrameAt = -1;

// The copy of a frame each pass works on, placed as FrameAt says.
struct WorkFrame {
    std::vector<YCbCrPixel> storage;
    YCbCrPixel* pixels;

    explicit WorkFrame(std::size_t size) : storage(size + 32), pixels(storage.data()) {
        while (FrameAt >= 0 && reinterpret_cast<std::uintptr_t>(pixels) % 64 != static_cast<std::uintptr_t>(FrameAt)) {
            ++pixels;  // 6 bytes a pixel: 32 steps meet every even offset
        }
    }
};

// One timed pass over a fresh copy of the frame per iteration.
template <typename Pass>
void RunOnFreshFrames(benchmark::State& state, const std::vector<YCbCrPixel>& source, Pass pass) {
    WorkFrame work(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), work.pixels);
        state.ResumeTiming();
        pass(work.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

// Medians of the repetitions, keyed "size/content" then pass name.
struct Key {
    std::string frame, pass;
    bool operator<(const Key& o) const { return frame != o.frame ? frame < o.frame : pass < o.pass; }
};
std::map<Key, std::vector<double>> NsPerPixel;
std::vector<std::string> PassOrder;
// "size/content" in the order the frames were made, and the contents' names.
std::vector<std::string> FrameOrder, ContentNames;

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            // Benchmark names are pass/size/content.
            const std::string name = run.run_name.function_name;
            const std::size_t a = name.find('/');
            const std::string pass = name.substr(0, a), frame = name.substr(a + 1);
            const auto items = run.counters.find("items_per_second");
            if (items == run.counters.end()) continue;
            NsPerPixel[{frame, pass}].push_back(1e9 / items->second.value);
            if (std::find(PassOrder.begin(), PassOrder.end(), pass) == PassOrder.end()) PassOrder.push_back(pass);
        }
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void PrintTable(const char* title, double (*statistic)(std::vector<double>)) {
    std::printf("\n%s over repetitions, ns per pixel (x floor, reference / this):\n", title);
    std::printf("%-30s", "frame");
    for (const std::string& pass : PassOrder) std::printf(" %24s", pass.c_str());
    std::printf("\n");
    // Frames in the order they were made, the ones that ran.
    std::vector<std::string> frames;
    for (const std::string& frame : FrameOrder) {
        const auto first = NsPerPixel.lower_bound({frame, ""});
        if (first != NsPerPixel.end() && first->first.frame == frame) frames.push_back(frame);
    }
    for (const std::string& frame : frames) {
        const auto floorIt = NsPerPixel.find({frame, "floor"});
        const auto refIt = NsPerPixel.find({frame, "reference"});
        const double floor = floorIt != NsPerPixel.end() ? statistic(floorIt->second) : 0;
        const double reference = refIt != NsPerPixel.end() ? statistic(refIt->second) : 0;
        std::printf("%-30s", frame.c_str());
        for (const std::string& pass : PassOrder) {
            const auto it = NsPerPixel.find({frame, pass});
            if (it == NsPerPixel.end()) {
                std::printf(" %24s", "-");
                continue;
            }
            const double ns = statistic(it->second);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.3f (%.2fx, %.1fx)", ns, floor > 0 ? ns / floor : 0,
                          ns > 0 ? reference / ns : 0);
            std::printf(" %24s", cell);
        }
        std::printf("\n");
    }
}

void PrintSummary() {
    // The floor and the callback first, then the rows from the plainest to the fastest.
    const auto rank = [](const std::string& pass) {
        if (pass == "floor") return -2;
        if (pass == "ProcessFrame") return -1;
        const ClipPathList paths = AllClipPaths();
        for (int i = 0; i < paths.count; ++i) {
            if (pass == paths.paths[i].name) return i;
        }
        return paths.count;
    };
    std::stable_sort(PassOrder.begin(), PassOrder.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    PrintTable("Medians", Median);
    PrintTable("Minimums", [](std::vector<double> v) { return Min(v); });
    // 4K against full HD, per pixel, for every pass and content.
    std::printf("\n3840x2160 cost per pixel relative to 1920x1080 (medians):\n");
    for (const std::string& pass : PassOrder) {
        std::printf("%-14s", pass.c_str());
        for (const std::string& content : ContentNames) {
            const auto hd = NsPerPixel.find({"1920x1080/" + content, pass});
            const auto uhd = NsPerPixel.find({"3840x2160/" + content, pass});
            if (hd == NsPerPixel.end() || uhd == NsPerPixel.end()) continue;
            std::printf(" %s %+.0f%%", content.c_str(), 100.0 * (Median(uhd->second) / Median(hd->second) - 1.0));
        }
        std::printf("\n");
    }
}

long Differences(const std::vector<YCbCrPixel>& got, const std::vector<YCbCrPixel>& expected) {
    long n = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        n += got[k].Y != expected[k].Y || got[k].Cb != expected[k].Cb || got[k].Cr != expected[k].Cr;
    }
    return n;
}

// Each route of each vector path this CPU runs, alone over whole frames (clip/row_routes.h):
// "<path>_exact", the exact decision for every block (checked against the reference like
// every row), and "<path>_look", the first look for every block with no branch and no exact
// decision, a bound on any row built on that first look (its output is not the filter's:
// close pixels come out black). Timed on the real pictures as they are.
struct AloneRow {
    std::string name;
    ClipRow row;
    bool exact;
};

const std::vector<AloneRow>& RowsAlone() {
    static const std::vector<AloneRow> routes = [] {
        std::vector<AloneRow> found;
        const RoutePathList paths = AllRoutePaths();
        for (int i = 0; i < paths.count; ++i) {
            const RoutePath& path = paths.paths[i];
            if (!path.available()) continue;
            if (path.exactAlone) found.push_back({std::string(path.name) + "_exact", path.exactAlone, true});
            if (path.lookAlone) found.push_back({std::string(path.name) + "_look", path.lookAlone, false});
        }
        return found;
    }();
    return routes;
}

// How much of each real picture no first look within 3 can decide: pixels with a switched-on
// channel, in doubles, less than 3 from a switched-on bound and none 3 or more beyond one,
// and the blocks of 16 and 32 pixels (from each row's first pixel) holding one. Those blocks
// need the exact decision whatever the row's design.
template <class Frames>
void PrintNearBound(const Frames& frames) {
    std::printf("\nPixels within 3 of a bound and not plainly out in another channel, and the blocks with one:\n");
    std::printf("%-30s %9s %9s %9s\n", "frame", "pixels", "of 16", "of 32");
    for (const auto& frame : frames) {
        if (!frame.real) continue;
        const ClipSettings& s = frame.settings;
        const double lower = -s.Tolerance, upper = 4096.0 + s.Tolerance;
        const bool on[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
        const int width = frame.size->width;
        std::uint64_t near = 0, blocks16 = 0, near16 = 0, blocks32 = 0, near32 = 0;
        bool in16 = false, in32 = false;
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const YCbCrPixel& p = frame.pixels[i];
            const double y = p.Y, cb = p.Cb, cr = p.Cr;
            const double channel[3] = {RedInDouble(y, cb, cr), GreenInDouble(y, cb, cr), BlueInDouble(y, cb, cr)};
            bool close = false, out = false;
            for (int c = 0; c < 3; ++c) {
                if (!on[c]) continue;
                const double below = lower - channel[c], above = channel[c] - upper;
                close = close || (s.CheckLower && below > -3 && below < 3) || (s.CheckUpper && above > -3 && above < 3);
                out = out || (s.CheckLower && below >= 3) || (s.CheckUpper && above >= 3);
            }
            const bool undecided = close && !out;
            near += undecided;
            in16 = in16 || undecided;
            in32 = in32 || undecided;
            const int x = static_cast<int>(i % static_cast<std::size_t>(width));
            if (x % 16 == 15 || x == width - 1) {
                ++blocks16;
                near16 += in16;
                in16 = false;
            }
            if (x % 32 == 31 || x == width - 1) {
                ++blocks32;
                near32 += in32;
                in32 = false;
            }
        }
        const auto share = [](std::uint64_t n, std::uint64_t of) { return of ? 100.0 * double(n) / double(of) : 0.0; };
        std::printf("%-30s %8.2f%% %8.2f%% %8.2f%%\n", (std::string(frame.size->name) + "/" + frame.content).c_str(),
                    share(near, frame.pixels.size()), share(near16, blocks16), share(near32, blocks32));
    }
}

// Where the time goes: for each frame (in the order main makes them) and
// each vector path this CPU runs, the share of its blocks on each route, counted by the row
// itself (clip/row_routes.h) on a copy of the frame at the frame's settings. Pixels past a
// row's last widest block count as narrower kernels' blocks and single pixels.
template <class Frames>
void PrintRouteShares(const Frames& frames) {
    std::printf("\nRoutes of the blocks, %% of each path's blocks (block: pixels per block):\n");
    std::printf("%-30s %-7s %5s", "frame", "path", "block");
    for (const char* route : RouteNames) std::printf(" %9s", route);
    std::printf("\n");
    const RoutePathList paths = AllRoutePaths();
    for (const auto& frame : frames) {
        const std::string name = std::string(frame.size->name) + "/" + frame.content;
        const int width = frame.size->width, height = frame.size->height;
        for (int i = 0; i < paths.count; ++i) {
            const RoutePath& path = paths.paths[i];
            if (!path.available()) continue;
            std::vector<YCbCrPixel> work = frame.pixels;
            const RouteCounts counts =
                CountRoutes(path, FrameInfo{0, work.data(), 0, width, height, width}, frame.settings);
            std::uint64_t blocks = 0;
            for (const std::uint64_t n : counts.blocks) blocks += n;
            std::printf("%-30s %-7s %5d", name.c_str(), path.name, path.blockPixels);
            for (const std::uint64_t n : counts.blocks) {
                const double share = blocks > 0 ? 100.0 * static_cast<double>(n) / static_cast<double>(blocks) : 0;
                char cell[16];
                if (n == 0) std::snprintf(cell, sizeof cell, "-");
                else if (share < 0.01) std::snprintf(cell, sizeof cell, "<0.01%%");
                else std::snprintf(cell, sizeof cell, "%.2f%%", share);
                std::printf(" %9s", cell);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Default: 9 repetitions of at least 0.1 s each, in random order across benchmarks so
    // that a change in the machine's load hits every pass alike; flags given override.
    std::vector<char*> args;
    std::string realPictures;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--real-pictures=", 16) == 0) {
            realPictures = argv[i] + 16;
        } else if (std::strncmp(argv[i], "--frame-at=", 11) == 0) {
            FrameAt = std::atoi(argv[i] + 11);
            if (FrameAt < 0 || FrameAt > 62 || FrameAt % 2 != 0) {
                std::fprintf(stderr, "clip_bench: --frame-at=N wants an even N from 0 to 62\n");
                return 2;
            }
        } else {
            args.push_back(argv[i]);
        }
    }
    std::string reps = "--benchmark_repetitions=9", minTime = "--benchmark_min_time=0.1",
                interleave = "--benchmark_enable_random_interleaving=true";
    bool hasReps = false, hasMin = false, hasInterleave = false;
    for (char* arg : args) {
        hasReps = hasReps || std::strncmp(arg, "--benchmark_repetitions", 23) == 0;
        hasMin = hasMin || std::strncmp(arg, "--benchmark_min_time", 20) == 0;
        hasInterleave = hasInterleave || std::strncmp(arg, "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!hasReps) args.push_back(reps.data());
    if (!hasMin) args.push_back(minTime.data());
    if (!hasInterleave) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    {
        const WorkFrame probe(3840 * 2160);
        std::printf("timed frames start %d bytes past a multiple of 64%s\n",
                    static_cast<int>(reinterpret_cast<std::uintptr_t>(probe.pixels) % 64),
                    FrameAt < 0 ? " (where the allocator puts them; --frame-at=N to choose)" : "");
    }
    const ClipPathList paths = AllClipPaths();
    struct Frame {
        const FrameSize* size;
        std::string content;
        ClipSettings settings;
        std::vector<YCbCrPixel> pixels;
        bool real = false;  // a real picture as it is (not regrouped): each route alone is timed on it
    };
    std::vector<Frame> frames;  // kept alive for the benchmarks
    frames.reserve(std::size(FrameSizes) * (std::size(ContentClasses) + 2 * std::size(RealClasses)));
    // Each real picture at tolerance 16 also cut into blocks of 32 pixels and put back in
    // another order, each block's pixels unchanged: grouped by the route they take (on the
    // widest vector path this CPU runs, the costliest of a block's parts), and shuffled. A row
    // whose speed depends on guessing the next block's route shows it between the two.
    const RoutePath* classifier = nullptr;
    for (const char* name : {"avx512", "avx2", "sse2"}) {
        const RoutePath* path = FindRoutePath(name);
        if (!classifier && path && path->available()) classifier = path;
    }
    if (!realPictures.empty() && classifier) std::printf("blocks grouped by their route on %s\n", classifier->name);
    for (const FrameSize& size : FrameSizes) {
        for (const ContentClass& content : ContentClasses) {
            frames.push_back({&size, content.name, content.settings, MakeFrame(content.content, size.width, size.height)});
        }
        if (realPictures.empty()) continue;
        for (const RealClass& real : RealClasses) {
            double gain = 0;
            std::string error;
            std::vector<YCbCrPixel> pixels = LoadRealClass(realPictures, real, size, gain, error);
            if (pixels.empty()) {
                std::fprintf(stderr, "clip_bench: %s\n", error.c_str());
                return 2;
            }
            if (gain > 0) std::printf("%s/%s: graded with chroma gain %.3f\n", size.name, real.name, gain);
            frames.push_back({&size, real.name, real.settings, std::move(pixels), true});
            if (real.settings.Tolerance != AtTolerance16.Tolerance || !classifier) continue;
            std::vector<YCbCrPixel> grouped = frames.back().pixels, shuffled = grouped;
            GroupBlocksByRoute(grouped, 32, RouteAlone(*classifier, real.settings, 32));
            ShuffleBlocks(shuffled, 32, 20261218);
            frames.push_back({&size, std::string(real.name) + "_grouped", real.settings, std::move(grouped)});
            frames.push_back({&size, std::string(real.name) + "_shuffled", real.settings, std::move(shuffled)});
        }
    }
    if (realPictures.empty()) std::printf("no real pictures (--real-pictures=DIR; scripts/bench.sh makes them)\n");
    for (const Frame& made : frames) {
        const std::vector<YCbCrPixel>* source = &made.pixels;
        const std::string frame = std::string(made.size->name) + "/" + made.content;
        FrameOrder.push_back(frame);
        if (std::find(ContentNames.begin(), ContentNames.end(), made.content) == ContentNames.end()) {
            ContentNames.push_back(made.content);
        }
        const int width = made.size->width, height = made.size->height;
        const ClipSettings settings = made.settings;
        {
            benchmark::RegisterBenchmark(("floor/" + frame).c_str(), [source](benchmark::State& state) {
                RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) { FloorPassSse2(p, source->size(), FloorKey); });
            });
            benchmark::RegisterBenchmark(("ProcessFrame/" + frame).c_str(),
                                         [source, width, height, settings](benchmark::State& state) {
                                             HostSettings host(settings);
                                             FilterInstance instance = host.Instance();
                                             RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) {
                                                 FrameInfo info{0, p, 0, width, height, width};
                                                 ProcessFrame(&instance, &info);
                                             });
                                         });
            for (int i = 0; i < paths.count; ++i) {
                const ClipPath& path = paths.paths[i];
                if (!path.available()) continue;
                if (std::strcmp(path.name, "x87") == 0) continue;  // for CPUs without SSE2 only
                const ClipRow row = path.row;
                benchmark::RegisterBenchmark((std::string(path.name) + "/" + frame).c_str(),
                                             [source, width, height, settings, row](benchmark::State& state) {
                                                 RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) {
                                                     ClipFrame(FrameInfo{0, p, 0, width, height, width}, settings, row);
                                                 });
                                             });
            }
            if (made.real) {
                for (const AloneRow& alone : RowsAlone()) {
                    const ClipRow row = alone.row;
                    benchmark::RegisterBenchmark((alone.name + "/" + frame).c_str(),
                                                 [source, width, height, settings, row](benchmark::State& state) {
                                                     RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) {
                                                         ClipFrame(FrameInfo{0, p, 0, width, height, width}, settings, row);
                                                     });
                                                 });
                }
            }
        }
    }

    // Every pass must leave exactly what the reference leaves, on every frame measured, at
    // that frame's settings. The checksums are the ones tambril_dll_bench prints for the DLL.
    std::printf("%-30s %9s %18s %18s %10s %8s\n", "frame", "tolerance", "frame checksum", "output checksum", "visible",
                "share");
    long differences = 0;
    for (const Frame& frame : frames) {
        const int width = frame.size->width, height = frame.size->height;
        const ClipSettings settings = frame.settings;
        std::vector<YCbCrPixel> expected = frame.pixels;
        ClipFrame(FrameInfo{0, expected.data(), 0, width, height, width}, settings, ClipRowReference);
        for (int i = 0; i <= paths.count; ++i) {
            std::vector<YCbCrPixel> got = frame.pixels;
            FrameInfo info{0, got.data(), 0, width, height, width};
            if (i == paths.count) {
                HostSettings host(settings);
                FilterInstance instance = host.Instance();
                ProcessFrame(&instance, &info);
            } else if (paths.paths[i].available()) {
                ClipFrame(info, settings, paths.paths[i].row);
            } else {
                continue;
            }
            differences += Differences(got, expected);
        }
        for (const AloneRow& alone : RowsAlone()) {
            if (!alone.exact) continue;
            std::vector<YCbCrPixel> got = frame.pixels;
            ClipFrame(FrameInfo{0, got.data(), 0, width, height, width}, settings, alone.row);
            differences += Differences(got, expected);
        }
        long visible = 0;
        for (const YCbCrPixel& p : expected) visible += p.Y != 0 || p.Cb != 0 || p.Cr != 0;
        std::printf("%-30s %9d   %016" PRIx64 "   %016" PRIx64 " %10ld %7.2f%%\n",
                    (std::string(frame.size->name) + "/" + frame.content).c_str(), int(settings.Tolerance),
                    FrameChecksum(frame.pixels.data(), frame.pixels.size()),
                    FrameChecksum(expected.data(), expected.size()), visible,
                    100.0 * static_cast<double>(visible) / static_cast<double>(expected.size()));
    }
    std::printf("pixels that differ from the reference, over every frame and pass: %ld\n", differences);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary();
    PrintRouteShares(frames);
    PrintNearBound(frames);
    benchmark::Shutdown();
    return 0;
}
