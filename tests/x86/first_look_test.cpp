// TAMBRIL — colour-range diagnostic filter.
// White-box tests of the first look of the vector rows (clip/x86/kernel_sse2.h,
// kernel_avx2.h and kernel_avx512.h). The proofs in the kernels' comments are checked step by step wherever a
// step depends on one 16-bit value, for all 65,536 of them (or all values clamping leaves);
// then every first look runs on blocks holding one pixel near a bound, for every value of
// the chroma the channel depends on, against a scalar model (first_look_model.h) and the
// exact decision.
//
// Built with SSE2 doubles like the SSE2 row; the AVX2 kernel runs in first_look_avx2.cpp,
// the AVX-512 kernel in first_look_avx512.cpp. The AVX-512 kernel computes every pixel's
// words as the AVX2 kernel does: the AVX2 proof's steps hold for it, and its thresholds and
// its first look on blocks are checked here on their own.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clip/clip_test.h"
#include "clip/x86/kernel_sse2.h"
#include "tests/x86/first_look_avx2.h"
#include "tests/x86/first_look_avx512.h"
#include "tests/x86/first_look_model.h"

namespace {

constexpr ClipSettings AllOn(std::int32_t tolerance) { return {tolerance, true, true, true, true, true}; }

// The tolerances for which the first look runs at all.
constexpr std::int32_t LowestTolerance = -1000, HighestTolerance = 1000;

constexpr Sse2Constants Sse2Weights{Sse2Kernel::CrToR, Sse2Kernel::CbToG, Sse2Kernel::CrToG,
                                    Sse2Kernel::CbToB, Sse2Kernel::Top,   Sse2Kernel::Bottom};

bool HasAvx2() {
    const ClipPath* path = FindClipPath("avx2");
    return path != nullptr && path->available();
}
constexpr const char* NoAvx2 = "this CPU or operating system does not run AVX2";

bool HasAvx512() {
    const ClipPath* path = FindClipPath("avx512");
    return path != nullptr && path->available();
}
constexpr const char* NoAvx512 = "this CPU or operating system does not run AVX-512 F, BW and VL";

std::int16_t Lane0(__m128i v) { return static_cast<std::int16_t>(_mm_cvtsi128_si32(v)); }

std::int16_t Sse2Clamp(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, Sse2Kernel::Bottom, Sse2Kernel::Top));
}

// The smallest and largest of a set of values (errors in thousandths, channel values).
struct Extremes {
    std::int64_t low = INT64_MAX, high = INT64_MIN;
    void Add(std::int64_t v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    Extremes operator+(const Extremes& other) const { return {low + other.low, high + other.high}; }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Failures of a long loop: all counted, the first few kept for printing.
struct Tally {
    long checked = 0;
    long failures = 0;
    std::vector<std::string> first;
    void Fail(std::string message) {
        ++failures;
        if (first.size() < 8) first.push_back(std::move(message));
    }
    void Add(const Tally& other) {
        checked += other.checked;
        failures += other.failures;
        for (const std::string& m : other.first) {
            if (first.size() < 8) first.push_back(m);
        }
    }
    void Report(const char* what) const {
        for (const std::string& m : first) ADD_FAILURE() << m;
        EXPECT_EQ(failures, 0) << what << ": " << failures << " failures in " << checked;
    }
};

// ---- The weights ----

// Each weight is round(k * scale), k from the channels' weights in thousandths (the
// decimals every decision uses): SSE2 takes 1.402 Cr as Cr + 0.402 Cr, 0.714 Cr as Cr - 0.286 Cr and 1.772 Cb
// as 2 Cb - 0.228 Cb; AVX2 takes 1.772 Cb as Cb + 0.772 Cb.
TEST(FirstLookWeights, AreTheExactWeightsRounded) {
    const Avx2Weights& avx2 = Avx2FirstLookWeights;
    const struct {
        const char* name;
        std::int16_t weight;
        std::int64_t milli;
        std::int64_t scale;
    } rows[] = {
        {"Sse2Kernel::CrToR", Sse2Kernel::CrToR, MilliCrToR - 1000, 65536},
        {"Sse2Kernel::CbToG", Sse2Kernel::CbToG, MilliCbToG, 65536},
        {"Sse2Kernel::CrToG", Sse2Kernel::CrToG, 1000 - MilliCrToG, 65536},
        {"Sse2Kernel::CbToB", Sse2Kernel::CbToB, 2000 - MilliCbToB, 65536},
        {"Avx2Kernel::CrToR", avx2.crToR, MilliCrToR - 1000, 32768},
        {"Avx2Kernel::CbToG", avx2.cbToG, MilliCbToG, 32768},
        {"Avx2Kernel::CrToG", avx2.crToG, MilliCrToG, 32768},
        {"Avx2Kernel::CbToB", avx2.cbToB, MilliCbToB - 1000, 32768},
    };
    for (const auto& row : rows) {
        EXPECT_LE(std::llabs(1000 * row.weight - row.milli * row.scale), 500)
            << row.name << " = " << row.weight << ", " << row.milli << "/1000 * " << row.scale << " is "
            << static_cast<double>(row.milli * row.scale) / 1000;
    }
}

// ---- SSE2: the proof's steps ----

TEST(FirstLookSse2, PmulhwIsModelled) {
    for (const std::int16_t weight : {Sse2Kernel::CrToR, Sse2Kernel::CbToG, Sse2Kernel::CrToG, Sse2Kernel::CbToB}) {
        long wrong = 0;
        for (std::int32_t v = INT16_MIN; v <= INT16_MAX; v += 8) {
            const __m128i values = _mm_setr_epi16(static_cast<short>(v), static_cast<short>(v + 1), static_cast<short>(v + 2),
                                                  static_cast<short>(v + 3), static_cast<short>(v + 4), static_cast<short>(v + 5),
                                                  static_cast<short>(v + 6), static_cast<short>(v + 7));
            alignas(16) std::int16_t products[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(products), _mm_mulhi_epi16(values, _mm_set1_epi16(weight)));
            for (int i = 0; i < 8; ++i) wrong += products[i] != MulHi(static_cast<std::int16_t>(v + i), weight);
        }
        EXPECT_EQ(wrong, 0) << "weight " << weight;
    }
}

// The error of each term over every value clamping leaves, in thousandths: each product
// within 1.25 (pmulhw's floor below 1, the rounded weight's error at most 1/4 for |c| <= 8192),
// each channel within 2.5. Y enters exactly; G's two terms depend on different components,
// so the extremes of their sum over all pairs are the sums of their extremes.
TEST(FirstLookSse2, EachChannelWithinTwoAndAHalf) {
    Extremes r, gCb, gCr, b;
    for (std::int32_t raw = INT16_MIN; raw <= INT16_MAX; ++raw) {
        const std::int16_t c = Sse2Clamp(raw);
        r.Add(1000 * (c + MulHi(c, Sse2Kernel::CrToR)) - MilliCrToR * c);
        gCb.Add(-1000 * MulHi(c, Sse2Kernel::CbToG) + MilliCbToG * c);
        gCr.Add(1000 * (MulHi(c, Sse2Kernel::CrToG) - c) + MilliCrToG * c);
        b.Add(1000 * (2 * c - MulHi(c, Sse2Kernel::CbToB)) - MilliCbToB * c);
    }
    const struct {
        const char* name;
        Extremes error;
        std::int64_t bound;  // exclusive for a term, inclusive for a channel
        bool term;
    } rows[] = {
        {"Cr + mulhi(Cr, CrToR) - 1.402 Cr", r, 1250, true},   {"-mulhi(Cb, CbToG) + 0.344 Cb", gCb, 1250, true},
        {"-Cr + mulhi(Cr, CrToG) + 0.714 Cr", gCr, 1250, true}, {"2 Cb - mulhi(Cb, CbToB) - 1.772 Cb", b, 1250, true},
        {"R~ - R", r, 2500, false},                            {"G~ - G", gCb + gCr, 2500, false},
        {"B~ - B", b, 2500, false},
    };
    for (const auto& row : rows) {
        const std::int64_t bound = row.term ? row.bound - 1 : row.bound;
        EXPECT_GE(row.error.low, -bound) << row.name << " (thousandths)";
        EXPECT_LE(row.error.high, bound) << row.name << " (thousandths)";
    }
}

// A pixel whose channels all lie within 10 of [-1000, 5096] has -1010 <= Y <= 5106,
// |Cr| <= 4363 and |Cb| <= 3452, all of which clamping keeps. Y is a weighted mean of R, G
// and B with weights 714 * 1772, 1402 * 1772 and 1402 * 344 (their Cr and Cb parts cancel);
// Y, Cr = (R - Y) / 1.402 and Cb = (B - Y) / 1.772 are linear in (R, G, B), so over that box
// of channels they are largest and smallest at its corners.
TEST(FirstLookSse2, ClampingChangesOnlyPixelsFarOutside) {
    const std::int64_t wr = MilliCrToG * MilliCbToB, wg = MilliCrToR * MilliCbToB, wb = MilliCrToR * MilliCbToG;
    ASSERT_EQ(MilliCrToR * wr - MilliCrToG * wg, 0);  // the Cr parts of wr R + wg G + wb B
    ASSERT_EQ(-MilliCbToG * wg + MilliCbToB * wb, 0);  // the Cb parts
    const std::int64_t sum = wr + wg + wb;
    const std::int64_t low = -1010, high = 5106, maxCr = 4363, maxCb = 3452;
    for (int corner = 0; corner < 8; ++corner) {
        const std::int64_t red = corner & 1 ? high : low, green = corner & 2 ? high : low, blue = corner & 4 ? high : low;
        const std::int64_t ySum = wr * red + wg * green + wb * blue;  // Y * sum
        EXPECT_GE(ySum, low * sum) << "corner " << red << " " << green << " " << blue;
        EXPECT_LE(ySum, high * sum) << "corner " << red << " " << green << " " << blue;
        EXPECT_LE(std::llabs(1000 * (red * sum - ySum)), maxCr * MilliCrToR * sum)  // 1.402 |Cr| * sum
            << "corner " << red << " " << green << " " << blue;
        EXPECT_LE(std::llabs(1000 * (blue * sum - ySum)), maxCb * MilliCbToB * sum)
            << "corner " << red << " " << green << " " << blue;
    }
    for (const std::int64_t v : {low, high, -maxCr, maxCr, -maxCb, maxCb}) {
        EXPECT_EQ(Sse2Clamp(static_cast<std::int32_t>(v)), v);
    }
}

// The smallest and largest channel approximation over all clamped pixels. Every channel is
// Y plus terms of one component each, so its extremes are the sums of the terms' extremes.
Extremes Sse2ChannelExtremes() {
    Extremes y, r, gCb, gCr, b;
    for (std::int32_t raw = INT16_MIN; raw <= INT16_MAX; ++raw) {
        const std::int16_t c = Sse2Clamp(raw);
        y.Add(c);
        r.Add(c + MulHi(c, Sse2Kernel::CrToR));
        gCb.Add(-MulHi(c, Sse2Kernel::CbToG));
        gCr.Add(-c + MulHi(c, Sse2Kernel::CrToG));
        b.Add(2 * c - MulHi(c, Sse2Kernel::CbToB));
    }
    Extremes all;
    for (const Extremes& e : {y + r, y + gCb + gCr, y + b}) {
        all.Add(e.low);
        all.Add(e.high);
    }
    return all;
}

TEST(FirstLookSse2, ClampedChannelsWithin22708) {
    const Extremes channels = Sse2ChannelExtremes();
    EXPECT_GE(channels.low, -22708);
    EXPECT_LE(channels.high, 22708);
}

// For every tolerance and every channel approximation c~ clamped pixels reach: the word
// the kernel computes (c~ plus its offset, wrapped) falls on the side of the kernel's
// thresholds that c~ falls on of lower + 3, upper - 3, lower - 3 and upper + 3, and so does
// u = c~ - (lower + 3) mod 65536 read as M; and for every M, the kernel's thresholds say what
// the model's do.
TEST(FirstLookSse2, ThresholdsForEveryTolerance) {
    const Extremes channels = Sse2ChannelExtremes();
    Tally tally;
    for (std::int32_t t = LowestTolerance; t <= HighestTolerance; ++t) {
        const Sse2Kernel::FirstLookLimits limits = Sse2Kernel::MakeFirstLookLimits(AllOn(t));
        const std::int16_t offset = Lane0(limits.offset), inTop = Lane0(limits.inTop);
        const std::int16_t outAbove = Lane0(limits.outAbove), outBelow = Lane0(limits.outBelow);
        const auto kernelVerdict = [&](std::int16_t word) {
            if (word <= inTop) return Verdict::Inside;
            return outAbove < word && word < outBelow ? Verdict::Outside : Verdict::Close;
        };
        const Range range(t);
        for (std::int64_t c = channels.low; c <= channels.high; ++c) {
            const Verdict meant = c >= range.lower + 3 && c <= range.upper - 3 ? Verdict::Inside
                                  : c <= range.lower - 3 || c >= range.upper + 3 ? Verdict::Outside
                                                                                  : Verdict::Close;
            const std::int16_t word = Wrap16(static_cast<std::int32_t>(c) + offset);
            const Verdict asU = VerdictOfM(static_cast<std::uint16_t>(word + 32768), range.span);
            const Verdict kernel = kernelVerdict(word);
            ++tally.checked;
            if (asU != meant || kernel != meant) {
                tally.Fail(Format("tolerance %d, channel %lld: %s, as u %s, kernel %s", t, static_cast<long long>(c),
                                  VerdictName(meant), VerdictName(asU), VerdictName(kernel)));
            }
        }
        for (std::int32_t m = 0; m <= 65535; ++m) {
            const Verdict model = VerdictOfM(static_cast<std::uint32_t>(m), range.span);
            const Verdict kernel = kernelVerdict(static_cast<std::int16_t>(m - 32768));
            ++tally.checked;
            if (model != kernel) {
                tally.Fail(Format("tolerance %d, M %d: model %s, kernel %s", t, m, VerdictName(model), VerdictName(kernel)));
            }
        }
    }
    tally.Report("channels and M against the thresholds");
}

// ---- AVX2: the proof's steps ----

TEST(FirstLookAvx2, PmulhrswIsModelled) {
    if (!HasAvx2()) GTEST_SKIP() << NoAvx2;
    std::vector<std::int16_t> values(65536), products(65536);
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) values[v - INT16_MIN] = static_cast<std::int16_t>(v);
    const Avx2Weights& k = Avx2FirstLookWeights;
    for (const std::int16_t weight : {k.crToR, k.cbToG, k.crToG, k.cbToB}) {
        Avx2MulHrs(values.data(), 65536, weight, products.data());
        long wrong = 0;
        for (int i = 0; i < 65536; ++i) wrong += products[i] != MulHrs(values[i], weight);
        EXPECT_EQ(wrong, 0) << "weight " << weight;
    }
}

// The error of each term over all values, in thousandths: each product within 1 (rounding
// at most 1/2, the rounded weight's error at most 1/2 for |c| <= 32768); R and B within 1,
// G within 2 (its two terms depend on different components: their extremes add).
TEST(FirstLookAvx2, ChannelsWithinOneAndTwo) {
    const Avx2Weights& k = Avx2FirstLookWeights;
    Extremes r, gCb, gCr, b;
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const std::int16_t c = static_cast<std::int16_t>(v);
        r.Add(1000 * (c + MulHrs(c, k.crToR)) - MilliCrToR * c);
        gCb.Add(-1000 * MulHrs(c, k.cbToG) + MilliCbToG * c);
        gCr.Add(-1000 * MulHrs(c, k.crToG) + MilliCrToG * c);
        b.Add(1000 * (c + MulHrs(c, k.cbToB)) - MilliCbToB * c);
    }
    const struct {
        const char* name;
        Extremes error;
        std::int64_t bound;
    } rows[] = {
        {"R~ - R = Cr + mulhrs(Cr, CrToR) - 1.402 Cr", r, 1000}, {"-mulhrs(Cb, CbToG) + 0.344 Cb", gCb, 1000},
        {"-mulhrs(Cr, CrToG) + 0.714 Cr", gCr, 1000},              {"G~ - G", gCb + gCr, 2000},
        {"B~ - B = Cb + mulhrs(Cb, CbToB) - 1.772 Cb", b, 1000},
    };
    for (const auto& row : rows) {
        EXPECT_GE(row.error.low, -row.bound) << row.name << " (thousandths)";
        EXPECT_LE(row.error.high, row.bound) << row.name << " (thousandths)";
    }
}

// Y - (lower + 3) saturates only for Y >= 31771 or Y <= -31766, and every threshold on u
// lies within [-6, 6096], for every tolerance.
TEST(FirstLookAvx2, LumaSaturatesOnlyNearTheInt16Limits) {
    Tally tally;
    for (std::int32_t t = LowestTolerance; t <= HighestTolerance; ++t) {
        const Range range(t);
        EXPECT_TRUE(range.span >= 0 && range.span + 6 <= 6096) << "tolerance " << t << ": span " << range.span;
        for (std::int32_t y = INT16_MIN; y <= INT16_MAX; ++y) {
            const std::int32_t base = y - (range.lower + 3);
            ++tally.checked;
            if (Sat16(base) != base && y < 31771 && y > -31766) tally.Fail(Format("tolerance %d: Y %d saturates", t, y));
        }
    }
    tally.Report("Y - (lower + 3)");
}

// A pixel with Y >= 31771 whose R and B are at most upper + 3 <= 5099 has Cr < -19000 and
// Cb < -15000, so G > 50000: every such pixel is outside. The least Y allows the largest
// Cr and Cb; G falls as Cb and Cr grow and rises with Y. Y <= -31766 is the mirror image
// (lower - 3 >= -1003).
TEST(FirstLookAvx2, SaturatedLumaIsOutside) {
    Extremes crHigh, cbHigh, crLow, cbLow;  // the chroma that keep R or B in reach of the range
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        if (1000LL * 31771 + MilliCrToR * v <= 1000LL * 5099) crHigh.Add(v);
        if (1000LL * 31771 + MilliCbToB * v <= 1000LL * 5099) cbHigh.Add(v);
        if (1000LL * -31766 + MilliCrToR * v >= 1000LL * -1003) crLow.Add(v);
        if (1000LL * -31766 + MilliCbToB * v >= 1000LL * -1003) cbLow.Add(v);
    }
    EXPECT_LT(crHigh.high, -19000);
    EXPECT_LT(cbHigh.high, -15000);
    EXPECT_GT(crLow.low, 19000);
    EXPECT_GT(cbLow.low, 15000);
    EXPECT_GT(1000LL * 31771 + MilliCbToG * 15000 + MilliCrToG * 19000, 1000LL * 50000);
    EXPECT_LT(1000LL * -31766 - MilliCbToG * 15000 - MilliCrToG * 19000, 1000LL * -50000);
    EXPECT_GT(50000, Range(HighestTolerance).upper + 3);
    EXPECT_LT(-50000, Range(HighestTolerance).lower - 3);
}

// With Y - (lower + 3) saturated (32767 or -32768) no pixel looks plainly inside, whatever
// its Cb and Cr: over all pairs. R depends on Cr alone and B on Cb alone, G on Cb only
// through its first difference; so for the Cb that let B look inside for some tolerance
// (u <= the largest span), every first difference G reaches is paired with every Cr that
// lets R look inside.
TEST(FirstLookAvx2, SaturatedLumaNeverLooksInside) {
    const Avx2Weights& k = Avx2FirstLookWeights;
    const std::int32_t widest = Range(HighestTolerance).span;
    const auto mayLookInside = [&](std::int16_t u) { return static_cast<std::uint16_t>(u) <= widest; };
    Tally tally;
    for (const std::int16_t base : {std::int16_t{INT16_MAX}, std::int16_t{INT16_MIN}}) {
        std::vector<bool> seen(65536, false);
        std::vector<std::int16_t> firstG;  // every first difference of G, once
        for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
            const std::int16_t cb = static_cast<std::int16_t>(v);
            if (!mayLookInside(Sat16(Sat16(base + cb) + MulHrs(cb, k.cbToB)))) continue;
            const std::int16_t g = Sat16(base - MulHrs(cb, k.cbToG));
            if (!seen[static_cast<std::uint16_t>(g)]) firstG.push_back(g);
            seen[static_cast<std::uint16_t>(g)] = true;
        }
        for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
            const std::int16_t cr = static_cast<std::int16_t>(v);
            if (!mayLookInside(Sat16(Sat16(base + cr) + MulHrs(cr, k.crToR)))) continue;
            for (const std::int16_t g : firstG) {
                ++tally.checked;
                const std::int16_t gU = Sat16(g - MulHrs(cr, k.crToG));
                if (mayLookInside(gU)) {
                    tally.Fail(Format("base %d, Cr %d, first difference %d: G gives u %d", base, v, g, gU));
                }
            }
        }
    }
    tally.Report("pixels with R and B in reach of plainly inside");
}

// Below saturated luma the sums saturate only on the side of the value: a product never
// points away from its component, and in G a first difference saturated at 32767 (or
// -32768) stays beyond every threshold after the second product, at least 32767 - 23396.
TEST(FirstLookAvx2, SaturatedSumsKeepTheirSide) {
    const Avx2Weights& k = Avx2FirstLookWeights;
    const std::int32_t widest = Range(HighestTolerance).span;
    for (const std::int16_t weight : {k.crToR, k.cbToG, k.crToG, k.cbToB}) {
        long against = 0;
        for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
            const std::int32_t product = MulHrs(static_cast<std::int16_t>(v), weight);
            against += (v > 0 && product < 0) || (v < 0 && product > 0) || (v == 0 && product != 0);
        }
        EXPECT_EQ(against, 0) << "products of weight " << weight << " with the other sign";
    }
    std::int32_t largest = 0;
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const std::int16_t product = MulHrs(static_cast<std::int16_t>(v), k.crToG);
        largest = std::max(largest, std::abs(std::int32_t{product}));
        const std::int16_t high = Sat16(INT16_MAX - product), low = Sat16(INT16_MIN - product);
        if (high < 9371 || high < widest + 6) ADD_FAILURE() << "Cr " << v << ": 32767 - mulhrs gives " << high;
        if (low > -9372 || low > -6) ADD_FAILURE() << "Cr " << v << ": -32768 - mulhrs gives " << low;
    }
    EXPECT_LE(largest, 23396);
}

// For every tolerance, every M and every grey Y: the verdict of the words a kernel of the
// AVX2 scheme (AVX2 or AVX-512) puts in its limits against the model's.
void CheckAvx2SchemeThresholds(Avx2Thresholds (*thresholds)(const ClipSettings&)) {
    Tally tally;
    for (std::int32_t t = LowestTolerance; t <= HighestTolerance; ++t) {
        const Avx2Thresholds limits = thresholds(AllOn(t));
        const auto kernelVerdict = [&](std::uint16_t m) {
            if (SubSatU16(m, limits.inSpan) == 0) return Verdict::Inside;
            const std::uint16_t fromOut = static_cast<std::uint16_t>(m - limits.outFrom);
            return SubSatU16(fromOut, limits.outWidth) == 0 ? Verdict::Outside : Verdict::Close;
        };
        const Range range(t);
        for (std::int32_t m = 0; m <= 65535; ++m) {
            const Verdict model = VerdictOfM(static_cast<std::uint32_t>(m), range.span);
            const Verdict kernel = kernelVerdict(static_cast<std::uint16_t>(m));
            ++tally.checked;
            if (model != kernel) {
                tally.Fail(Format("tolerance %d, M %d: model %s, kernel %s", t, m, VerdictName(model), VerdictName(kernel)));
            }
        }
        // Grey pixels: every channel is Y, u is Y less the kernel's lower + 3, saturated.
        for (std::int32_t y = INT16_MIN; y <= INT16_MAX; ++y) {
            const Verdict meant = y >= range.lower + 3 && y <= range.upper - 3 ? Verdict::Inside
                                  : y <= range.lower - 3 || y >= range.upper + 3 ? Verdict::Outside
                                                                                 : Verdict::Close;
            const Verdict kernel = kernelVerdict(static_cast<std::uint16_t>(Sat16(y - static_cast<std::int16_t>(limits.inLow))));
            ++tally.checked;
            if (meant != kernel) {
                tally.Fail(Format("tolerance %d, grey Y %d: %s, kernel %s", t, y, VerdictName(meant), VerdictName(kernel)));
            }
        }
    }
    tally.Report("M and grey pixels against the thresholds");
}

TEST(FirstLookAvx2, ThresholdsForEveryTolerance) {
    if (!HasAvx2()) GTEST_SKIP() << NoAvx2;
    CheckAvx2SchemeThresholds(Avx2FirstLookThresholds);
}

TEST(FirstLookAvx512, ThresholdsForEveryTolerance) {
    if (!HasAvx512()) GTEST_SKIP() << NoAvx512;
    CheckAvx2SchemeThresholds(Avx512FirstLookThresholds);
}

// ---- The first look on blocks, near every bound ----

// The kernels as the sweeps see them: a name, the block size, how far inside or outside
// the kernel's comment puts a plain verdict, its model and a run of FirstLook over blocks.
struct Sse2UnderTest {
    static constexpr const char* Name = "sse2";
    static constexpr int Pixels = Sse2Kernel::Pixels;
    static constexpr std::int64_t MarginMilli = 500;
    static PixelLook Look(YCbCrPixel p, std::int32_t tolerance) { return Sse2Look(p, tolerance, Sse2Weights); }
    static void Run(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned) {
        const Sse2Kernel::FirstLookLimits limits = Sse2Kernel::MakeFirstLookLimits(settings);
        for (int i = 0; i < count; ++i) returned[i] = Sse2Kernel::FirstLook(blocks + i * Pixels, limits);
    }
};

struct Avx2UnderTest {
    static constexpr const char* Name = "avx2";
    static constexpr int Pixels = 16;
    static constexpr std::int64_t MarginMilli = 1000;
    static PixelLook Look(YCbCrPixel p, std::int32_t tolerance) { return Avx2Look(p, tolerance, Avx2FirstLookWeights); }
    static void Run(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned) {
        Avx2FirstLookBlocks(blocks, count, settings, returned);
    }
};

// The AVX2 kernel's first look, 32 pixels at a time: the same model, with its own copy of the weights.
struct Avx512UnderTest {
    static constexpr const char* Name = "avx512";
    static constexpr int Pixels = 32;
    static constexpr std::int64_t MarginMilli = 1000;
    static PixelLook Look(YCbCrPixel p, std::int32_t tolerance) { return Avx2Look(p, tolerance, Avx512FirstLookWeights); }
    static void Run(YCbCrPixel* blocks, int count, const ClipSettings& settings, bool* returned) {
        Avx512FirstLookBlocks(blocks, count, settings, returned);
    }
};

constexpr std::int32_t SweepTolerances[] = {0, 16, -1000, 1000, 999, -999, 3, -3};
constexpr std::uint32_t SweepSeed = 20240611;  // the other chroma where a sweep makes it random

enum Channel { Red, Green, Blue };
struct Sweep {
    const char* name;
    Channel channel;
    bool overCr;       // the swept chroma is Cr, else Cb
    bool otherRandom;  // the other chroma is drawn from SweepSeed's sequence, else 0
    bool grey = false; // instead: grey pixels (Cb = Cr = 0) at every lane
};
constexpr Sweep Sweeps[] = {
    {"R over every Cr, Cb 0", Red, true, false},      {"R over every Cr, Cb random", Red, true, true},
    {"B over every Cb, Cr 0", Blue, false, false},    {"B over every Cb, Cr random", Blue, false, true},
    {"G over every Cb, Cr 0", Green, false, false},   {"G over every Cr, Cb 0", Green, true, false},
    {"G over every Cb, Cr random", Green, false, true},
    {"grey at every lane", Red, false, false, true},
};

struct Background {
    const char* name;
    YCbCrPixel pixel;
    Verdict verdict;
};
constexpr Background Backgrounds[] = {
    {"plainly inside", {2048, 0, 0}, Verdict::Inside},
    {"plainly outside", {20000, 0, 0}, Verdict::Outside},
    {"plainly inside, not grey", {2048, 300, -200}, Verdict::Inside},
};

struct SweepPixel {
    YCbCrPixel pixel;
    std::uint16_t value;  // the swept chroma; value mod the block size is the pixel's lane
};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// For every value of the swept chroma and each bound, the Y that put the exact channel
// within 4 of the bound.
std::vector<SweepPixel> SweepPixels(const Sweep& sweep, std::int32_t tolerance) {
    const Range range(tolerance);
    std::mt19937 random(SweepSeed);
    std::vector<SweepPixel> pixels;
    pixels.reserve(65536 * 2 * 9);
    if (sweep.grey) {
        for (std::int32_t lane = 0; lane < 32; ++lane) {
            for (const std::int32_t bound : {range.lower, range.upper}) {
                for (std::int32_t y = bound - 4; y <= bound + 4; ++y) {
                    pixels.push_back({{static_cast<std::int16_t>(y), 0, 0}, static_cast<std::uint16_t>(lane)});
                }
            }
        }
        return pixels;
    }
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const std::int16_t other = sweep.otherRandom ? static_cast<std::int16_t>(random() & 0xFFFF) : 0;
        const std::int16_t cb = sweep.overCr ? other : static_cast<std::int16_t>(v);
        const std::int16_t cr = sweep.overCr ? static_cast<std::int16_t>(v) : other;
        const std::int64_t rest = sweep.channel == Red     ? MilliCrToR * cr
                                  : sweep.channel == Green ? -MilliCbToG * cb - MilliCrToG * cr
                                                           : MilliCbToB * cb;  // 1000 (channel - Y)
        for (const std::int64_t bound : {range.lower, range.upper}) {
            const std::int64_t first = -FloorDiv(rest - 1000 * (bound - 4), 1000);
            const std::int64_t last = FloorDiv(1000 * (bound + 4) - rest, 1000);
            for (std::int64_t y = std::max<std::int64_t>(first, INT16_MIN); y <= std::min<std::int64_t>(last, INT16_MAX); ++y) {
                pixels.push_back({{static_cast<std::int16_t>(y), cb, cr}, static_cast<std::uint16_t>(v)});
            }
        }
    }
    return pixels;
}

bool Same(YCbCrPixel a, YCbCrPixel b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

std::string Describe(const char* kernel, const Sweep& sweep, std::int32_t tolerance, YCbCrPixel p,
                     const PixelLook& look) {
    return Format("%s, tolerance %d, %s: pixel (Y %d, Cb %d, Cr %d), model u = (R %u, G %u, B %u), M %u, %s", kernel,
                  tolerance, sweep.name, p.Y, p.Cb, p.Cr, look.u[0], look.u[1], look.u[2], look.m,
                  VerdictName(look.verdict));
}

// One sweep at one tolerance: the model's verdicts against the exact decision, then every
// pixel in a block of each background, the kernel's return value and block against the
// model's: all plainly inside or outside returns true with the inside ones zeroed; any
// close pixel returns false with the block untouched.
template <class K>
void CheckSweep(const Sweep& sweep, std::int32_t tolerance, Tally& tally) {
    const std::vector<SweepPixel> pixels = SweepPixels(sweep, tolerance);
    const ClipSettings settings = AllOn(tolerance);
    const int n = static_cast<int>(pixels.size());
    std::vector<PixelLook> looks(n);
    for (int i = 0; i < n; ++i) {
        const YCbCrPixel p = pixels[i].pixel;
        looks[i] = K::Look(p, tolerance);
        const Verdict v = looks[i].verdict;
        ++tally.checked;
        if (v == Verdict::Close) continue;
        const bool outOfRange = IsOutOfRange(p, settings);
        // A grey pixel's verdict is exact: no margin is needed.
        const std::int64_t margin = looks[i].grey ? 0 : K::MarginMilli;
        if (outOfRange != (v == Verdict::Outside) || !ExactlyBearsOut(v, p, tolerance, margin)) {
            std::int64_t exact[3];
            MilliChannels(p, exact);
            tally.Fail(Describe(K::Name, sweep, tolerance, p, looks[i]) +
                       Format(", but IsOutOfRange says %s, and 1000 (R, G, B) = (%lld, %lld, %lld) for bounds %d, %d "
                              "and a margin of %lld",
                              outOfRange ? "outside" : "inside", static_cast<long long>(exact[0]),
                              static_cast<long long>(exact[1]), static_cast<long long>(exact[2]), -1000 * tolerance,
                              1000 * tolerance + 4096000, static_cast<long long>(margin)));
        }
    }
    constexpr int Size = K::Pixels;
    using Block = std::array<YCbCrPixel, Size>;
    constexpr int Batch = 1024;
    std::vector<Block> blocks(Batch);
    bool returned[Batch];
    constexpr YCbCrPixel Zero{0, 0, 0};
    // Blocks compared as 64-bit words (memcmp is a call), all but one lane.
    constexpr int Words = sizeof(Block) / 8;
    static_assert(sizeof(Block) % 8 == 0);
    std::uint64_t otherLanes[Size][Words];
    for (int lane = 0; lane < Size; ++lane) {
        unsigned char bytes[sizeof(Block)];
        std::memset(bytes, 0xFF, sizeof bytes);
        std::memset(bytes + lane * sizeof(YCbCrPixel), 0, sizeof(YCbCrPixel));
        std::memcpy(otherLanes[lane], bytes, sizeof bytes);
    }
    const auto sameBut = [&](const Block& a, const Block& b, int lane) {
        std::uint64_t x[Words], y[Words];
        std::memcpy(x, a.data(), sizeof x);
        std::memcpy(y, b.data(), sizeof y);
        std::uint64_t difference = 0;
        for (int i = 0; i < Words; ++i) difference |= (x[i] ^ y[i]) & otherLanes[lane][i];
        return difference == 0;
    };
    for (const Background& background : Backgrounds) {
        // The block apart from the swept pixel, untouched and decided.
        Block untouched, decided;
        untouched.fill(background.pixel);
        decided.fill(background.verdict == Verdict::Outside ? background.pixel : Zero);
        for (int start = 0; start < n; start += Batch) {
            const int count = std::min(Batch, n - start);
            for (int j = 0; j < count; ++j) {
                blocks[j] = untouched;
                blocks[j][pixels[start + j].value % Size] = pixels[start + j].pixel;
            }
            K::Run(blocks[0].data(), count, settings, returned);
            for (int j = 0; j < count; ++j) {
                const SweepPixel& swept = pixels[start + j];
                const PixelLook& look = looks[start + j];
                const int lane = swept.value % Size;
                const Block& block = blocks[j];
                const bool decides = look.verdict != Verdict::Close;
                const YCbCrPixel laneWanted = !decides || look.verdict == Verdict::Outside ? swept.pixel : Zero;
                const YCbCrPixel laneGot = block[lane];
                const bool restRight = sameBut(block, decides ? decided : untouched, lane);
                ++tally.checked;
                if (returned[j] != decides || !Same(laneGot, laneWanted) || !restRight) {
                    tally.Fail(Describe(K::Name, sweep, tolerance, swept.pixel, look) +
                               Format(", lane %d of a %s block: wants %s and (%d, %d, %d), kernel returned %s and "
                                      "(%d, %d, %d)%s",
                                      lane, background.name, decides ? "true" : "false", laneWanted.Y, laneWanted.Cb,
                                      laneWanted.Cr, returned[j] ? "true" : "false", laneGot.Y, laneGot.Cb, laneGot.Cr,
                                      restRight ? "" : ", other pixels wrong"));
                }
            }
        }
    }
}

template <class K>
void CheckNearEveryBound() {
    for (const Background& background : Backgrounds) {
        for (const std::int32_t t : SweepTolerances) {
            ASSERT_EQ(K::Look(background.pixel, t).verdict, background.verdict) << background.name << ", tolerance " << t;
        }
    }
    // The tolerances shared among threads; each thread keeps its own tally.
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (std::size_t i = w; i < std::size(SweepTolerances); i += threads) {
                for (const Sweep& sweep : Sweeps) CheckSweep<K>(sweep, SweepTolerances[i], tallies[w]);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    Tally all;
    for (const Tally& t : tallies) all.Add(t);
    std::printf("%s: %ld verdicts and blocks checked (other chroma seed %u)\n", K::Name, all.checked, SweepSeed);
    all.Report(K::Name);
}

TEST(FirstLookSse2, NearEveryBound) { CheckNearEveryBound<Sse2UnderTest>(); }

TEST(FirstLookAvx2, NearEveryBound) {
    if (!HasAvx2()) GTEST_SKIP() << NoAvx2;
    CheckNearEveryBound<Avx2UnderTest>();
}

TEST(FirstLookAvx512, NearEveryBound) {
    if (!HasAvx512()) GTEST_SKIP() << NoAvx512;
    CheckNearEveryBound<Avx512UnderTest>();
}

}  // namespace
