// TAMBRIL — colour-range diagnostic filter.
// Speed of the clip test per pixel, against the cost of touching every pixel once.
//
//   clip_bench [google-benchmark flags, e.g. --benchmark_repetitions=9]
//
// For 1920x1080 and 3840x2160 frames of five kinds of content, times: the host's callback
// ProcessFrame (dispatched), every row path this CPU runs (through the frame walk), and the
// floor: one pass that reads and writes every pixel once (an XOR with a value the compiler
// cannot know), which no filter can beat. Every iteration starts from the same unfiltered
// frame: it is copied into the working buffer with the timer paused, so only the pass is
// timed. Times are the process's CPU time, which other programs on a shared machine
// disturb less than wall time. After the run a summary gives medians over the repetitions
// in ns per pixel and the ratios to the floor and to the reference row.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "clip/clip_test.h"

namespace {

struct Size {
    const char* name;
    int width, height;
};
constexpr Size Sizes[] = {{"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

enum class Content { Natural, InRange, OutOfRange, Random, NearBound };
constexpr struct {
    Content content;
    const char* name;
} Contents[] = {{Content::Natural, "natural"},
                {Content::InRange, "in_range"},
                {Content::OutOfRange, "out_of_range"},
                {Content::Random, "random"},
                {Content::NearBound, "near_bound"}};

std::int16_t Clamp16(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

// Frames for the default settings (tolerance 16, every switch on): range -16 .. 4112.
std::vector<YCbCrPixel> MakeFrame(Content content, int width, int height) {
    std::vector<YCbCrPixel> frame(static_cast<std::size_t>(width) * height);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            YCbCrPixel& p = frame[static_cast<std::size_t>(r) * width + c];
            // Coordinates in 0..1, so both sizes show the same picture.
            const double u = static_cast<double>(c) / width, v = static_cast<double>(r) / height;
            switch (content) {
                case Content::Natural: {
                    // Soft gradients and texture with a little noise: mostly in range, with a
                    // blown-out highlight, a saturated red patch and crushed shadows clipping.
                    const double noise = static_cast<int>(random() % 41) - 20;
                    double y = 2000 + 1400 * std::sin(6.0 * u + 2.0 * v) * std::cos(3.0 * v) + noise;
                    double cb = 300 * std::sin(4.0 * v + u) + noise, cr = 250 * std::cos(5.0 * u) - noise;
                    const double dx = u - 0.7, dy = v - 0.3;
                    if (dx * dx + dy * dy < 0.01) y = 4150 + 200 * (0.01 - dx * dx - dy * dy) / 0.01 + noise;
                    if (u > 0.1 && u < 0.2 && v > 0.6 && v < 0.75) cr = 1800 + noise, y = 1900 + noise;
                    if (u > 0.4 && u < 0.5 && v > 0.85) y = -40 + noise, cb = cr = 0;
                    p = {Clamp16(y), Clamp16(cb), Clamp16(cr)};
                    break;
                }
                case Content::InRange:
                    p = {static_cast<std::int16_t>(1000 + random() % 2001), static_cast<std::int16_t>(random() % 1001 - 500),
                         static_cast<std::int16_t>(random() % 1001 - 500)};
                    break;
                case Content::OutOfRange:
                    p = {static_cast<std::int16_t>(4200 + random() % 3801), static_cast<std::int16_t>(random() % 101 - 50),
                         static_cast<std::int16_t>(random() % 101 - 50)};
                    break;
                case Content::Random:
                    p = {static_cast<std::int16_t>(any16(random)), static_cast<std::int16_t>(any16(random)),
                         static_cast<std::int16_t>(any16(random))};
                    break;
                case Content::NearBound: {
                    // One channel within 4 of a bound, the others anywhere they fall.
                    const double bound = random() % 2 ? -16.0 : 4112.0;
                    const double cb = static_cast<int>(random() % 4001) - 2000.0;
                    const double cr = static_cast<int>(random() % 4001) - 2000.0;
                    const double rest[3] = {1.402 * cr, -0.344 * cb - 0.714 * cr, 1.772 * cb};
                    const double y = bound - rest[random() % 3] + (static_cast<int>(random() % 9) - 4);
                    p = {Clamp16(y), Clamp16(cb), Clamp16(cr)};
                    break;
                }
            }
        }
    }
    return frame;
}

// Read and write every pixel once: XOR with a value that is zero, but only at run time.
volatile std::uint32_t FloorKey = 0;
void FloorPass(YCbCrPixel* pixels, std::size_t count) {
    const __m128i key = _mm_set1_epi32(static_cast<int>(FloorKey));
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    const std::size_t size = count * sizeof(YCbCrPixel);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        __m128i* q = reinterpret_cast<__m128i*>(bytes + i);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
        const __m128i c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
        _mm_storeu_si128(q, _mm_xor_si128(a, key));
        _mm_storeu_si128(q + 1, _mm_xor_si128(b, key));
        _mm_storeu_si128(q + 2, _mm_xor_si128(c, key));
        _mm_storeu_si128(q + 3, _mm_xor_si128(d, key));
    }
    for (; i < size; ++i) bytes[i] ^= static_cast<unsigned char>(FloorKey);
}

constexpr ClipSettings Defaults{16, true, true, true, true, true};

// One timed pass over a fresh copy of the frame per iteration.
template <typename Pass>
void RunOnFreshFrames(benchmark::State& state, const std::vector<YCbCrPixel>& source, Pass pass) {
    std::vector<YCbCrPixel> work(source.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(source.begin(), source.end(), work.begin());
        state.ResumeTiming();
        pass(work.data());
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
    std::printf("%-24s", "frame");
    for (const std::string& pass : PassOrder) std::printf(" %24s", pass.c_str());
    std::printf("\n");
    std::vector<std::string> frames;
    for (const auto& [key, values] : NsPerPixel) {
        if (std::find(frames.begin(), frames.end(), key.frame) == frames.end()) frames.push_back(key.frame);
    }
    for (const std::string& frame : frames) {
        const auto floorIt = NsPerPixel.find({frame, "floor"});
        const auto refIt = NsPerPixel.find({frame, "reference"});
        const double floor = floorIt != NsPerPixel.end() ? statistic(floorIt->second) : 0;
        const double reference = refIt != NsPerPixel.end() ? statistic(refIt->second) : 0;
        std::printf("%-24s", frame.c_str());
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
        for (const auto& content : Contents) {
            const auto hd = NsPerPixel.find({std::string("1920x1080/") + content.name, pass});
            const auto uhd = NsPerPixel.find({std::string("3840x2160/") + content.name, pass});
            if (hd == NsPerPixel.end() || uhd == NsPerPixel.end()) continue;
            std::printf(" %s %+.0f%%", content.name, 100.0 * (Median(uhd->second) / Median(hd->second) - 1.0));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Default: 9 repetitions of at least 0.1 s each, in random order across benchmarks so
    // that a change in the machine's load hits every pass alike; flags given override.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9", minTime = "--benchmark_min_time=0.1",
                interleave = "--benchmark_enable_random_interleaving=true";
    bool hasReps = false, hasMin = false, hasInterleave = false;
    for (int i = 1; i < argc; ++i) {
        hasReps = hasReps || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
        hasMin = hasMin || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        hasInterleave = hasInterleave || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    }
    if (!hasReps) args.push_back(reps.data());
    if (!hasMin) args.push_back(minTime.data());
    if (!hasInterleave) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const ClipPathList paths = AllClipPaths();
    std::vector<std::vector<YCbCrPixel>> frames;  // kept alive for the benchmarks
    frames.reserve(std::size(Sizes) * std::size(Contents));
    for (const Size& size : Sizes) {
        for (const auto& content : Contents) {
            frames.push_back(MakeFrame(content.content, size.width, size.height));
            const std::vector<YCbCrPixel>* source = &frames.back();
            const std::string frame = std::string(size.name) + "/" + content.name;
            const int width = size.width, height = size.height;
            benchmark::RegisterBenchmark(("floor/" + frame).c_str(), [source](benchmark::State& state) {
                RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) { FloorPass(p, source->size()); });
            });
            benchmark::RegisterBenchmark(("ProcessFrame/" + frame).c_str(), [source, width, height](benchmark::State& state) {
                std::int32_t slider[1] = {Defaults.Tolerance};
                std::int32_t checks[5] = {1, 1, 1, 1, 1};
                FilterInstance instance{};
                instance.sliderValues = slider;
                instance.checkValues = checks;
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
                                             [source, width, height, row](benchmark::State& state) {
                                                 RunOnFreshFrames(state, *source, [&](YCbCrPixel* p) {
                                                     ClipFrame(FrameInfo{0, p, 0, width, height, width}, Defaults, row);
                                                 });
                                             })
                    ;
            }
        }
    }

    // Every pass must leave exactly what the reference leaves, on every frame measured.
    long differences = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Size& size = Sizes[f / std::size(Contents)];
        std::vector<YCbCrPixel> expected = frames[f];
        ClipFrame(FrameInfo{0, expected.data(), 0, size.width, size.height, size.width}, Defaults, ClipRowReference);
        for (int i = 0; i <= paths.count; ++i) {
            std::vector<YCbCrPixel> got = frames[f];
            FrameInfo info{0, got.data(), 0, size.width, size.height, size.width};
            if (i == paths.count) {
                std::int32_t slider[1] = {Defaults.Tolerance}, checks[5] = {1, 1, 1, 1, 1};
                FilterInstance instance{};
                instance.sliderValues = slider;
                instance.checkValues = checks;
                ProcessFrame(&instance, &info);
            } else if (paths.paths[i].available()) {
                ClipFrame(info, Defaults, paths.paths[i].row);
            }
            for (std::size_t k = 0; k < got.size(); ++k) {
                differences += got[k].Y != expected[k].Y || got[k].Cb != expected[k].Cb || got[k].Cr != expected[k].Cr;
            }
        }
    }
    std::printf("pixels that differ from the reference, over every frame and pass: %ld\n", differences);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary();
    benchmark::Shutdown();
    return 0;
}
