// TAMBRIL — colour-range diagnostic filter.
// Speed of tambril_filter.dll as the host runs it: loaded by the Windows loader, its frame
// callback called through the host's records, against a floor pass over the same frames.
//
//   tambril_dll_bench [--repetitions N] [--size 1920x1080|3840x2160]... [--real-pictures DIR]
//                     [--emulated] [dll]
//
// dll defaults to tambril_filter.dll beside this program. The frames are clip_bench's
// (bench/bench_frames.h), each kind at its own settings, which reach the DLL as the host
// hands them: the slider at the tolerance, every check box on. For each size, every
// repetition runs each kind of content once through each pass, the kinds in a rotating
// order and the two passes in alternating order, so that a change in the machine's load
// hits every pass and kind alike. Each pass works on a fresh copy of its frame, copied in
// untimed, and is timed alone with QueryPerformanceCounter (wall time). The table gives the
// medians in ns per pixel and the callback's ratio to the floor.
//
// The DLL's output is checked without a decision of its own: every pixel must be left as it
// was or turned black, and every repetition must leave the same pixels visible. The output
// checksum is FrameChecksum's, which clip_bench prints for the reference's output of the
// same frame. --emulated marks the times as taken under an emulator, where they mean nothing.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_frames.h"
#include "bench/dll_bench/floor_sse2.h"
#include "bench/real_pictures.h"
#include "host/filter_declaration.h"

namespace {

// Zero, but only at run time: the floor's XOR cannot be left out.
volatile std::uint32_t FloorKey = 0;

// The floor for CPUs without SSE2: the frame as 32-bit words.
void FloorWords(YCbCrPixel* pixels, std::size_t count, std::uint32_t key) {
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    const std::size_t size = count * sizeof(YCbCrPixel);
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        word ^= key;
        std::memcpy(bytes + i, &word, 4);
    }
    for (; i < size; ++i) bytes[i] ^= static_cast<unsigned char>(key);
}

struct Options {
    int repetitions = 15;
    std::vector<const FrameSize*> sizes;
    bool emulated = false;
    std::string dll;
    std::string realPictures;  // the files of bench/real_pictures.h, or none
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--repetitions" && i + 1 < argc) {
            options.repetitions = std::atoi(argv[++i]);
            if (options.repetitions < 1) return false;
        } else if (arg == "--size" && i + 1 < argc) {
            const std::string name = argv[++i];
            const FrameSize* found = nullptr;
            for (const FrameSize& size : FrameSizes)
                if (name == size.name) found = &size;
            if (found == nullptr) return false;
            options.sizes.push_back(found);
        } else if (arg == "--real-pictures" && i + 1 < argc) {
            options.realPictures = argv[++i];
        } else if (arg == "--emulated") {
            options.emulated = true;
        } else if (arg.rfind("--", 0) != 0 && options.dll.empty()) {
            options.dll = arg;
        } else {
            return false;
        }
    }
    if (options.sizes.empty())
        for (const FrameSize& size : FrameSizes) options.sizes.push_back(&size);
    if (options.dll.empty()) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        std::string beside(path, length);
        beside.erase(beside.find_last_of("\\/") + 1);
        options.dll = beside + "tambril_filter.dll";
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// What the callback left of one frame, from its first repetition, to hold the later ones to.
struct Output {
    bool seen = false;
    std::vector<std::uint8_t> visible;  // one bit per pixel: left as it was and not black
    std::uint64_t checksum = 0;
    long visibleCount = 0;
    long changed = 0;      // pixels neither left as they were nor turned black, all repetitions
    int differentRuns = 0;  // repetitions that left other pixels visible than the first
    int failedCalls = 0;   // calls that did not return 1
};

void CheckOutput(const std::vector<YCbCrPixel>& source, const std::vector<YCbCrPixel>& got, Output& output) {
    std::vector<std::uint8_t> visible((got.size() + 7) / 8, 0);
    long count = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
        const YCbCrPixel& p = got[k];
        const YCbCrPixel& s = source[k];
        const bool black = p.Y == 0 && p.Cb == 0 && p.Cr == 0;
        const bool kept = p.Y == s.Y && p.Cb == s.Cb && p.Cr == s.Cr;
        if (!black && !kept) ++output.changed;
        if (!black) {
            visible[k / 8] = static_cast<std::uint8_t>(visible[k / 8] | (1u << (k % 8)));
            ++count;
        }
    }
    if (!output.seen) {
        output.seen = true;
        output.visible = std::move(visible);
        output.checksum = FrameChecksum(got.data(), got.size());
        output.visibleCount = count;
    } else if (visible != output.visible) {
        ++output.differentRuns;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: tambril_dll_bench [--repetitions N] [--size 1920x1080|3840x2160]... "
                     "[--real-pictures DIR] [--emulated] [dll]\n");
        return 2;
    }
    if (options.emulated)
        std::printf("EMULATED: this program runs under an emulator; its times mean nothing.\n");

    const HMODULE module = LoadLibraryA(options.dll.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "tambril_dll_bench: the loader cannot load %s (error %lu)\n", options.dll.c_str(),
                     GetLastError());
        return 2;
    }
    // GetProcAddress hands out every export as one generic function type.
    using GetFilterTableFn = const FilterTable*(HOST_CALL*)();
    const auto getFilterTable = reinterpret_cast<GetFilterTableFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")));
    const FilterTable* table = getFilterTable ? getFilterTable() : nullptr;
    if (table == nullptr || table->frameCallback == nullptr) {
        std::fprintf(stderr, "tambril_dll_bench: %s gives no filter table with a frame callback\n", options.dll.c_str());
        return 2;
    }
    const FrameCallback callback = table->frameCallback;

    __builtin_cpu_init();
    const bool sse2 = __builtin_cpu_supports("sse2");
    void (*const floor)(YCbCrPixel*, std::size_t, std::uint32_t) = sse2 ? FloorSse2 : FloorWords;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::printf("module: %s\n", options.dll.c_str());
    std::printf("CPU offers:%s%s%s; floor pass: %s; clock: %.0f ticks per second; %d repetitions\n",
                sse2 ? " SSE2" : " no SSE2", __builtin_cpu_supports("sse4.2") ? " SSE4.2" : "",
                __builtin_cpu_supports("avx2") ? " AVX2" : "", sse2 ? "SSE2" : "32-bit words",
                double(frequency.QuadPart), options.repetitions);
    std::fflush(stdout);

    // The made-up classes, then the real pictures' when there are files for them.
    struct Class {
        std::string name;
        ClipSettings settings;
        const ContentClass* made;
        const RealClass* real;
    };
    std::vector<Class> classes;
    for (const ContentClass& content : ContentClasses) classes.push_back({content.name, content.settings, &content, nullptr});
    if (!options.realPictures.empty()) {
        for (const RealClass& real : RealClasses) classes.push_back({real.name, real.settings, nullptr, &real});
    }
    const int classCount = static_cast<int>(classes.size());
    struct Row {
        std::string frame;
        int tolerance;
        double floor, callback;
        Output output;
        std::uint64_t frameChecksum;
    };
    std::vector<Row> rows;
    bool consistent = true;
    for (const FrameSize* size : options.sizes) {
        const std::size_t pixels = static_cast<std::size_t>(size->width) * size->height;
        std::vector<std::vector<YCbCrPixel>> sources;
        for (const Class& c : classes) {
            if (c.made) {
                sources.push_back(MakeFrame(c.made->content, size->width, size->height));
                continue;
            }
            double gain = 0;
            std::string error;
            sources.push_back(LoadRealClass(options.realPictures, *c.real, *size, gain, error));
            if (sources.back().empty()) {
                std::fprintf(stderr, "tambril_dll_bench: %s\n", error.c_str());
                return 2;
            }
        }
        std::vector<YCbCrPixel> work(pixels);
        std::printf("%s: %d frames made; timing\n", size->name, classCount);
        std::fflush(stdout);
        std::vector<std::vector<double>> floorNs(classCount), callbackNs(classCount);
        std::vector<Output> outputs(classCount);

        for (int r = 0; r < options.repetitions; ++r) {
            for (int k = 0; k < classCount; ++k) {
                const int c = (k + r) % classCount;
                const Class& content = classes[c];
                for (int step = 0; step < 2; ++step) {
                    const bool callbackPass = (step + r) % 2 == 0;
                    std::copy(sources[c].begin(), sources[c].end(), work.begin());
                    HostSettings host(content.settings);
                    FilterInstance instance = host.Instance();
                    FrameInfo frame{0, work.data(), 0, size->width, size->height, size->width};
                    std::int32_t result = 1;
                    LARGE_INTEGER start, end;
                    QueryPerformanceCounter(&start);
                    if (callbackPass)
                        result = callback(&instance, &frame);
                    else
                        floor(work.data(), pixels, FloorKey);
                    QueryPerformanceCounter(&end);
                    const double ns = 1e9 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart) / double(pixels);
                    if (!callbackPass) {
                        floorNs[c].push_back(ns);
                        continue;
                    }
                    callbackNs[c].push_back(ns);
                    if (result != 1) ++outputs[c].failedCalls;
                    CheckOutput(sources[c], work, outputs[c]);
                }
            }
        }
        for (int c = 0; c < classCount; ++c) {
            const Output& output = outputs[c];
            consistent = consistent && output.changed == 0 && output.differentRuns == 0 && output.failedCalls == 0;
            rows.push_back({std::string(size->name) + "/" + classes[c].name, int(classes[c].settings.Tolerance),
                            Median(floorNs[c]), Median(callbackNs[c]), output,
                            FrameChecksum(sources[c].data(), sources[c].size())});
        }
    }

    std::printf("\n%sMedians over %d repetitions, ns per pixel; the callback's time as a multiple of the floor's:\n",
                options.emulated ? "EMULATED (times mean nothing): " : "", options.repetitions);
    std::printf("%-30s %9s %9s %9s %8s %18s %18s %10s\n", "frame", "tolerance", "floor", "callback", "x floor",
                "frame checksum", "output checksum", "visible");
    for (const Row& row : rows) {
        std::printf("%-30s %9d %9.3f %9.3f %7.2fx   %016" PRIx64 "   %016" PRIx64 " %10ld\n", row.frame.c_str(),
                    row.tolerance, row.floor, row.callback, row.floor > 0 ? row.callback / row.floor : 0.0,
                    row.frameChecksum, row.output.checksum, row.output.visibleCount);
        if (row.output.changed || row.output.differentRuns || row.output.failedCalls)
            std::printf("FAIL %s: %ld pixels neither kept nor black, %d repetitions left other pixels visible, "
                        "%d calls did not return 1\n",
                        row.frame.c_str(), row.output.changed, row.output.differentRuns, row.output.failedCalls);
    }
    std::printf("%s\n", consistent ? "every repetition left the same output; every pixel kept or black"
                                   : "the DLL's output was not the same on every repetition");
    FreeLibrary(module);
    return consistent ? 0 : 1;
}
