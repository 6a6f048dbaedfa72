// TAMBRIL — colour-range diagnostic filter.
// Eight pixels at a time with SSE2, for the files built with SSE2 or more. Every including
// file gets its own copy (anonymous namespace), compiled with that file's flags.
//
// Layout. Eight pixels are 48 bytes, twelve 32-bit words d0..d11. Pixel pair j (pixels 2j
// and 2j+1) is d[3j] = (Y, Cb) of the even pixel, d[3j+1] = (Cr of the even, Y of the odd)
// and d[3j+2] = (Cb, Cr) of the odd one. A 3-way transpose of 32-bit words (five shufps)
// gives A = d[3j], B = d[3j+1], C = d[3j+2] for j = 0..3, and pmaddwd on these pairs gives
// the scaled channels of integer_decision.h directly:
//     even:  V = madd(A, (1000, cb)) + madd(B, (cr, 0))
//     odd:   V = madd(B, (0, 1000)) + madd(C, (cb, cr))
// The decision comes back as one 16-bit lane per pixel (the even four, then the odd four)
// and is spread over the original three registers' words with pshufd/pshuflw/pshufhw.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "clip/decide_in_double.h"
#include "clip/x86/integer_decision.h"

namespace {

struct Sse2Weights {
    __m128i evenA[3];  // (1000, cb) per slot, on (Y, Cb) of the even pixel
    __m128i evenB[3];  // (cr, 0) per slot, on (Cr of the even, Y of the odd)
    __m128i oddC[3];   // (cb, cr) per slot, on (Cb, Cr) of the odd pixel
    __m128i oddY;      // (0, 1000) on (Cr of the even, Y of the odd)
    __m128i lower;
    __m128i upper;
};

inline Sse2Weights MakeSse2Weights(const IntegerDecision& d) {
    Sse2Weights w;
    for (int s = 0; s < 3; ++s) {
        w.evenA[s] = _mm_set1_epi32(WeightPair(1000, d.cbWeight[s]));
        w.evenB[s] = _mm_set1_epi32(WeightPair(d.crWeight[s], 0));
        w.oddC[s] = _mm_set1_epi32(WeightPair(d.cbWeight[s], d.crWeight[s]));
    }
    w.oddY = _mm_set1_epi32(WeightPair(0, 1000));
    w.lower = _mm_set1_epi32(d.lower);
    w.upper = _mm_set1_epi32(d.upper);
    return w;
}

// Selector for pshufd/pshuflw/pshufhw/shufps: result element i takes source element ei.
constexpr int Pick(int e0, int e1, int e2, int e3) { return e0 | (e1 << 2) | (e2 << 4) | (e3 << 6); }

// Pixel index within a block of eight of 16-bit decision lane k (even pixels, then odd).
inline int PixelOfLane(int k) { return k < 4 ? 2 * k : 2 * (k - 4) + 1; }

// The double decision for the tie pixels, whose lanes are set in ties (two bits per 16-bit
// lane, as pmovmskb gives them). Called before the block is stored; returns which of them
// keep their values, as a bit per pixel of the block.
inline unsigned DecideTies(const YCbCrPixel* block, unsigned ties, int lanes, const ClipSettings& s) {
    unsigned keep = 0;
    for (int k = 0; k < lanes; ++k) {
        if (!(ties & (3u << (2 * k)))) continue;
        const int pixel = (k / 8) * 8 + PixelOfLane(k % 8);
        if (DecideInDouble(block[pixel], s)) keep |= 1u << pixel;
    }
    return keep;
}

// d = min over slots of (V - lower, upper - V), saturated to 16 bits (which keeps the sign
// and zero), one lane per pixel: the even four, then the odd four. AllChannels: R, G and B
// are all switched on, so slot 2 is B, whose even pixels need no second product (no Cr term).
template <bool AllChannels>
inline __m128i Margins8(__m128i a, __m128i b, __m128i c, const Sse2Weights& w) {
    __m128i lowMin = _mm_setzero_si128();
    __m128i highMin = _mm_setzero_si128();
    const __m128i oddY = _mm_madd_epi16(b, w.oddY);
    const __m128i oddToLower = _mm_sub_epi32(oddY, w.lower);
    const __m128i oddToUpper = _mm_sub_epi32(w.upper, oddY);
    for (int s = 0; s < 3; ++s) {
        const __m128i evenYCb = _mm_madd_epi16(a, w.evenA[s]);
        const __m128i even = AllChannels && s == 2 ? evenYCb : _mm_add_epi32(evenYCb, _mm_madd_epi16(b, w.evenB[s]));
        const __m128i oddRest = _mm_madd_epi16(c, w.oddC[s]);
        const __m128i toLower = _mm_packs_epi32(_mm_sub_epi32(even, w.lower), _mm_add_epi32(oddToLower, oddRest));
        const __m128i toUpper = _mm_packs_epi32(_mm_sub_epi32(w.upper, even), _mm_sub_epi32(oddToUpper, oddRest));
        if (s == 0) {
            lowMin = toLower;
            highMin = toUpper;
        } else {
            lowMin = _mm_min_epi16(lowMin, toLower);
            highMin = _mm_min_epi16(highMin, toUpper);
        }
    }
    return _mm_min_epi16(lowMin, highMin);
}

// Eight pixels in place: those strictly inside every tested bound become zero, ties are
// decided in doubles, the others keep their values. AllChannels as for Margins8.
template <bool AllChannels>
inline void ClipBlock8(YCbCrPixel* block, const Sse2Weights& w, const ClipSettings& s) {
    __m128i* const words = reinterpret_cast<__m128i*>(block);
    const __m128i x = _mm_loadu_si128(words);      // d0..d3
    const __m128i y = _mm_loadu_si128(words + 1);  // d4..d7
    const __m128i z = _mm_loadu_si128(words + 2);  // d8..d11

    const __m128 xf = _mm_castsi128_ps(x), yf = _mm_castsi128_ps(y), zf = _mm_castsi128_ps(z);
    const __m128 t1 = _mm_shuffle_ps(yf, zf, Pick(2, 3, 1, 2));  // d6 d7 d9 d10
    const __m128 t2 = _mm_shuffle_ps(xf, yf, Pick(1, 2, 0, 1));  // d1 d2 d4 d5
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(xf, t1, Pick(0, 3, 0, 2)));  // d0 d3 d6 d9
    const __m128i b = _mm_castps_si128(_mm_shuffle_ps(t2, t1, Pick(0, 2, 1, 3)));  // d1 d4 d7 d10
    const __m128i c = _mm_castps_si128(_mm_shuffle_ps(t2, zf, Pick(1, 3, 0, 3)));  // d2 d5 d8 d11

    const __m128i margin = Margins8<AllChannels>(a, b, c, w);
    const __m128i zero = _mm_setzero_si128();
    const unsigned ties = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(margin, zero)));
    const unsigned tiesKept = ties ? DecideTies(block, ties, 8, s) : 0;
    YCbCrPixel saved[8];
    if (tiesKept) {
        for (int p = 0; p < 8; ++p) saved[p] = block[p];
    }

    // keep: one lane per pixel, p0 p2 p4 p6 p1 p3 p5 p7; as 32-bit words
    // D0 = (p0, p2), D1 = (p4, p6), D2 = (p1, p3), D3 = (p5, p7).
    const __m128i keep = _mm_cmpgt_epi16(zero, margin);
    // x holds p0 p0 p0 p1 | p1 p1 p2 p2, y p2 p3 p3 p3 | p4 p4 p4 p5, z p5 p5 p6 p6 | p6 p7 p7 p7.
    __m128i t = _mm_shuffle_epi32(keep, Pick(0, 2, 0, 2));  // p0 p2 p1 p3 | p0 p2 p1 p3
    const __m128i keepX = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 0, 0, 2)), Pick(2, 2, 1, 1));
    t = _mm_shuffle_epi32(keep, Pick(0, 2, 1, 3));  // p0 p2 p1 p3 | p4 p6 p5 p7
    const __m128i keepY = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(1, 3, 3, 3)), Pick(0, 0, 0, 2));
    t = _mm_shuffle_epi32(keep, Pick(1, 3, 1, 3));  // p4 p6 p5 p7 | p4 p6 p5 p7
    const __m128i keepZ = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(2, 2, 1, 1)), Pick(1, 3, 3, 3));

    _mm_storeu_si128(words, _mm_and_si128(x, keepX));
    _mm_storeu_si128(words + 1, _mm_and_si128(y, keepY));
    _mm_storeu_si128(words + 2, _mm_and_si128(z, keepZ));
    if (tiesKept) {
        for (int p = 0; p < 8; ++p) {
            if (tiesKept & (1u << p)) block[p] = saved[p];
        }
    }
}

// A first look in 16 bits, for blocks that are plainly in or plainly out of range. Used
// with every switch on and |T| <= 1000 only.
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
// [span + 6, 65530] means the channel giving M is plainly outside. (A pixel with one
// channel plainly outside and another close below the lower bound has M above 65530 and
// counts as close: slower, never wrong.)
struct Sse2Coarse {
    __m128i offset;    // 32768 - (lower + 3), added to Y: each channel then holds u - 32768
    __m128i inTop;     // span - 32768: plainly inside from M - 32768 <= inTop
    __m128i outAbove;  // span + 5 - 32768: plainly outside from outAbove < M - 32768 < outBelow
    __m128i outBelow;  // 65531 - 32768
    // 0.402, 0.344, 0.286 and 0.228 times 65536, rounded; the clamping limits.
    __m128i crToR, cbToG, crToG, cbToB, top, bottom;
};

inline bool CoarseApplies(const ClipSettings& s) {
    return s.CheckRed && s.CheckGreen && s.CheckBlue && s.CheckLower && s.CheckUpper && s.Tolerance >= -1000 &&
           s.Tolerance <= 1000;
}

inline Sse2Coarse MakeSse2Coarse(const ClipSettings& s) {
    const int lower = -s.Tolerance, upper = s.Tolerance + 4096;
    const int span = (upper - 3) - (lower + 3);
    Sse2Coarse limits{_mm_set1_epi16(static_cast<short>(32768 - (lower + 3))), _mm_set1_epi16(static_cast<short>(span - 32768)),
            _mm_set1_epi16(static_cast<short>(span + 5 - 32768)), _mm_set1_epi16(static_cast<short>(65531 - 32768)),
            _mm_set1_epi16(26345), _mm_set1_epi16(22544), _mm_set1_epi16(18743), _mm_set1_epi16(14942),
            _mm_set1_epi16(8191), _mm_set1_epi16(-8192)};
    return limits;
}

// Eight pixels: the 16-bit look, then zeros, nothing, or a mask from the look. Returns
// false, and leaves the block as it was, when some pixel is close to a bound: the exact
// decision's.
inline bool SortBlock8(YCbCrPixel* block, const Sse2Coarse& limits) {
    __m128i* const words = reinterpret_cast<__m128i*>(block);
    const __m128i x = _mm_loadu_si128(words);
    const __m128i y = _mm_loadu_si128(words + 1);
    const __m128i z = _mm_loadu_si128(words + 2);
    const __m128 xf = _mm_castsi128_ps(x), yf = _mm_castsi128_ps(y), zf = _mm_castsi128_ps(z);
    const __m128 t1 = _mm_shuffle_ps(yf, zf, Pick(2, 3, 1, 2));
    const __m128 t2 = _mm_shuffle_ps(xf, yf, Pick(1, 2, 0, 1));
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(xf, t1, Pick(0, 3, 0, 2)));  // (Y, Cb) even
    const __m128i b = _mm_castps_si128(_mm_shuffle_ps(t2, t1, Pick(0, 2, 1, 3)));  // (Cr even, Y odd)
    const __m128i c = _mm_castps_si128(_mm_shuffle_ps(t2, zf, Pick(1, 3, 0, 3)));  // (Cb, Cr) odd
    // One component per 16-bit lane, pixels in order p0 .. p7.
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const auto clamp = [&](__m128i v) { return _mm_max_epi16(_mm_min_epi16(v, limits.top), limits.bottom); };
    const __m128i luma = _mm_add_epi16(clamp(_mm_or_si128(_mm_and_si128(a, low16), _mm_andnot_si128(low16, b))),
                                       limits.offset);
    const __m128i cb = clamp(_mm_or_si128(_mm_srli_epi32(a, 16), _mm_slli_epi32(c, 16)));
    const __m128i cr = clamp(_mm_or_si128(_mm_and_si128(b, low16), _mm_andnot_si128(low16, c)));

    const __m128i r = _mm_add_epi16(_mm_add_epi16(luma, cr), _mm_mulhi_epi16(cr, limits.crToR));
    const __m128i g = _mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(luma, cr), _mm_mulhi_epi16(cb, limits.cbToG)),
                                    _mm_mulhi_epi16(cr, limits.crToG));
    const __m128i bl = _mm_sub_epi16(_mm_add_epi16(luma, _mm_add_epi16(cb, cb)), _mm_mulhi_epi16(cb, limits.cbToB));
    const __m128i farthest = _mm_max_epi16(_mm_max_epi16(r, g), bl);  // M - 32768

    const int notInsideBits = _mm_movemask_epi8(_mm_cmpgt_epi16(farthest, limits.inTop));
    if (notInsideBits == 0) {  // all eight plainly in range
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(words, zero);
        _mm_storeu_si128(words + 1, zero);
        _mm_storeu_si128(words + 2, zero);
        return true;
    }
    const __m128i keep =
        _mm_and_si128(_mm_cmpgt_epi16(farthest, limits.outAbove), _mm_cmpgt_epi16(limits.outBelow, farthest));
    const int keepBits = _mm_movemask_epi8(keep);
    if (keepBits == 0xFFFF) return true;                 // all eight plainly out
    if ((notInsideBits & ~keepBits) != 0) return false;  // some pixel is neither
    // keep holds p0 .. p7; x wants p0 p0 p0 p1 | p1 p1 p2 p2, y p2 p3 p3 p3 | p4 p4 p4 p5,
    // z p5 p5 p6 p6 | p6 p7 p7 p7. As 32-bit words keep is D0 = (p0, p1) .. D3 = (p6, p7).
    __m128i t = _mm_shuffle_epi32(keep, Pick(0, 1, 0, 1));
    const __m128i keepX = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 0, 0, 1)), Pick(1, 1, 2, 2));
    t = _mm_shuffle_epi32(keep, Pick(1, 1, 2, 2));
    const __m128i keepY = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(0, 1, 1, 1)), Pick(0, 0, 0, 1));
    t = _mm_shuffle_epi32(keep, Pick(2, 3, 3, 3));
    const __m128i keepZ = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, Pick(1, 1, 2, 2)), Pick(0, 1, 1, 1));
    _mm_storeu_si128(words, _mm_and_si128(x, keepX));
    _mm_storeu_si128(words + 1, _mm_and_si128(y, keepY));
    _mm_storeu_si128(words + 2, _mm_and_si128(z, keepZ));
    return true;
}

}  // namespace
