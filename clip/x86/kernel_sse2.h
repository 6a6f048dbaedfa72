// TAMBRIL — colour-range diagnostic filter.
// The SSE2 kernel of the vector row (row_driver.h): eight pixels per block. Every including
// file gets its own copy (anonymous namespace), compiled with that file's flags.
//
// Layout. Eight pixels are 48 bytes, twelve 32-bit words d0..d11. Pixel pair j (pixels 2j
// and 2j+1) is d[3j] = (Y, Cb) of the even pixel, d[3j+1] = (Cr of the even, Y of the odd)
// and d[3j+2] = (Cb, Cr) of the odd one. A 3-way transpose of 32-bit words (five shufps)
// gives A = d[3j], B = d[3j+1], C = d[3j+2] for j = 0..3, and pmaddwd on these pairs gives
// the scaled channels of integer_decision.h directly (ExactWeights in row_driver.h).
// The exact decision comes back as one 16-bit lane per pixel (the even four, then the odd
// four) and is spread over the original three registers' words with pshufd/pshuflw/pshufhw.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "clip/x86/row_driver.h"

namespace {

// Selector for pshufd/pshuflw/pshufhw/shufps: result element i takes source element ei.
constexpr int Pick(int e0, int e1, int e2, int e3) { return e0 | (e1 << 2) | (e2 << 4) | (e3 << 6); }

struct Sse2Kernel {
    static constexpr int Pixels = 8;
    using Vector = __m128i;
    static Vector Splat32(std::int32_t v) { return _mm_set1_epi32(v); }

    // The block's words transposed: d[3j], d[3j+1], d[3j+2] for j = 0..3.
    struct Words {
        __m128i a, b, c;
    };

    static Words Load(const YCbCrPixel* block) {
        const __m128i* const words = reinterpret_cast<const __m128i*>(block);
        const __m128 xf = _mm_castsi128_ps(_mm_loadu_si128(words));      // d0 .. d3
        const __m128 yf = _mm_castsi128_ps(_mm_loadu_si128(words + 1));  // d4 .. d7
        const __m128 zf = _mm_castsi128_ps(_mm_loadu_si128(words + 2));  // d8 .. d11
        const __m128 t1 = _mm_shuffle_ps(yf, zf, Pick(2, 3, 1, 2));  // d6 d7 d9 d10
        const __m128 t2 = _mm_shuffle_ps(xf, yf, Pick(1, 2, 0, 1));  // d1 d2 d4 d5
        return {_mm_castps_si128(_mm_shuffle_ps(xf, t1, Pick(0, 3, 0, 2))),   // d0 d3 d6 d9
                _mm_castps_si128(_mm_shuffle_ps(t2, t1, Pick(0, 2, 1, 3))),   // d1 d4 d7 d10
                _mm_castps_si128(_mm_shuffle_ps(t2, zf, Pick(1, 3, 0, 3)))};  // d2 d5 d8 d11
    }

    // The block's words, read again, each ANDed with its pixel's mask word, back in place.
    static void StoreMasked(YCbCrPixel* block, __m128i maskX, __m128i maskY, __m128i maskZ) {
        __m128i* const words = reinterpret_cast<__m128i*>(Reread(block));
        _mm_storeu_si128(words, _mm_and_si128(_mm_loadu_si128(words), maskX));
        _mm_storeu_si128(words + 1, _mm_and_si128(_mm_loadu_si128(words + 1), maskY));
        _mm_storeu_si128(words + 2, _mm_and_si128(_mm_loadu_si128(words + 2), maskZ));
    }

    // The whole block black.
    static void StoreZero(YCbCrPixel* block) {
        __m128i* const words = reinterpret_cast<__m128i*>(block);
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(words, zero);
        _mm_storeu_si128(words + 1, zero);
        _mm_storeu_si128(words + 2, zero);
    }

    // Whether every word of the block, read again, is zero.
    static bool AllZero(const YCbCrPixel* block) {
        const __m128i* const words = reinterpret_cast<const __m128i*>(Reread(block));
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(words), _mm_loadu_si128(words + 1)),
                                         _mm_loadu_si128(words + 2));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
    }

    // ---- The exact decision ----

    // The margin, per 16-bit lane p0 p2 p4 p6 p1 p3 p5 p7: min over slots of (V - lower,
    // upper - V), saturated to 16 bits (which keeps the sign and zero). The even pixels
    // first, then the odd ones, each as [to lower | to upper] side by side: few values live
    // at once. AllChannels: slot 2 is B, whose even pixels need no second product (B has no
    // Cr term).
    template <bool AllChannels>
    static __m128i DecideExact(const YCbCrPixel* block, const ExactWeights<Sse2Kernel>& w) {
        const auto [a, b, c] = Pairs(block);
        __m128i even = _mm_setzero_si128();
        for (int s = 0; s < 3; ++s) {
            __m128i v = _mm_madd_epi16(a, w.evenA[s]);
            if (!(AllChannels && s == 2)) v = _mm_add_epi32(v, _mm_madd_epi16(b, w.evenB[s]));
            const __m128i toBounds = _mm_packs_epi32(_mm_sub_epi32(v, w.lower), _mm_sub_epi32(w.upper, v));
            even = s == 0 ? toBounds : _mm_min_epi16(even, toBounds);
        }
        const __m128i oddY = _mm_madd_epi16(b, w.oddY);  // 1000 Y once, the Cb/Cr part per slot
        __m128i odd = _mm_setzero_si128();
        for (int s = 0; s < 3; ++s) {
            const __m128i v = _mm_add_epi32(oddY, _mm_madd_epi16(c, w.oddC[s]));
            const __m128i toBounds = _mm_packs_epi32(_mm_sub_epi32(v, w.lower), _mm_sub_epi32(w.upper, v));
            odd = s == 0 ? toBounds : _mm_min_epi16(odd, toBounds);
        }
        return _mm_min_epi16(_mm_unpacklo_epi64(even, odd), _mm_unpackhi_epi64(even, odd));
    }

    // The words as pmaddwd takes them (DecideExact, count_driver.h), and one bit per 32-bit
    // lane where a < b (a == b).
    static Words Pairs(const YCbCrPixel* block) { return Load(block); }
    static __m128i Madd(__m128i a, __m128i b) { return _mm_madd_epi16(a, b); }
    static __m128i Add32(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    static __m128i Min32(__m128i a, __m128i b) {  // SSE2 has no pminsd
        const __m128i aLarger = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(aLarger, b), _mm_andnot_si128(aLarger, a));
    }
    static __m128i Max32(__m128i a, __m128i b) {
        const __m128i aLarger = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(aLarger, a), _mm_andnot_si128(aLarger, b));
    }
    static std::uint32_t LessBits32(__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(a, b))));
    }
    static std::uint32_t EqualBits32(__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
    }

    static std::uint32_t TieLanes(__m128i margin) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(margin, _mm_setzero_si128())));
    }

    // The lanes, as TieLanes gives them, of the block's grey pixels (Cb = Cr = 0).
    static std::uint32_t GreyLanes(const YCbCrPixel* block) {
        const auto [a, b, c] = Load(Reread(block));
        const __m128i zero = _mm_setzero_si128();
        const __m128i even = _mm_cmpeq_epi32(_mm_or_si128(_mm_srli_epi32(a, 16), _mm_slli_epi32(b, 16)), zero);
        const __m128i odd = _mm_cmpeq_epi32(c, zero);
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi32(even, odd)));
    }

    static void StoreExact(YCbCrPixel* block, __m128i margin) {
        // keep: one lane per pixel, p0 p2 p4 p6 p1 p3 p5 p7; as 32-bit words
        // D0 = (p0, p2), D1 = (p4, p6), D2 = (p1, p3), D3 = (p5, p7).
        const __m128i keep = _mm_cmpgt_epi16(_mm_setzero_si128(), margin);
        // x holds p0 p0 p0 p1 | p1 p1 p2 p2, y p2 p3 p3 p3 | p4 p4 p4 p5, z p5 p5 p6 p6 | p6 p7 p7 p7.
        __m128i t = _mm_shuffle_epi32(keep, Pick(0, 2, 0, 2));  // p0 p2 p1 p3 | p0 p2 p1 p3
        const __m128i keepX = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 0, 0, 2)), Pick(2, 2, 1, 1));
        t = _mm_shuffle_epi32(keep, Pick(0, 2, 1, 3));  // p0 p2 p1 p3 | p4 p6 p5 p7
        const __m128i keepY = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(1, 3, 3, 3)), Pick(0, 0, 0, 2));
        t = _mm_shuffle_epi32(keep, Pick(1, 3, 1, 3));  // p4 p6 p5 p7 | p4 p6 p5 p7
        const __m128i keepZ = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(2, 2, 1, 1)), Pick(1, 3, 3, 3));
        StoreMasked(block, keepX, keepY, keepZ);
    }

    // ---- The first look ----
    //
    // Every component is first clamped to [-8192, 8191]. A pixel whose channels all lie
    // within 10 of the range [-1000, 5096] has -1010 <= Y <= 5106 (Y is a weighted mean of
    // R, G and B), |Cr| = |R - Y| / 1.402 <= 4363 and |Cb| = |B - Y| / 1.772 <= 3452; so a
    // pixel that clamping changes has a channel more than 10 outside, and so has the clamped
    // pixel, whose Y, Cb or Cr is then 8191 or -8192. Clamped, no sum below leaves 16 bits.
    // pmulhw gives floor(w * c / 65536) (error < 1), with c = round(k * 65536) (error <= 1/4
    // once multiplied by |w| <= 8192):
    //     R~ = Y + Cr + mulhi(Cr, 0.402)
    //     G~ = Y - Cr - mulhi(Cb, 0.344) + mulhi(Cr, 0.286)     (0.714 = 1 - 0.286)
    //     B~ = Y + 2 Cb - mulhi(Cb, 0.228)                      (1.772 = 2 - 0.228)
    // each within 2.5 of the channel. A channel approximated at or inside [lower + 3,
    // upper - 3] lies at least 0.5 inside the bounds, one at or beyond lower - 3 or upper + 3
    // at least 0.5 outside, and the double on the same side (see integer_decision.h); any
    // other pixel sends its block to the exact decision.
    //
    // The tests read u = c - (lower + 3) per channel c unsigned, through its signed image
    // u - 32768: SSE2 compares only signed words. With span = (upper - 3) - (lower + 3),
    // plainly inside is u in [0, span], plainly outside above (c >= upper + 3) is u >= span + 6,
    // and plainly outside below (c <= lower - 3) wraps to u <= 65530. Why the wrapping is
    // exact: clamped, every channel c~ lies within [-22708, 22708], so c~ - (lower + 3) lies in
    // [-23711, 23705], and a negative one wraps to at least 41825, above every span (at most
    // 6090). All three channels get the offset 32768 - (lower + 3) at once, through Y. For a
    // pixel, M = its largest u: all channels plainly inside iff M <= span, and M in
    // [span + 6, 65530] means the pixel is plainly outside: the channel giving M is, unless
    // clamping changed the pixel, and then another channel is more than 10 outside. (A pixel
    // with one channel plainly outside and another close below the lower bound has M above
    // 65530 and counts as close: slower, never wrong.)
    struct FirstLookLimits {
        __m128i offset;    // 32768 - (lower + 3), added to Y: each channel then holds u - 32768
        __m128i inTop;     // span - 32768: plainly inside from M - 32768 <= inTop
        __m128i outAbove;  // span + 5 - 32768: plainly outside from outAbove < M - 32768 < outBelow
        __m128i outBelow;  // 65531 - 32768
        // 0.402, 0.344, 0.286 and 0.228 times 65536, rounded; the clamping limits.
        __m128i crToR, cbToG, crToG, cbToB, top, bottom;
        __m128i lower, upper;  // the bounds themselves, for grey pixels
    };
    // The weights of the first look, k * 65536 rounded, and the clamping limits.
    static constexpr std::int16_t CrToR = 26345, CbToG = 22544, CrToG = 18743, CbToB = 14942;
    static constexpr std::int16_t Top = 8191, Bottom = -8192;

    static FirstLookLimits MakeFirstLookLimits(const ClipSettings& s) {
        const int lower = -s.Tolerance, upper = s.Tolerance + 4096;
        const int span = (upper - 3) - (lower + 3);
        const auto splat = [](int v) { return _mm_set1_epi16(static_cast<short>(v)); };
        return {splat(32768 - (lower + 3)), splat(span - 32768), splat(span + 5 - 32768), splat(65531 - 32768),
                splat(CrToR), splat(CbToG), splat(CrToG), splat(CbToB), splat(Top), splat(Bottom),
                splat(lower), splat(upper)};
    }

    // Y, Cb and Cr, one per 16-bit lane, pixels in order p0 .. p7.
    struct Channels {
        __m128i luma, cb, cr;
    };
    static Channels Gather(const Words& w) {
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        return {_mm_or_si128(_mm_and_si128(w.a, low16), _mm_andnot_si128(low16, w.b)),
                _mm_or_si128(_mm_srli_epi32(w.a, 16), _mm_slli_epi32(w.c, 16)),
                _mm_or_si128(_mm_and_si128(w.b, low16), _mm_andnot_si128(low16, w.c))};
    }

    // Pixels whose lane of keep (p0 .. p7) is -1 stay, those with 0 become black.
    static void StoreKept(YCbCrPixel* block, __m128i keep) {
        // x wants p0 p0 p0 p1 | p1 p1 p2 p2, y p2 p3 p3 p3 | p4 p4 p4 p5, z p5 p5 p6 p6 |
        // p6 p7 p7 p7. As 32-bit words keep is D0 = (p0, p1) .. D3 = (p6, p7).
        __m128i t = _mm_shuffle_epi32(keep, Pick(0, 1, 0, 1));
        const __m128i keepX = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 0, 0, 1)), Pick(1, 1, 2, 2));
        t = _mm_shuffle_epi32(keep, Pick(1, 1, 2, 2));
        const __m128i keepY = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 1, 1, 1)), Pick(0, 0, 0, 1));
        t = _mm_shuffle_epi32(keep, Pick(2, 3, 3, 3));
        const __m128i keepZ = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(1, 1, 2, 2)), Pick(0, 1, 1, 1));
        StoreMasked(block, keepX, keepY, keepZ);
    }

    template <class Tally = NoTally>
    static bool FirstLook(YCbCrPixel* block, const FirstLookLimits& limits) {
        const Channels raw = Gather(Load(block));
        const auto clamp = [&](__m128i v) { return _mm_max_epi16(_mm_min_epi16(v, limits.top), limits.bottom); };
        const __m128i luma = _mm_add_epi16(clamp(raw.luma), limits.offset);
        const __m128i cb = clamp(raw.cb);
        const __m128i cr = clamp(raw.cr);

        const __m128i r = _mm_add_epi16(_mm_add_epi16(luma, cr), _mm_mulhi_epi16(cr, limits.crToR));
        const __m128i g = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(luma, cr), _mm_mulhi_epi16(cb, limits.cbToG)),
                                        _mm_mulhi_epi16(cr, limits.crToG));
        const __m128i bl = _mm_sub_epi16(_mm_add_epi16(luma, _mm_add_epi16(cb, cb)), _mm_mulhi_epi16(cb, limits.cbToB));
        const __m128i farthest = _mm_max_epi16(_mm_max_epi16(r, g), bl);  // M - 32768

        const int notInsideBits = _mm_movemask_epi8(_mm_cmpgt_epi16(farthest, limits.inTop));
        if (notInsideBits == 0) {  // all eight plainly in range
            Tally::Took(RouteInside, 1, Pixels);
            StoreZero(block);
            return true;
        }
        __m128i keep =
            _mm_and_si128(_mm_cmpgt_epi16(farthest, limits.outAbove), _mm_cmpgt_epi16(limits.outBelow, farthest));
        const int keepBits = _mm_movemask_epi8(keep);
        if (keepBits == 0xFFFF) {  // all eight plainly out
            Tally::Took(RouteOutside, 1, Pixels);
            return true;
        }
        if ((notInsideBits & ~keepBits) != 0) {
            if (AllZero(block)) {  // see "Black blocks" in row_driver.h
                Tally::Took(RouteBlack, 1, Pixels);
                return true;
            }
            // Some pixel is neither. Grey ones (Cb = Cr = 0) are decided exactly (see "Grey
            // pixels" in row_driver.h); any other sends the block to the exact decision.
            const __m128i zero = _mm_setzero_si128();
            const __m128i grey = _mm_cmpeq_epi16(_mm_or_si128(cb, cr), zero);
            const __m128i notInside = _mm_cmpgt_epi16(farthest, limits.inTop);
            if (_mm_movemask_epi8(_mm_andnot_si128(grey, _mm_andnot_si128(keep, notInside))) != 0) return false;
            Tally::Took(RouteGrey, 1, Pixels);
            // A grey pixel's r, g and bl all equal luma, its clamped Y plus offset. (The
            // limits are read afresh: kept from the start, offset would go to the stack.)
            const FirstLookLimits& again = *Reread(&limits);
            const __m128i y = _mm_sub_epi16(farthest, again.offset);
            const __m128i yOutside = _mm_or_si128(_mm_cmpgt_epi16(again.lower, y), _mm_cmpgt_epi16(y, again.upper));
            keep = _mm_or_si128(_mm_andnot_si128(grey, keep), _mm_and_si128(grey, yOutside));
            if (_mm_movemask_epi8(keep) == 0) {
                StoreZero(block);
                return true;
            }
        } else {
            Tally::Took(RouteInAndOut, 1, Pixels);
        }
        StoreKept(block, keep);  // the plainly outside ones
        return true;
    }

    // ---- Blocks with a tie: every pixel in doubles, two per vector (row_driver.h) ----

    struct Doubles {
        using V = __m128d;
        static V Splat(double v) { return _mm_set1_pd(v); }
        static V Min(V a, V b) { return _mm_min_pd(a, b); }
        static V Max(V a, V b) { return _mm_max_pd(a, b); }
        static std::uint32_t OutsideBits(V lowest, V lower, V highest, V upper) {
            return static_cast<std::uint32_t>(
                _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(lowest, lower), _mm_cmpgt_pd(highest, upper))));
        }
    };

    static void StoreInDouble(YCbCrPixel* block, const DoubleBounds& bounds) {
        const Channels channels = Gather(Load(block));
        std::uint32_t outside = 0;  // bit p: pixel p
        for (int half = 0; half < 2; ++half) {  // pixels 4 half .. 4 half + 3 as 32-bit integers
            const auto widen = [half](__m128i words) {  // sign-extended: the word in the high half, shifted down
                return _mm_srai_epi32(half == 0 ? _mm_unpacklo_epi16(words, words) : _mm_unpackhi_epi16(words, words), 16);
            };
            const __m128i y = widen(channels.luma), cb = widen(channels.cb), cr = widen(channels.cr);
            for (int quarter = 0; quarter < 2; ++quarter) {  // two of them as doubles
                const auto exact = [quarter](__m128i v) {
                    return _mm_cvtepi32_pd(quarter == 0 ? v : _mm_shuffle_epi32(v, Pick(2, 3, 2, 3)));
                };
                const std::uint32_t bits = OutsideInDouble<Doubles>(exact(y), exact(cb), exact(cr), bounds);
                outside |= bits << (4 * half + 2 * quarter);
            }
        }
        // Bit p of outside to lane p of keep.
        const __m128i bit = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
        const __m128i spread = _mm_and_si128(_mm_set1_epi16(static_cast<short>(outside)), bit);
        StoreKept(block, _mm_cmpeq_epi16(spread, bit));
    }
};

}  // namespace
