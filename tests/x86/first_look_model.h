// TAMBRIL — colour-range diagnostic filter.
// Scalar models of the kernels' first looks (clip/x86/kernel_sse2.h, kernel_avx2.h),
// instruction by instruction, and the exact channels they are held against.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "tests/x86/first_look_avx2.h"

namespace {

// ---- The 16-bit instructions, as they are defined ----

// paddw, psubw: the low 16 bits of the sum.
inline std::int16_t Wrap16(std::int32_t v) { return static_cast<std::int16_t>(v); }
// paddsw, psubsw: the sum clamped to the int16 range.
inline std::int16_t Sat16(std::int32_t v) {
    return static_cast<std::int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}
// psubusw: unsigned difference, zero where it would be negative.
inline std::uint16_t SubSatU16(std::uint16_t a, std::uint16_t b) { return a > b ? static_cast<std::uint16_t>(a - b) : 0; }
// pmulhw: the high 16 bits of the 32-bit product, floor(a * b / 65536).
inline std::int16_t MulHi(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}
// pmulhrsw: bits 15..30 of a * b + 2^14, i.e. a * b / 32768 rounded half up, truncated to
// 16 bits (-32768 * -32768 gives -32768).
inline std::int16_t MulHrs(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((std::int32_t{a} * b + 16384) >> 15);
}

// ---- The exact channels ----

// The weights of Cr in R, Cb and Cr in G and Cb in B, times 1000: the decimals of
// decide_in_double.h, in which every channel times 1000 is an integer.
constexpr std::int64_t MilliCrToR = 1402, MilliCbToG = 344, MilliCrToG = 714, MilliCbToB = 1772;

// 1000 R, 1000 G, 1000 B, exactly.
inline void MilliChannels(YCbCrPixel p, std::int64_t v[3]) {
    v[0] = 1000LL * p.Y + MilliCrToR * p.Cr;
    v[1] = 1000LL * p.Y - MilliCbToG * p.Cb - MilliCrToG * p.Cr;
    v[2] = 1000LL * p.Y + MilliCbToB * p.Cb;
}

// The range a tolerance gives, and the first look's span (upper - 3) - (lower + 3).
struct Range {
    explicit Range(std::int32_t tolerance)
        : lower(-tolerance), upper(tolerance + 4096), span((upper - 3) - (lower + 3)) {}
    std::int32_t lower, upper, span;
};

// ---- The first looks ----

enum class Verdict { Inside, Outside, Close };

inline const char* VerdictName(Verdict v) {
    return v == Verdict::Inside ? "plainly inside" : v == Verdict::Outside ? "plainly outside" : "close";
}

// The verdict on M, a pixel's largest u (or on one channel's u): plainly inside for
// M <= span, plainly outside for M in [span + 6, 65530], close otherwise.
inline Verdict VerdictOfM(std::uint32_t m, std::int32_t span) {
    if (m <= static_cast<std::uint32_t>(span)) return Verdict::Inside;
    if (m >= static_cast<std::uint32_t>(span + 6) && m <= 65530) return Verdict::Outside;
    return Verdict::Close;
}

// One pixel as a first look sees it: u = c~ - (lower + 3) of R, G and B read unsigned,
// their largest M, and the verdict.
struct PixelLook {
    std::uint16_t u[3];
    std::uint16_t m;
    Verdict verdict;
    bool grey;  // Cb = Cr = 0: decided on Y alone, exactly
};

inline PixelLook LookFromU(std::uint16_t r, std::uint16_t g, std::uint16_t b, std::int32_t span) {
    PixelLook look{{r, g, b}, r, Verdict::Close, false};
    if (g > look.m) look.m = g;
    if (b > look.m) look.m = b;
    look.verdict = VerdictOfM(look.m, span);
    return look;
}

struct Sse2Constants {
    std::int16_t crToR, cbToG, crToG, cbToB;
    std::int16_t top, bottom;  // the clamping limits
};

// A grey pixel (Cb = Cr = 0) has R = G = B = Y exactly: where the look would call it close,
// the kernels decide it on Y alone; elsewhere their verdict on M is already Y's.
inline PixelLook DecideGrey(PixelLook look, YCbCrPixel p, const Range& range) {
    if (p.Cb != 0 || p.Cr != 0) return look;
    look.grey = true;
    look.verdict = p.Y >= range.lower && p.Y <= range.upper ? Verdict::Inside : Verdict::Outside;
    return look;
}

// kernel_sse2.h: every component clamped, the channels summed with wrapping words from
// Y + 32768 - (lower + 3), so that each word holds u - 32768.
inline PixelLook Sse2Look(YCbCrPixel p, std::int32_t tolerance, const Sse2Constants& k) {
    const Range range(tolerance);
    const auto clamp = [&](std::int16_t v) { return v > k.top ? k.top : (v < k.bottom ? k.bottom : v); };
    const std::int16_t y = clamp(p.Y), cb = clamp(p.Cb), cr = clamp(p.Cr);
    const std::int16_t luma = Wrap16(y + Wrap16(32768 - (range.lower + 3)));
    const std::int16_t r = Wrap16(Wrap16(luma + cr) + MulHi(cr, k.crToR));
    const std::int16_t g = Wrap16(Wrap16(Wrap16(luma - cr) - MulHi(cb, k.cbToG)) + MulHi(cr, k.crToG));
    const std::int16_t b = Wrap16(Wrap16(luma + Wrap16(cb + cb)) - MulHi(cb, k.cbToB));
    const auto u = [](std::int16_t word) { return static_cast<std::uint16_t>(word + 32768); };
    return DecideGrey(LookFromU(u(r), u(g), u(b), range.span), p, range);
}

// kernel_avx2.h: saturating sums from Y - (lower + 3), each word u itself.
inline PixelLook Avx2Look(YCbCrPixel p, std::int32_t tolerance, const Avx2Weights& k) {
    const Range range(tolerance);
    const std::int16_t base = Sat16(p.Y - (range.lower + 3));
    const std::int16_t r = Sat16(Sat16(base + p.Cr) + MulHrs(p.Cr, k.crToR));
    const std::int16_t g = Sat16(Sat16(base - MulHrs(p.Cb, k.cbToG)) - MulHrs(p.Cr, k.crToG));
    const std::int16_t b = Sat16(Sat16(base + p.Cb) + MulHrs(p.Cb, k.cbToB));
    const auto u = [](std::int16_t word) { return static_cast<std::uint16_t>(word); };
    return DecideGrey(LookFromU(u(r), u(g), u(b), range.span), p, range);
}

// Whether the exact channels bear out a verdict: plainly inside means every channel lies
// at least marginMilli / 1000 inside both bounds, plainly outside that some channel lies
// at least that far outside one. Close claims nothing.
inline bool ExactlyBearsOut(Verdict verdict, YCbCrPixel p, std::int32_t tolerance, std::int64_t marginMilli) {
    std::int64_t v[3];
    MilliChannels(p, v);
    const std::int64_t lower = -1000LL * tolerance, upper = 1000LL * tolerance + 4096000;
    bool allInside = true, someOutside = false;
    for (const std::int64_t c : v) {
        allInside = allInside && c >= lower + marginMilli && c <= upper - marginMilli;
        someOutside = someOutside || c <= lower - marginMilli || c >= upper + marginMilli;
    }
    return verdict == Verdict::Close || (verdict == Verdict::Inside ? allInside : someOutside);
}

}  // namespace
