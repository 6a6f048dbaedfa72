// TAMBRIL — colour-range diagnostic filter.
// The AVX-512 kernel of the vector row (row_driver.h): thirty-two pixels per block, for the
// file built with -mavx512f -mavx512bw -mavx512vl. The last sixteen to thirty-one pixels of a
// row go to the AVX2 kernel.
//
// Every decision is the AVX2 kernel's (kernel_avx2.h), word for word: the first look computes
// each pixel's R, G and B with the same instructions, weights and thresholds, and the exact
// decision is the eight-pixel scheme of kernel_sse2.h in each of four 128-bit lanes (pixels
// 8i..8i+7 in lane i). The proofs in kernel_avx2.h and kernel_sse2.h are about one pixel's
// words at a time, so they carry over lane by lane; only the data movement differs.
//
// Data movement. The 192 bytes are loaded as three plain 64-byte vectors (words 0..31,
// 32..63, 64..95). A word permute across two of them, and a masked one from the third,
// gathers any 32 words in one vector: the first look takes Y, Cb and Cr of pixel p (words
// 3p, 3p + 1, 3p + 2) into word p of three vectors, and the exact decision takes the 32-bit
// words d[3j], d[3j+1], d[3j+2] of pixel pair j into dword j of A, B and C, which puts pixels
// 8i..8i+7 in lane i as the SSE2 scheme wants them. The answers come back as mask registers
// (one bit per pixel); a kept pixel's word of -1 is spread over its three words by one word
// permute per 64 bytes, and the loaded words are ANDed with it.
#pragma once

// GCC 12 warns that the AVX-512 intrinsics' own placeholder for unused elements
// (_mm512_undefined_*) is, or may be, used uninitialised; they never read it. Quietened for
// the intrinsics' header only: this must come before anything else includes it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <cstdint>

#include "clip/x86/kernel_avx2.h"
#include "clip/x86/row_driver.h"

namespace {

struct Avx512Kernel {
    static constexpr int Pixels = 32;
    using Vector = __m512i;
    using Narrower = Avx2Kernel;
    static constexpr bool AlignsBlocks = true;  // see HeadPixels (row_driver.h)
    static Vector Splat32(std::int32_t v) { return _mm512_set1_epi32(v); }
    // The operations MinMaxMargin (row_driver.h) needs.
    static Vector Madd(Vector a, Vector b) { return _mm512_madd_epi16(a, b); }
    static Vector Add32(Vector a, Vector b) { return _mm512_add_epi32(a, b); }
    static Vector Sub32(Vector a, Vector b) { return _mm512_sub_epi32(a, b); }
    static Vector Min32(Vector a, Vector b) { return _mm512_min_epi32(a, b); }
    static Vector Max32(Vector a, Vector b) { return _mm512_max_epi32(a, b); }
    static Vector Pack32(Vector a, Vector b) { return _mm512_packs_epi32(a, b); }
    // And those FirstLookFarthest (row_driver.h) needs.
    static Vector AddS16(Vector a, Vector b) { return _mm512_adds_epi16(a, b); }
    static Vector SubS16(Vector a, Vector b) { return _mm512_subs_epi16(a, b); }
    static Vector MulHrs16(Vector a, Vector b) { return _mm512_mulhrs_epi16(a, b); }
    static Vector MaxU16(Vector a, Vector b) { return _mm512_max_epu16(a, b); }

    // The block's words as loaded: w[k] holds words 32k .. 32k + 31.
    struct Words {
        __m512i w[3];
    };

    static Words Load(const YCbCrPixel* block) {
        const __m512i* const words = reinterpret_cast<const __m512i*>(block);
        __m512i w0 = _mm512_loadu_si512(words), w1 = _mm512_loadu_si512(words + 1), w2 = _mm512_loadu_si512(words + 2);
        Opaque(w0);  // each loaded once, not once per permute that reads it
        Opaque(w1);
        Opaque(w2);
        return {{w0, w1, w2}};
    }

    // 32 indices of 16 or 32 bits for the permutes, as one 64-byte vector.
    template <class T, int N>
    struct Table {
        T v[N];
        __m512i Load() const { return _mm512_loadu_si512(v); }
    };
    using WordTable = Table<std::int16_t, 32>;
    using DwordTable = Table<std::int32_t, 16>;

    // Gathering element `first + step * i` (of the 96 words or 48 dwords) into element i:
    // from w[0] and w[1] below 64 words (32 dwords), from w[2] above; the index keeps only
    // the bits the permute reads, so the same table serves both.
    static constexpr WordTable WordGather(int first) {
        WordTable t{};
        for (int i = 0; i < 32; ++i) t.v[i] = static_cast<std::int16_t>((first + 3 * i) % 64);
        return t;
    }
    static constexpr std::uint32_t WordsFromLast(int first) {
        std::uint32_t mask = 0;
        for (int i = 0; i < 32; ++i) mask |= (first + 3 * i >= 64 ? 1u : 0u) << i;
        return mask;
    }
    static constexpr DwordTable DwordGather(int first) {
        DwordTable t{};
        for (int i = 0; i < 16; ++i) t.v[i] = (first + 3 * i) % 32;
        return t;
    }
    static constexpr std::uint32_t DwordsFromLast(int first) {
        std::uint32_t mask = 0;
        for (int i = 0; i < 16; ++i) mask |= (first + 3 * i >= 32 ? 1u : 0u) << i;
        return mask;
    }

    static __m512i GatherWords(const Words& w, const WordTable& table, std::uint32_t fromLast) {
        const __m512i index = table.Load();
        const __m512i low = _mm512_permutex2var_epi16(w.w[0], index, w.w[1]);
        return _mm512_mask_permutexvar_epi16(low, fromLast, index, w.w[2]);
    }
    static __m512i GatherDwords(const Words& w, const DwordTable& table, std::uint32_t fromLast) {
        const __m512i index = table.Load();
        const __m512i low = _mm512_permutex2var_epi32(w.w[0], index, w.w[1]);
        return _mm512_mask_permutexvar_epi32(low, static_cast<__mmask16>(fromLast), index, w.w[2]);
    }

    // Spreading 32 words, one per pixel, over the block's 96 words: word 32k + i of the block
    // takes word source(pixel (32k + i) / 3).
    template <class Source>
    static constexpr WordTable SpreadTable(int k, Source source) {
        WordTable t{};
        for (int i = 0; i < 32; ++i) t.v[i] = static_cast<std::int16_t>(source((32 * k + i) / 3));
        return t;
    }

    // The block's words, read again, ANDed with their pixel's word of `keep` (spread by the
    // tables), back in place.
    static void StoreMasked(YCbCrPixel* block, __m512i keep, const WordTable (&spread)[3]) {
        __m512i* const words = reinterpret_cast<__m512i*>(Reread(block));
        for (int k = 0; k < 3; ++k) {
            const __m512i mask = _mm512_permutexvar_epi16(spread[k].Load(), keep);
            _mm512_storeu_si512(words + k, _mm512_and_si512(_mm512_loadu_si512(words + k), mask));
        }
    }

    static void StoreZero(YCbCrPixel* block) {
        __m512i* const words = reinterpret_cast<__m512i*>(block);
        const __m512i zero = _mm512_setzero_si512();
        _mm512_storeu_si512(words, zero);
        _mm512_storeu_si512(words + 1, zero);
        _mm512_storeu_si512(words + 2, zero);
    }

    // Whether every word of the block, read again, is zero.
    static bool AllZero(const YCbCrPixel* block) {
        const __m512i* const words = reinterpret_cast<const __m512i*>(Reread(block));
        const __m512i any = _mm512_ternarylogic_epi64(_mm512_loadu_si512(words), _mm512_loadu_si512(words + 1),
                                                      _mm512_loadu_si512(words + 2), 0xFE);  // a | b | c
        return _mm512_test_epi64_mask(any, any) == 0;
    }

    // ---- The exact decision ----

    static constexpr int LaneOfPixel(int p) { return (p / 8) * 8 + (p % 2) * 4 + (p % 8) / 2; }

    // The words of each lane's eight pixels as A = d[3j], B = d[3j+1], C = d[3j+2] (kernel_sse2.h).
    struct Transposed {
        __m512i a, b, c;
    };
    static Transposed Transpose(const Words& w) {
        static constexpr DwordTable A = DwordGather(0), B = DwordGather(1), C = DwordGather(2);
        return {GatherDwords(w, A, DwordsFromLast(0)), GatherDwords(w, B, DwordsFromLast(1)),
                GatherDwords(w, C, DwordsFromLast(2))};
    }

    // As Avx2Kernel::DecideExact, on four lanes: per 16-bit lane p0 p2 p4 p6 p1 p3 p5 p7, then
    // p8 p10 .. p15, and so on.
    template <bool AllChannels>
    static __m512i DecideExact(const YCbCrPixel* block, const ExactWeights<Avx512Kernel>& w) {
        const auto [a, b, c] = Pairs(block);
        return MinMaxMargin<Avx512Kernel, AllChannels>(a, b, c, w);
    }

    // The words as pmaddwd takes them (DecideExact, count_driver.h), and one bit per 32-bit
    // lane where a < b (a == b).
    static Transposed Pairs(const YCbCrPixel* block) { return Transpose(Load(block)); }
    static std::uint32_t LessBits32(__m512i a, __m512i b) { return _mm512_cmplt_epi32_mask(a, b); }
    static std::uint32_t EqualBits32(__m512i a, __m512i b) { return _mm512_cmpeq_epi32_mask(a, b); }

    static std::uint32_t TieLanes(__m512i margin) { return _mm512_testn_epi16_mask(margin, margin); }

    // The lanes, as TieLanes gives them, of the block's grey pixels (Cb = Cr = 0).
    static std::uint32_t GreyLanes(const YCbCrPixel* block) {
        const auto [a, b, c] = Transpose(Load(Reread(block)));
        const __m512i ones = _mm512_set1_epi32(-1);
        const __m512i evenChroma = _mm512_or_si512(_mm512_srli_epi32(a, 16), _mm512_slli_epi32(b, 16));
        const __m512i even = _mm512_maskz_mov_epi32(_mm512_testn_epi32_mask(evenChroma, evenChroma), ones);
        const __m512i odd = _mm512_maskz_mov_epi32(_mm512_testn_epi32_mask(c, c), ones);
        return _mm512_movepi16_mask(_mm512_packs_epi32(even, odd));
    }

    static void StoreExact(YCbCrPixel* block, __m512i margin) {
        static constexpr WordTable Spread[3] = {SpreadTable(0, LaneOfPixel), SpreadTable(1, LaneOfPixel),
                                                SpreadTable(2, LaneOfPixel)};
        // -1 where the margin is negative (the pixel is kept), 0 elsewhere.
        StoreMasked(block, _mm512_srai_epi16(margin, 15), Spread);
    }

    // ---- The first look ----
    //
    // Avx2Kernel's, on 32 pixels in pixel order: the same u of each channel from the same
    // saturating sums and pmulhrsw products, the same thresholds on M, the same rule for grey
    // pixels; the tests that the AVX2 kernel reads from vectors come here from mask registers.
    struct FirstLookLimits {
        __m512i inLow;     // lower + 3
        __m512i inSpan;    // span
        __m512i outFrom;   // span + 6: M - outFrom <=u outWidth is plainly outside
        __m512i outWidth;  // 65530 - (span + 6)
        __m512i crToR, cbToG, crToG, cbToB;  // Avx2Kernel's weights
        __m512i three;                       // Y - lower is base + 3 (grey pixels)
    };
    static constexpr std::int16_t CrToR = Avx2Kernel::CrToR, CbToG = Avx2Kernel::CbToG, CrToG = Avx2Kernel::CrToG,
                                  CbToB = Avx2Kernel::CbToB;

    static FirstLookLimits MakeFirstLookLimits(const ClipSettings& s) {
        const int lower = -s.Tolerance, upper = s.Tolerance + 4096;
        const int span = (upper - 3) - (lower + 3);
        const auto splat = [](int v) { return _mm512_set1_epi16(static_cast<short>(v)); };
        FirstLookLimits limits{splat(lower + 3), splat(span), splat(span + 6), splat(65530 - (span + 6)),
                               splat(CrToR), splat(CbToG), splat(CrToG), splat(CbToB), splat(3)};
        // The compiler would rebuild these inside the loop (a broadcast each time); hidden,
        // they stay in registers or memory, built once per row.
        Opaque(limits.crToR);
        Opaque(limits.cbToG);
        Opaque(limits.crToG);
        Opaque(limits.cbToB);
        return limits;
    }

    // Y, Cb and Cr of pixel p in word p of three vectors.
    struct Channels {
        __m512i luma, cb, cr;
    };
    static Channels Gather(const Words& w) {
        static constexpr WordTable LumaOf = WordGather(0), CbOf = WordGather(1), CrOf = WordGather(2);
        return {GatherWords(w, LumaOf, WordsFromLast(0)), GatherWords(w, CbOf, WordsFromLast(1)),
                GatherWords(w, CrOf, WordsFromLast(2))};
    }

    // Pixels whose bit is set in keep stay, the others become black: pixel p's three words
    // take word p of the mask.
    static void StoreKept(YCbCrPixel* block, __mmask32 keep) {
        static constexpr WordTable Spread[3] = {SpreadTable(0, [](int p) { return p; }),
                                                SpreadTable(1, [](int p) { return p; }),
                                                SpreadTable(2, [](int p) { return p; })};
        StoreMasked(block, _mm512_movm_epi16(keep), Spread);
    }

    // M of each pixel, in Gather's order.
    static Vector Farthest(const Channels& c, const FirstLookLimits& limits) {
        return FirstLookFarthest<Avx512Kernel>(c.luma, c.cb, c.cr, limits);
    }

    // One bit per pixel whose M says plainly outside.
    static __mmask32 PlainlyOutside(__m512i farthest, const FirstLookLimits& limits) {
        return _mm512_cmple_epu16_mask(_mm512_sub_epi16(farthest, limits.outFrom), limits.outWidth);
    }

    // As Avx2Kernel::LookAlone: the benchmark's bound, not a filter.
    static void LookAlone(YCbCrPixel* block, const FirstLookLimits& limits) {
        StoreKept(block, PlainlyOutside(Farthest(Gather(Load(block)), limits), limits));
    }

    template <class Tally = NoTally>
    static bool FirstLook(YCbCrPixel* block, const FirstLookLimits& limits) {
        const Channels channels = Gather(Load(block));
        const __m512i farthest = Farthest(channels, limits);  // M

        // One bit per pixel.
        const __mmask32 notInside = _mm512_cmpgt_epu16_mask(farthest, limits.inSpan);
        if (notInside == 0) {  // all thirty-two plainly in range
            Tally::Took(RouteInside, 1, Pixels);
            StoreZero(block);
            return true;
        }
        const __mmask32 outside = PlainlyOutside(farthest, limits);
        if (outside == 0xFFFFFFFFu) {  // all thirty-two plainly out
            Tally::Took(RouteOutside, 1, Pixels);
            return true;
        }
        __mmask32 keep = outside;
        if ((notInside & ~outside) != 0) {
            if (AllZero(block)) {  // see "Black blocks" in row_driver.h
                Tally::Took(RouteBlack, 1, Pixels);
                return true;
            }
            // Some pixel is neither. Grey ones (Cb = Cr = 0) are decided exactly (see
            // "Grey pixels" in row_driver.h); any other sends the block to the exact decision.
            const __m512i chroma = _mm512_or_si512(channels.cb, channels.cr);
            const __mmask32 grey = _mm512_testn_epi16_mask(chroma, chroma);
            if ((notInside & ~outside & ~grey) != 0) return false;
            Tally::Took(RouteGrey, 1, Pixels);
            // As in Avx2Kernel: M is base, and Y is in range iff base + 3 lies in [0, span + 6].
            const __mmask32 yInside = _mm512_cmple_epu16_mask(_mm512_add_epi16(farthest, limits.three), limits.outFrom);
            keep = (outside & ~grey) | (grey & ~yInside);
            if (keep == 0) {
                StoreZero(block);
                return true;
            }
        } else {
            Tally::Took(RouteInAndOut, 1, Pixels);
        }

        StoreKept(block, keep);  // the plainly outside ones
        return true;
    }

    // ---- Blocks with a tie: every pixel in doubles, eight per vector (row_driver.h) ----

    struct Doubles {
        using V = __m512d;
        static V Splat(double v) { return _mm512_set1_pd(v); }
        static V Min(V a, V b) { return _mm512_min_pd(a, b); }
        static V Max(V a, V b) { return _mm512_max_pd(a, b); }
        static std::uint32_t OutsideBits(V lowest, V lower, V highest, V upper) {
            return _mm512_cmp_pd_mask(lowest, lower, _CMP_LT_OQ) | _mm512_cmp_pd_mask(highest, upper, _CMP_GT_OQ);
        }
    };

    static void StoreInDouble(YCbCrPixel* block, const DoubleBounds& bounds) {
        const Channels channels = Gather(Load(block));
        std::uint32_t outside = 0;
        for (int half = 0; half < 2; ++half) {  // pixels 16 half .. 16 half + 15 as 32-bit integers
            const auto widen = [half](__m512i words) {
                return _mm512_cvtepi16_epi32(half == 0 ? _mm512_castsi512_si256(words)
                                                       : _mm512_extracti64x4_epi64(words, 1));
            };
            const __m512i y = widen(channels.luma), cb = widen(channels.cb), cr = widen(channels.cr);
            for (int eighth = 0; eighth < 2; ++eighth) {  // eight of them as doubles
                const auto exact = [eighth](__m512i v) {
                    return _mm512_cvtepi32_pd(eighth == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
                };
                const std::uint32_t bits = OutsideInDouble<Doubles>(exact(y), exact(cb), exact(cr), bounds);
                outside |= bits << (16 * half + 8 * eighth);
            }
        }
        StoreKept(block, outside);
    }
};

}  // namespace
