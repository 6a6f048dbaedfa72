// TAMBRIL — colour-range diagnostic filter.
// Real pictures for the filter's benchmark: photographs and a frame of camera footage, made
// into raw files by scripts/real_pictures.sh, turned into host pixels here. Made-up content
// is orderly (each block like its neighbours); in a real picture which blocks are plainly
// in, plainly out, mixed or close to a bound changes from block to block without a pattern.
//
// A photograph (8-bit full-range R, G, B) becomes Y, Cb and Cr on the host's scale (R, G, B
// of 0..4096) and is graded: its chroma moved a little towards red (warmer) and multiplied
// by a gain chosen so that the wanted share of its pixels is out of range at tolerance 16,
// as a grade pushes a picture past the legal range. (These two photographs are saturated
// already: their gains come out a little under 1.) The footage (8-bit limited-range Y, Cb, Cr as the camera's MPEG-2 file has them)
// is mapped to the host's scale as it is, ungraded.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_frames.h"

struct RealClass {
    const char* name;        // in the benchmark's table, after the frame size
    const char* picture;     // the file's name before _WxH
    bool footage;            // .yuv footage, ungraded; else a .rgb photograph
    double share;            // a photograph's grade: the share out of range at 1920x1080, tolerance 16
    ClipSettings settings;
};

inline constexpr RealClass RealClasses[] = {
    {"flower_third", "flower", false, 0.33, AtTolerance16},      // a third out: a red flower pushed
    {"flower_third_t0", "flower", false, 0.33, AtTolerance0},
    {"landscape_few", "landscape", false, 0.04, AtTolerance16},  // a few percent out: sky and sea
    {"landscape_few_t0", "landscape", false, 0.04, AtTolerance0},
    {"footage", "city", true, 0, AtTolerance16},                // as shot: a city at dusk
    {"footage_t0", "city", true, 0, AtTolerance0},
};

namespace real_pictures_detail {

struct Linear {
    double y, cb, cr;
};

// R, G, B of 0..255 on the host's scale, BT.601 as the host's decision inverts it.
inline Linear FromRgb(std::uint8_t r8, std::uint8_t g8, std::uint8_t b8) {
    const double r = r8 * (4096.0 / 255.0), g = g8 * (4096.0 / 255.0), b = b8 * (4096.0 / 255.0);
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {y, (b - y) / 1.772, (r - y) / 1.402};
}

// The grade: chroma times gain, a little towards red (warmer).
constexpr double Warmth = 40;
inline YCbCrPixel Graded(const Linear& p, double gain) {
    return {bench_frames_detail::Clamp16(p.y), bench_frames_detail::Clamp16(gain * p.cb - Warmth),
            bench_frames_detail::Clamp16(gain * p.cr + Warmth)};
}

inline bool OutOfRange(const YCbCrPixel& p, const ClipSettings& s) {
    const double r = p.Y + 1.402 * p.Cr, g = p.Y - 0.344 * p.Cb - 0.714 * p.Cr, b = p.Y + 1.772 * p.Cb;
    const double low = -s.Tolerance, high = 4096.0 + s.Tolerance;
    return r < low || r > high || g < low || g > high || b < low || b > high;
}

inline double Share(const std::vector<Linear>& picture, double gain, const ClipSettings& s) {
    std::size_t out = 0;
    for (const Linear& p : picture) out += OutOfRange(Graded(p, gain), s);
    return static_cast<double>(out) / static_cast<double>(picture.size());
}

// The gain that puts `share` of the picture out of range at s (more gain, more out).
inline double GainFor(const std::vector<Linear>& picture, double share, const ClipSettings& s) {
    double low = 0.25, high = 8;
    for (int i = 0; i < 30; ++i) {
        const double mid = 0.5 * (low + high);
        (Share(picture, mid, s) < share ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

inline bool ReadAll(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t wanted = bytes.size();
    const std::size_t got = std::fread(bytes.data(), 1, wanted, f);
    const bool more = std::fgetc(f) != EOF;
    std::fclose(f);
    return got == wanted && !more;
}

inline std::vector<Linear> Photo(const std::vector<std::uint8_t>& rgb) {
    std::vector<Linear> picture(rgb.size() / 3);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = FromRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return picture;
}

}  // namespace real_pictures_detail

// The class's frame at size from dir, width x height pixels, pitch = width; empty with a
// message in `error` when its file is missing or of the wrong size. gain: the grade used
// (0 for footage). A photograph's gain is found on its 1920x1080 file, so that both sizes
// carry the same grade.
inline std::vector<YCbCrPixel> LoadRealClass(const std::string& dir, const RealClass& c, const FrameSize& size,
                                             double& gain, std::string& error) {
    using namespace real_pictures_detail;
    [[maybe_unused]] const bench_frames_detail::DoubleArithmetic exact{};  // the same frames on every build
    const auto path = [&](const FrameSize& s) {
        return dir + "/" + c.picture + "_" + s.name + (c.footage ? ".yuv" : ".rgb");
    };
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    std::vector<std::uint8_t> bytes(3 * pixels);
    if (!ReadAll(path(size), bytes)) {
        error = path(size) + ": missing or not " + std::to_string(bytes.size()) + " bytes (scripts/real_pictures.sh makes it)";
        return {};
    }
    std::vector<YCbCrPixel> frame(pixels);
    gain = 0;
    if (c.footage) {
        // Limited range: Y 16..235 and chroma 16..240 around 128 span the host's 0..4096.
        for (std::size_t i = 0; i < pixels; ++i) {
            frame[i] = {bench_frames_detail::Clamp16((bytes[i] - 16) * (4096.0 / 219.0)),
                        bench_frames_detail::Clamp16((bytes[pixels + i] - 128) * (4096.0 / 224.0)),
                        bench_frames_detail::Clamp16((bytes[2 * pixels + i] - 128) * (4096.0 / 224.0))};
        }
        return frame;
    }
    const FrameSize& graded = FrameSizes[0];
    std::vector<std::uint8_t> gradedBytes(3 * static_cast<std::size_t>(graded.width) * graded.height);
    if (!ReadAll(path(graded), gradedBytes)) {
        error = path(graded) + ": missing or of the wrong size (scripts/real_pictures.sh makes it)";
        return {};
    }
    gain = GainFor(Photo(gradedBytes), c.share, AtTolerance16);
    const std::vector<Linear> picture = Photo(bytes);
    for (std::size_t i = 0; i < pixels; ++i) frame[i] = Graded(picture[i], gain);
    return frame;
}
