// Built with -mavx2 and nothing else; called only when the CPU and the system have AVX2.
#include "tools/tambril_check/check/x86/matrix_rows_avx2.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>

#include "tools/tambril_check/check/matrix_count_scalar.h"

namespace {

// Byte i of KeptBytes[bits] is bit i of bits: eight pixels' bytes of the kept mask.
constexpr std::array<std::uint64_t, 256> MakeKeptBytes() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (int i = 0; i < 8; ++i) table[bits] |= std::uint64_t{(bits >> i) & 1} << (8 * i);
    }
    return table;
}
constexpr std::array<std::uint64_t, 256> KeptBytes = MakeKeptBytes();

// The number of bits set in each byte value.
constexpr std::array<std::uint8_t, 256> MakeBitCounts() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (int i = 0; i < 8; ++i) table[bits] = static_cast<std::uint8_t>(table[bits] + ((bits >> i) & 1));
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> BitCounts = MakeBitCounts();

std::int32_t Clamp32(std::int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

// Eight pixels' Y, Cb and Cr, each as eight words in pixel order.
struct Components {
    __m128i y, cb, cr;
};

// The 48 bytes are words w0..w23 with Y at 3k, Cb at 3k+1 and Cr at 3k+2, read as quarters
// q0 = w0..w7, q1 = w8..w15, q2 = w16..w23. Word j of quarter i is component (8i + j) mod 3,
// so for each component, blending the quarters so that word j comes from the quarter where it
// holds that component gathers all eight of them; one byte shuffle puts them in pixel order.
Components Deinterleave(const YCbCrPixel* block) {
    const __m128i* const q = reinterpret_cast<const __m128i*>(block);
    const __m128i q0 = _mm_loadu_si128(q), q1 = _mm_loadu_si128(q + 1), q2 = _mm_loadu_si128(q + 2);
    // Words j with j mod 3 = 0, 1, 2, as blend masks.
    constexpr int Zero = 0b01001001, One = 0b10010010, Two = 0b00100100;
    // A byte shuffle that takes words a..h, in that order.
    const auto words = [](char a, char b, char c, char d, char e, char f, char g, char h) {
        return _mm_setr_epi8(2 * a, 2 * a + 1, 2 * b, 2 * b + 1, 2 * c, 2 * c + 1, 2 * d, 2 * d + 1, 2 * e,
                             2 * e + 1, 2 * f, 2 * f + 1, 2 * g, 2 * g + 1, 2 * h, 2 * h + 1);
    };
    // Y: q0 at j = 0 mod 3, q1 at 1, q2 at 2; pixels 0..7 are then words 0 3 6 1 4 7 2 5.
    const __m128i y = _mm_blend_epi16(_mm_blend_epi16(q0, q1, One), q2, Two);
    // Cb: q0 at 1, q1 at 2, q2 at 0. Cr: q0 at 2, q1 at 0, q2 at 1.
    const __m128i cb = _mm_blend_epi16(_mm_blend_epi16(q0, q1, Two), q2, Zero);
    const __m128i cr = _mm_blend_epi16(_mm_blend_epi16(q0, q1, Zero), q2, One);
    return {_mm_shuffle_epi8(y, words(0, 3, 6, 1, 4, 7, 2, 5)), _mm_shuffle_epi8(cb, words(1, 4, 7, 2, 5, 0, 3, 6)),
            _mm_shuffle_epi8(cr, words(2, 5, 0, 3, 6, 1, 4, 7))};
}

// A pair of counts packed as packs_epi32(first, second) packs their masks: per 128-bit half,
// four 16-bit lanes of the first, then four of the second.
void AddPackedCounts(__m256i v, std::uint64_t& first, std::uint64_t& second) {
    std::uint16_t lanes[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    for (int i = 0; i < 16; ++i) ((i & 4) ? second : first) += lanes[i];
}

// The least or greatest of the register's lanes, signed 32- or 64-bit.
template <typename Lane, bool Least>
std::int64_t Extreme(__m256i v) {
    Lane lanes[sizeof(__m256i) / sizeof(Lane)];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    std::int64_t e = lanes[0];
    for (const Lane lane : lanes) e = Least ? (lane < e ? lane : e) : (lane > e ? lane : e);
    return e;
}

// Eight pixels a block. R's and B's forms stay below 2^31 in magnitude (colour_matrix.h), so
// they are computed in 32-bit lanes, one per pixel, against bounds clamped to 32 bits: a
// clamped bound decides every such form as the bound itself does (a bound beyond the 32-bit
// range lies beyond every form, and so does its clamped value). G's forms need 43 bits: the
// even pixels' in the 64-bit lanes of a 32 x 32 -> 64-bit multiply of the low halves, the odd
// pixels' likewise after moving the high halves down. Every product and sum is exact.
template <MatrixWeights W>
KeptSpan CountRowAvx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                      std::uint8_t* kept) {
    KeptSpan span{-1, -1};
    if (width <= 0) return span;
    const ScaledBounds bounds = ScaleBounds(W, settings);
    const __m256i redLower = _mm256_set1_epi32(Clamp32(bounds.lower[ClipRed]));
    const __m256i redUpper = _mm256_set1_epi32(Clamp32(bounds.upper[ClipRed]));
    const __m256i blueLower = _mm256_set1_epi32(Clamp32(bounds.lower[ClipBlue]));
    const __m256i blueUpper = _mm256_set1_epi32(Clamp32(bounds.upper[ClipBlue]));
    const __m256i greenLower = _mm256_set1_epi64x(bounds.lower[ClipGreen]);
    const __m256i greenUpper = _mm256_set1_epi64x(bounds.upper[ClipGreen]);
    const __m256i scale = _mm256_set1_epi32(static_cast<std::int32_t>(RedBlueScale));
    const __m256i redCr = _mm256_set1_epi32(static_cast<std::int32_t>(W.redCr));
    const __m256i blueCb = _mm256_set1_epi32(static_cast<std::int32_t>(W.blueCb));
    // The multiply reads the low half of each 64-bit lane: the constant in every 32-bit lane.
    const __m256i greenScale = _mm256_set1_epi32(static_cast<std::int32_t>(W.greenScale));
    const __m256i greenCb = _mm256_set1_epi32(static_cast<std::int32_t>(W.greenCb));
    const __m256i greenCr = _mm256_set1_epi32(static_cast<std::int32_t>(W.greenCr));

    // Each channel's counts below and above, packed in 16-bit lanes as packs_epi32 leaves two
    // masks (a true mask lane is -1, so subtracting it counts one): at most one per block and
    // lane, moved out every 2^15 blocks, before a lane could wrap.
    constexpr std::int32_t ChunkPixels = 8 << 15;
    const __m256i zero = _mm256_setzero_si256();
    __m256i redLeast = _mm256_set1_epi32(INT32_MAX), redMost = _mm256_set1_epi32(INT32_MIN);
    __m256i blueLeast = redLeast, blueMost = redMost;
    __m256i greenLeast = _mm256_set1_epi64x(INT64_MAX), greenMost = _mm256_set1_epi64x(INT64_MIN);
    std::int32_t firstBlock = -1, lastBlock = -1;
    std::uint32_t firstBits = 0, lastBits = 0;

    const std::int32_t whole = width & ~7;
    for (std::int32_t chunk = 0; chunk < whole; chunk += ChunkPixels) {
        const std::int32_t end = whole - chunk < ChunkPixels ? whole : chunk + ChunkPixels;
        __m256i redCount = zero, greenCount = zero, blueCount = zero;
        std::uint64_t keptCount = 0;
        for (std::int32_t x = chunk; x < end; x += 8) {
            const Components p = Deinterleave(row + x);
            const __m256i y = _mm256_cvtepi16_epi32(p.y), cb = _mm256_cvtepi16_epi32(p.cb),
                          cr = _mm256_cvtepi16_epi32(p.cr);
            const __m256i yScaled = _mm256_mullo_epi32(y, scale);
            const __m256i red = _mm256_add_epi32(yScaled, _mm256_mullo_epi32(cr, redCr));
            const __m256i blue = _mm256_add_epi32(yScaled, _mm256_mullo_epi32(cb, blueCb));
            const auto green = [&](__m256i yy, __m256i bb, __m256i rr) {
                return _mm256_sub_epi64(
                    _mm256_sub_epi64(_mm256_mul_epi32(yy, greenScale), _mm256_mul_epi32(bb, greenCb)),
                    _mm256_mul_epi32(rr, greenCr));
            };
            const __m256i greenEven = green(y, cb, cr);
            const __m256i greenOdd =
                green(_mm256_srli_epi64(y, 32), _mm256_srli_epi64(cb, 32), _mm256_srli_epi64(cr, 32));

            // One mask lane per pixel in pixel order; G's lanes 2k from the even pixels'
            // 64-bit lane k, lanes 2k + 1 from the odd pixels'.
            const __m256i redBelow = _mm256_cmpgt_epi32(redLower, red);
            const __m256i redAbove = _mm256_cmpgt_epi32(red, redUpper);
            const __m256i blueBelow = _mm256_cmpgt_epi32(blueLower, blue);
            const __m256i blueAbove = _mm256_cmpgt_epi32(blue, blueUpper);
            const __m256i greenBelow = _mm256_blend_epi32(_mm256_cmpgt_epi64(greenLower, greenEven),
                                                          _mm256_cmpgt_epi64(greenLower, greenOdd), 0xAA);
            const __m256i greenAbove = _mm256_blend_epi32(_mm256_cmpgt_epi64(greenEven, greenUpper),
                                                          _mm256_cmpgt_epi64(greenOdd, greenUpper), 0xAA);
            const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(redBelow, redAbove),
                                                                _mm256_or_si256(greenBelow, greenAbove)),
                                                _mm256_or_si256(blueBelow, blueAbove));
            redCount = _mm256_sub_epi16(redCount, _mm256_packs_epi32(redBelow, redAbove));
            greenCount = _mm256_sub_epi16(greenCount, _mm256_packs_epi32(greenBelow, greenAbove));
            blueCount = _mm256_sub_epi16(blueCount, _mm256_packs_epi32(blueBelow, blueAbove));

            redLeast = _mm256_min_epi32(redLeast, red);
            redMost = _mm256_max_epi32(redMost, red);
            blueLeast = _mm256_min_epi32(blueLeast, blue);
            blueMost = _mm256_max_epi32(blueMost, blue);
            const __m256i oddLess = _mm256_cmpgt_epi64(greenEven, greenOdd);
            const __m256i lesser = _mm256_blendv_epi8(greenEven, greenOdd, oddLess);
            const __m256i greater = _mm256_blendv_epi8(greenOdd, greenEven, oddLess);
            greenLeast = _mm256_blendv_epi8(greenLeast, lesser, _mm256_cmpgt_epi64(greenLeast, lesser));
            greenMost = _mm256_blendv_epi8(greenMost, greater, _mm256_cmpgt_epi64(greater, greenMost));

            const std::uint32_t bits = static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(out)));
            keptCount += BitCounts[bits];
            if (kept) std::memcpy(kept + x, &KeptBytes[bits], 8);
            // The first and last blocks with a kept pixel, without a branch per block.
            const bool first = firstBlock < 0 && bits != 0;
            firstBlock = first ? x : firstBlock;
            firstBits = first ? bits : firstBits;
            lastBlock = bits != 0 ? x : lastBlock;
            lastBits = bits != 0 ? bits : lastBits;
        }
        counts.kept += keptCount;
        AddPackedCounts(redCount, counts.below[ClipRed], counts.above[ClipRed]);
        AddPackedCounts(greenCount, counts.below[ClipGreen], counts.above[ClipGreen]);
        AddPackedCounts(blueCount, counts.below[ClipBlue], counts.above[ClipBlue]);
    }
    if (firstBlock >= 0) {
        span.first = firstBlock + std::countr_zero(firstBits);
        span.last = lastBlock + 31 - std::countl_zero(lastBits);
    }
    // With no whole block these are the starting values, beyond every form; the tail's
    // pixels (at least one then) replace them.
    FormExtremes extremes;
    extremes.least[ClipRed] = Extreme<std::int32_t, true>(redLeast);
    extremes.most[ClipRed] = Extreme<std::int32_t, false>(redMost);
    extremes.least[ClipGreen] = Extreme<std::int64_t, true>(greenLeast);
    extremes.most[ClipGreen] = Extreme<std::int64_t, false>(greenMost);
    extremes.least[ClipBlue] = Extreme<std::int32_t, true>(blueLeast);
    extremes.most[ClipBlue] = Extreme<std::int32_t, false>(blueMost);
    CountMatrixPixels<W>(row, whole, width, bounds, counts, extremes, kept, span);
    MergeExtremes(W, extremes, counts);
    return span;
}

}  // namespace

KeptSpan CountRowBt709Avx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                           ClipCounts& counts, std::uint8_t* kept) {
    return CountRowAvx2<Bt709Weights>(row, width, settings, counts, kept);
}

KeptSpan CountRowBt2020ncAvx2(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings,
                              ClipCounts& counts, std::uint8_t* kept) {
    return CountRowAvx2<Bt2020ncWeights>(row, width, settings, counts, kept);
}
