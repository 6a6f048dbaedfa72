// Where tambril-check's time goes per frame: the conversion to host pixels, the filter's
// clip row, the whole check (counted straight from the samples where this CPU does, as
// tambril-check does) and the whole check with every row converted first; then each
// conversion this CPU runs for the layout, alone; then each matrix's count rows, alone, and
// the whole check with each matrix. Prints the median of repeated runs in ns per pixel, all
// measured in this one run (scripts/bench_check.sh reads the first four lines by position);
// last, a thumbnail of the page, its picture rows alone and whole with each vector build.
// Usage: tambril_check_stage_bench [colour space, e.g. 420jpeg] [repeats] [FILE.y4m]
// With a Y4M file, its first frame (and its size and colour space) takes the made frame's
// place: the figures then are those of that picture.
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip/clip_test.h"
#include "tools/tambril_check/check/frame_check.h"
#include "tools/tambril_check/render/thumbnail.h"
#include "tools/tambril_check/report/html_report.h"

namespace {

// A frame like a picture: smooth gradients, with about 1% of the pixels pushed past white.
Y4mFrame MakeFrame(const Y4mFormat& f) {
    Y4mFrame frame;
    frame.data.resize(f.FrameBytes());
    const int bytes = f.BytesPerSample();
    const std::uint32_t max = (1u << f.bitDepth) - 1;
    for (int plane = 0; plane < f.planes; ++plane) {
        const int w = plane ? f.ChromaWidth() : f.width, h = plane ? f.ChromaHeight() : f.height;
        std::uint8_t* p = frame.Plane(f, plane);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint32_t v = plane == 0 ? (x * 3 + y) % 150 + 40 : 110 + (x + 2 * y) % 36;
                v <<= f.bitDepth - 8;
                if (plane == 0 && x % 100 == 0) v = max;
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                p[i * bytes] = static_cast<std::uint8_t>(v);
                if (bytes == 2) p[i * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        }
    }
    return frame;
}

template <typename F>
double MedianNsPerPixel(int repeats, double pixels, F&& work) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] / pixels;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string space = argc > 1 ? argv[1] : "420jpeg";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
    Y4mFormat format;
    Y4mFrame frame;
    if (argc > 3) {
        const int fd = open(argv[3], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[3]);
            return 2;
        }
        try {
            FileSource source(fd, argv[3]);
            Y4mReader reader(source);
            format = reader.Format();
            if (!reader.ReadFrame(frame)) throw InputError(std::string(argv[3]) + ": no frame");
        } catch (const InputError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
    } else {
        format = ParseY4mHeader("YUV4MPEG2 W1920 H1080 C" + space);
        frame = MakeFrame(format);
    }
    const double pixels = static_cast<double>(format.width) * format.height;
    const ClipSettings settings{16, true, true, true, true, true};

    HostRowConverter converter(format);
    std::vector<YCbCrPixel> host(static_cast<std::size_t>(format.width) * format.height);
    const double convert = MedianNsPerPixel(repeats, pixels, [&] {
        for (int y = 0; y < format.height; ++y) converter.ConvertRow(frame, y, host.data() + y * format.width);
    });
    const std::vector<YCbCrPixel> converted = host;
    const ClipRow row = BestClipRow();
    const double clip = MedianNsPerPixel(repeats, pixels, [&] {
        host = converted;  // the row paints pixels: every run starts from the same frame
        ClipFrame(FrameInfo{0, host.data(), 0, format.width, format.height, format.width}, settings, row);
    });
    const double copy = MedianNsPerPixel(repeats, pixels, [&] { host = converted; });
    FrameChecker checker(format, settings);
    std::uint64_t kept = 0;
    const double whole = MedianNsPerPixel(repeats, pixels, [&] { kept = checker.Check(frame, 0).outOfRange; });
    // The same with the count row named: every row converted to host pixels first.
    const CountPath* best = nullptr;
    for (int i = 0; i < AllCountPaths().count; ++i) {
        if (AllCountPaths().paths[i].available()) best = &AllCountPaths().paths[i];
    }
    FrameChecker converting(format, settings, {}, best);
    const double wholeConverted =
        MedianNsPerPixel(repeats, pixels, [&] { kept = converting.Check(frame, 0).outOfRange; });

    std::printf("%dx%d %s, median of %d, ns per pixel:\n", format.width, format.height,
                argc > 3 ? argv[3] : space.c_str(), repeats);
    std::printf("  conversion to host pixels   %6.3f\n", convert);
    std::printf("  clip row (best path)        %6.3f\n", clip - copy);
    std::printf("  whole check, one frame      %6.3f  (%.0f frames/s without reading; %.2f%% kept)\n", whole,
                1e9 / (whole * pixels), 100.0 * static_cast<double>(kept) / pixels);
    std::printf("  whole check, rows converted %6.3f  (the %s count row on host pixels%s)\n", wholeConverted,
                best->name, HostRowConverter(format).CountsDirect() ? "" : "; the line above counts the same way");
    for (const char* path : {"tables", "avx2"}) {
        if (const char* why = HostRowConverter::WhyNot(format, path)) {
            std::printf("  conversion, %-6s          (not run: %s)\n", path, why);
            continue;
        }
        const HostRowConverter forced(format, path);
        const double ns = MedianNsPerPixel(repeats, pixels, [&] {
            for (int y = 0; y < format.height; ++y) forced.ConvertRow(frame, y, host.data() + y * format.width);
        });
        std::printf("  conversion, %-6s          %6.3f\n", path, ns);
    }
    // Each matrix's count rows over the converted frame (no mask), and the whole check with
    // the fastest of them.
    for (const ColourMatrix matrix : {ColourMatrix::Filter, ColourMatrix::Bt709, ColourMatrix::Bt2020nc}) {
        const CountPathList paths = MatrixCountPaths(matrix);
        for (int i = 0; i < paths.count; ++i) {
            const CountPath& path = paths.paths[i];
            if (!path.available()) {
                std::printf("  count row, %-8s %-9s (not run on this CPU)\n", MatrixName(matrix), path.name);
                continue;
            }
            ClipCounts counts;
            const double ns = MedianNsPerPixel(repeats, pixels, [&] {
                for (int y = 0; y < format.height; ++y) {
                    path.row(converted.data() + y * format.width, format.width, settings, counts, nullptr);
                }
            });
            std::printf("  count row, %-8s %-9s %6.3f\n", MatrixName(matrix), path.name, ns);
        }
        FrameChecker matrixChecker(format, settings, {}, nullptr, matrix);
        const double ns = MedianNsPerPixel(repeats, pixels, [&] { kept = matrixChecker.Check(frame, 0).outOfRange; });
        std::printf("  whole check, %-8s        %6.3f  (%.0f frames/s without reading)\n", MatrixName(matrix), ns,
                    1e9 / (ns * pixels));
    }
    // A thumbnail of the page: the checker's picture rows alone, then the whole thumbnail
    // with each vector build of its band rows (sse2, avx2, avx512).
    std::vector<YCbCrPixel> pictureRow(static_cast<std::size_t>(format.width));
    std::vector<std::uint8_t> keptRow(pictureRow.size());
    const double pictureRows = MedianNsPerPixel(repeats, pixels, [&] {
        for (int y = 0; y < format.height; ++y) checker.PictureRow(frame, 0, y, pictureRow.data(), keptRow.data());
    });
    std::printf("  thumbnail, picture rows     %6.3f\n", pictureRows);
    const ThumbnailRows rows = [&](int y, YCbCrPixel* p, std::uint8_t* k) { checker.PictureRow(frame, 0, y, p, k); };
    for (const char* path : {"sse2", "avx2", "avx512"}) {
        try {
            const double ns = MedianNsPerPixel(repeats, pixels, [&] {
                MakeThumbnail(format.width, format.height, rows, settings, ColourMatrix::Filter, HtmlPictureWidth, path);
            });
            std::printf("  thumbnail, %-6s           %6.3f\n", path, ns);
        } catch (const std::invalid_argument&) {
            std::printf("  thumbnail, %-6s           (not run on this CPU)\n", path);
        }
    }
    return 0;
}
