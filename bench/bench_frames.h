// TAMBRIL — colour-range diagnostic filter.
// The frames both benchmarks measure: the native one (clip_bench) and the one of the DLL
// under the Windows loader (tambril_dll_bench). Each kind of content comes with the settings
// it is measured at, and HostSettings hands them to the callback as the host does. MakeFrame
// draws only from the raw output of std::mt19937 and computes its doubles as IEEE doubles,
// x87 or SSE2, so the 64-bit and the 32-bit build make the same frames; both benchmarks print
// each frame's FrameChecksum, and the checksum of what the filter left of it, to show it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "host/host_records.h"

struct FrameSize {
    const char* name;
    int width, height;
};
inline constexpr FrameSize FrameSizes[] = {{"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};

enum class Content { Natural, InRange, OutOfRange, Random, NearBound, Black, Letterbox, Within3, Ties };

struct ContentClass {
    Content content;
    const char* name;
    ClipSettings settings;  // every check box on; the slider at the tolerance
};

inline constexpr ClipSettings AtTolerance16{16, true, true, true, true, true};  // the defaults
inline constexpr ClipSettings AtTolerance0{0, true, true, true, true, true};

inline constexpr ContentClass ContentClasses[] = {
    {Content::Natural, "natural", AtTolerance16},        // a picture: gradients, texture, a few clipping areas
    {Content::InRange, "in_range", AtTolerance16},       // every pixel plainly inside
    {Content::OutOfRange, "out_of_range", AtTolerance16},  // every pixel plainly outside
    {Content::Random, "random", AtTolerance16},          // Y, Cb, Cr: any 16-bit values
    {Content::NearBound, "near_bound", AtTolerance16},   // one channel within 4 of -16 or 4112
    {Content::Black, "black_t0", AtTolerance0},          // Y = Cb = Cr = 0: black frames, fades
    {Content::Letterbox, "letterbox_t0", AtTolerance0},  // a 2.39:1 natural picture between black bars
    {Content::Within3, "within3_t0", AtTolerance0},      // one channel within 3 of 0 or 4096
    {Content::Ties, "ties_t0", AtTolerance0},            // one channel exactly on 0 or 4096, chroma not zero
};

// The host's records of these settings, as the frame callback reads them: the slider at the
// tolerance, each check box 1 when on. Instance() points into this object.
struct HostSettings {
    std::int32_t slider[1];
    std::int32_t checks[CheckBoxCount];
    explicit HostSettings(const ClipSettings& s)
        : slider{s.Tolerance}, checks{s.CheckRed, s.CheckGreen, s.CheckBlue, s.CheckLower, s.CheckUpper} {}
    FilterInstance Instance() {
        FilterInstance instance{};
        instance.sliderValues = slider;
        instance.checkValues = checks;
        return instance;
    }
};

namespace bench_frames_detail {

inline std::int16_t Clamp16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

// On an x87 without SSE2 doubles, every sum and product is rounded to a 53-bit significand
// while this lives, so it equals the IEEE double one (the values here are far from where the
// x87's wider exponent could matter); the caller's control word comes back. Elsewhere it
// does nothing.
#if defined(__i386__) && !defined(__SSE2_MATH__)
class DoubleArithmetic {
public:
    DoubleArithmetic() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_) : : "memory");
        const std::uint16_t exact = static_cast<std::uint16_t>((saved_ & ~0x0F00u) | 0x0200u);
        __asm__ volatile("fldcw %0" : : "m"(exact) : "memory");
    }
    ~DoubleArithmetic() { __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    DoubleArithmetic(const DoubleArithmetic&) = delete;
    DoubleArithmetic& operator=(const DoubleArithmetic&) = delete;

private:
    std::uint16_t saved_;
};
#else
struct DoubleArithmetic {};
#endif

// The x87's sine and cosine leave extra bits in the register, whatever its precision
// setting; a store rounds them to the double every other build sees.
inline double Stored(double x) {
#if defined(__i386__) && !defined(__SSE2_MATH__)
    volatile double stored = x;
    return stored;
#else
    return x;
#endif
}

// The pixel of a soft, textured picture at (u, v) in 0..1: mostly in range at tolerance 16,
// with a blown-out highlight, a saturated red patch and crushed shadows that clip.
inline YCbCrPixel NaturalPixel(double u, double v, std::mt19937& random) {
    const double noise = static_cast<int>(random() % 41) - 20;
    double y = 2000 + 1400 * Stored(std::sin(6.0 * u + 2.0 * v)) * Stored(std::cos(3.0 * v)) + noise;
    double cb = 300 * Stored(std::sin(4.0 * v + u)) + noise, cr = 250 * Stored(std::cos(5.0 * u)) - noise;
    const double dx = u - 0.7, dy = v - 0.3;
    if (dx * dx + dy * dy < 0.01) y = 4150 + 200 * (0.01 - dx * dx - dy * dy) / 0.01 + noise;
    if (u > 0.1 && u < 0.2 && v > 0.6 && v < 0.75) cr = 1800 + noise, y = 1900 + noise;
    if (u > 0.4 && u < 0.5 && v > 0.85) y = -40 + noise, cb = cr = 0;
    return {Clamp16(y), Clamp16(cb), Clamp16(cr)};
}

// One channel within 3 of 0 or of 4096, counted exactly: with the weights in thousandths,
// 1000 * channel = 1000 * Y + the weighted chroma, all in integers.
inline YCbCrPixel Within3Pixel(std::mt19937& random) {
    const std::int32_t bound = random() % 2 ? 0 : 4096;
    const std::int32_t cb = static_cast<std::int32_t>(random() % 4001) - 2000;
    const std::int32_t cr = static_cast<std::int32_t>(random() % 4001) - 2000;
    const std::int32_t weighted[3] = {1402 * cr, -344 * cb - 714 * cr, 1772 * cb};  // R, G, B less Y
    const std::int32_t chroma = weighted[random() % 3];
    const std::int32_t offset = static_cast<std::int32_t>(random() % 6001) - 3000;  // thousandths
    // The Y nearest to the offset wanted, then one step back when rounding took it past 3.
    const std::int32_t target = 1000 * bound + offset - chroma;
    std::int32_t y = (target >= 0 ? target + 500 : target - 499) / 1000;
    const std::int32_t off = 1000 * y + chroma - 1000 * bound;
    if (off > 3000) --y;
    if (off < -3000) ++y;
    return {static_cast<std::int16_t>(y), static_cast<std::int16_t>(cb), static_cast<std::int16_t>(cr)};
}

// R or B exactly on 0 or 4096 (a tie that only the double computation decides), with Cr or
// Cb not zero, and the other two channels inside: 1000 R = 1000 Y + 1402 Cr is 0 for
// Cr = -500k, Y = 701k, and 1000 B = 1000 Y + 1772 Cb is 0 for Cb = -250k, Y = 443k; the
// mirror images sit on 4096.
inline YCbCrPixel TiePixel(std::mt19937& random) {
    const int k = 1 + static_cast<int>(random() % 3);
    const bool high = random() % 2;
    const auto y = [&](int step) { return static_cast<std::int16_t>(high ? 4096 - step * k : step * k); };
    const auto chroma = [&](int step) { return static_cast<std::int16_t>(high ? step * k : -step * k); };
    if (random() % 2) return {y(701), 0, chroma(500)};  // R on the bound
    return {y(443), chroma(250), 0};                     // B on the bound
}

}  // namespace bench_frames_detail

// Rows of a 2.39:1 picture as wide as the frame: width / 2.39 to the nearest even count, so
// that the black bars above and below a 16:9 frame's picture are equal.
inline int LetterboxPictureRows(int width) { return 2 * ((width * 100 + 239) / 478); }

// A frame of width x height pixels, pitch = width, the same for the same arguments on every build.
inline std::vector<YCbCrPixel> MakeFrame(Content content, int width, int height) {
    using namespace bench_frames_detail;
    [[maybe_unused]] const DoubleArithmetic exact{};
    std::vector<YCbCrPixel> frame(static_cast<std::size_t>(width) * height, YCbCrPixel{0, 0, 0});
    if (content == Content::Black) return frame;
    if (content == Content::Letterbox) {
        const int rows = std::min(height, LetterboxPictureRows(width));
        const std::vector<YCbCrPixel> picture = MakeFrame(Content::Natural, width, rows);
        std::copy(picture.begin(), picture.end(), frame.begin() + static_cast<std::ptrdiff_t>((height - rows) / 2) * width);
        return frame;
    }
    std::mt19937 random(12345);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            YCbCrPixel& p = frame[static_cast<std::size_t>(r) * width + c];
            // Coordinates in 0..1, so both sizes show the same picture.
            const double u = static_cast<double>(c) / width, v = static_cast<double>(r) / height;
            switch (content) {
                case Content::Natural:
                    p = NaturalPixel(u, v, random);
                    break;
                case Content::InRange:
                    p = {static_cast<std::int16_t>(1000 + random() % 2001), static_cast<std::int16_t>(random() % 1001 - 500),
                         static_cast<std::int16_t>(random() % 1001 - 500)};
                    break;
                case Content::OutOfRange:
                    p = {static_cast<std::int16_t>(4200 + random() % 3801), static_cast<std::int16_t>(random() % 101 - 50),
                         static_cast<std::int16_t>(random() % 101 - 50)};
                    break;
                case Content::Random: {
                    // Uniform over -32768..32767: the top 16 bits of each draw.
                    const auto any16 = [&] { return static_cast<std::int16_t>(static_cast<std::int32_t>(random() >> 16) - 32768); };
                    const std::int16_t y = any16(), cb = any16(), cr = any16();
                    p = {y, cb, cr};
                    break;
                }
                case Content::NearBound: {
                    // One channel within 4 of a bound at tolerance 16, the others anywhere they fall.
                    const double bound = random() % 2 ? -16.0 : 4112.0;
                    const double cb = static_cast<int>(random() % 4001) - 2000.0;
                    const double cr = static_cast<int>(random() % 4001) - 2000.0;
                    const double rest[3] = {1.402 * cr, -0.344 * cb - 0.714 * cr, 1.772 * cb};
                    const double y = bound - rest[random() % 3] + (static_cast<int>(random() % 9) - 4);
                    p = {Clamp16(y), Clamp16(cb), Clamp16(cr)};
                    break;
                }
                case Content::Within3:
                    p = Within3Pixel(random);
                    break;
                case Content::Ties:
                    p = TiePixel(random);
                    break;
                case Content::Black:
                case Content::Letterbox:
                    break;
            }
        }
    }
    return frame;
}

// 64-bit FNV-1a over Y, Cb, Cr of every pixel, each as two bytes, low byte first.
inline std::uint64_t FrameChecksum(const YCbCrPixel* pixels, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::int16_t value) {
        const auto v = static_cast<std::uint16_t>(value);
        hash = (hash ^ (v & 0xFFu)) * 1099511628211ull;
        hash = (hash ^ (v >> 8)) * 1099511628211ull;
    };
    for (std::size_t i = 0; i < count; ++i) {
        mix(pixels[i].Y);
        mix(pixels[i].Cb);
        mix(pixels[i].Cr);
    }
    return hash;
}
