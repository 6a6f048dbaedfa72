// Built with -mavx2 and nothing else; called only when the CPU and the system have AVX2.
#include "tools/tambril_check/check/x86/host_rows_avx2.h"

#include <immintrin.h>

namespace {

// Eight 8-bit samples (zero-extended to 32 bits) to host values, exactly as IntegerMapping says.
__m256i Map(__m256i samples, const IntegerMapping& m) {
    const __m256i t = _mm256_sub_epi32(samples, _mm256_set1_epi32(m.offset));
    const __m256i scaled = _mm256_add_epi32(_mm256_mullo_epi32(t, _mm256_set1_epi32(m.multiplier)),
                                            _mm256_set1_epi32(m.rounding));
    return _mm256_srai_epi32(scaled, 16);
}

// Sixteen samples to sixteen 16-bit host values: pixels 0-7 in the low lane, 8-15 in the high.
__m256i Map16(const std::uint8_t* p, const IntegerMapping& m) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256i low = Map(_mm256_cvtepu8_epi32(bytes), m);
    const __m256i high = Map(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), m);
    // packs works lane by lane: [low 0-3, high 0-3 | low 4-7, high 4-7]; put the quarters in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

// Eight Cb and eight Cr samples, each pair covering two pixels, as 32-bit Cb | Cr << 16:
// pairs 0-3 (pixels 0-7) in the low lane, 4-7 (pixels 8-15) in the high.
__m256i MapPairs(const std::uint8_t* cb, const std::uint8_t* cr, const IntegerMapping& m) {
    const __m256i u = Map(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb))), m);
    const __m256i v = Map(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr))), m);
    return _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(v, 16));
}

// Eight samples of 9 to 16 bits (zero-extended to 32 bits) to host values, as WideMapping
// says: in 32-bit lanes when the mapping is narrow, else the even and the odd lanes each
// through 64-bit products.
template <bool Narrow>
__m256i MapWide(__m256i samples, const WideMapping& m) {
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(m.shift));
    if constexpr (Narrow) {
        const __m256i sums = _mm256_add_epi32(_mm256_mullo_epi32(samples, _mm256_set1_epi32(static_cast<int>(m.multiplier))),
                                              _mm256_set1_epi32(static_cast<int>(m.rounding)));
        return _mm256_sub_epi32(_mm256_srl_epi32(sums, shift), _mm256_set1_epi32(m.bias));
    } else {
        const __m256i multiplier = _mm256_set1_epi64x(m.multiplier);
        const __m256i rounding = _mm256_set1_epi64x(static_cast<long long>(m.rounding));
        const __m256i even = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(samples, multiplier), rounding), shift);
        const __m256i odd = _mm256_srl_epi64(
            _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(samples, 32), multiplier), rounding), shift);
        const __m256i both = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        return _mm256_sub_epi32(both, _mm256_set1_epi32(m.bias));
    }
}

// The loads and mappings of 8-bit samples, and of wider ones: the rest of a row is the same.
struct Narrow {
    const IntegerMapping& luma;
    const IntegerMapping& chroma;
    static constexpr int Bytes = 1;
    __m256i Sixteen(const std::uint8_t* p, bool isLuma) const { return Map16(p, isLuma ? luma : chroma); }
    __m256i Pairs(const std::uint8_t* cb, const std::uint8_t* cr) const { return MapPairs(cb, cr, chroma); }
};

// Wide samples also OR every sample read into `seen`, for the caller to find one above the
// depth's maximum without reading the row again.
template <bool NarrowLuma, bool NarrowChroma>
struct Wide {
    const WideMapping& luma;
    const WideMapping& chroma;
    __m128i& seen;
    static constexpr int Bytes = 2;
    __m128i Load(const std::uint8_t* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        seen = _mm_or_si128(seen, v);
        return v;
    }
    template <bool N>
    __m256i Map(const std::uint8_t* p, const WideMapping& m) const {
        return MapWide<N>(_mm256_cvtepu16_epi32(Load(p)), m);
    }
    template <bool N>
    __m256i MapSixteen(const std::uint8_t* p, const WideMapping& m) const {
        const __m256i low = Map<N>(p, m), high = Map<N>(p + 16, m);
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
    }
    __m256i Sixteen(const std::uint8_t* p, bool isLuma) const {
        return isLuma ? MapSixteen<NarrowLuma>(p, luma) : MapSixteen<NarrowChroma>(p, chroma);
    }
    __m256i Pairs(const std::uint8_t* cb, const std::uint8_t* cr) const {
        const __m256i u = Map<NarrowChroma>(cb, chroma), v = Map<NarrowChroma>(cr, chroma);
        return _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(v, 16));
    }
};

// Byte shuffles that take the 16-bit values of one source (Y, Cb or Cr) to where they sit in
// the three 16-byte pieces of eight interleaved pixels; every other byte becomes zero.
struct Shuffles {
    __m256i piece[3][3];  // [piece][source]: Y, Cb, Cr with one value per pixel
    __m256i pairs[3];     // [piece]: the Cb | Cr pairs of MapPairs, one per two pixels
};

Shuffles MakeShuffles() {
    alignas(32) std::int8_t bytes[3][3][32];
    alignas(32) std::int8_t pairBytes[3][32];
    for (int piece = 0; piece < 3; ++piece) {
        for (int unit = 0; unit < 8; ++unit) {
            const int position = piece * 8 + unit;  // 16-bit unit in the 24 of eight pixels
            const int pixel = position / 3;
            const int source = position % 3;
            for (int lane = 0; lane < 2; ++lane) {
                // Cb of pixel p is bytes 4 (p / 2) and one more; Cr the two after them.
                const int pair = 4 * (pixel / 2) + (source == 2 ? 2 : 0);
                pairBytes[piece][lane * 16 + unit * 2] = static_cast<std::int8_t>(source ? pair : -128);
                pairBytes[piece][lane * 16 + unit * 2 + 1] = static_cast<std::int8_t>(source ? pair + 1 : -128);
            }
            for (int s = 0; s < 3; ++s) {
                for (int lane = 0; lane < 2; ++lane) {
                    const bool mine = s == source;
                    bytes[piece][s][lane * 16 + unit * 2] = static_cast<std::int8_t>(mine ? pixel * 2 : -128);
                    bytes[piece][s][lane * 16 + unit * 2 + 1] = static_cast<std::int8_t>(mine ? pixel * 2 + 1 : -128);
                }
            }
        }
    }
    Shuffles shuffles;
    for (int piece = 0; piece < 3; ++piece) {
        shuffles.pairs[piece] = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairBytes[piece]));
        for (int s = 0; s < 3; ++s) {
            shuffles.piece[piece][s] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes[piece][s]));
        }
    }
    return shuffles;
}

// Sixteen pixels from the three 16-byte pieces of pixels 0-7 (low lanes) and 8-15 (high
// lanes): 96 bytes.
void StorePieces(const __m256i piece[3], YCbCrPixel* out) {
    // Memory order: pieces 0, 1, 2 of pixels 0-7, then of pixels 8-15.
    __m256i* const o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(piece[0], piece[1], 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(piece[2], piece[0], 0x30));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(piece[1], piece[2], 0x31));
}

}  // namespace

namespace {

template <typename Samples>
int ConvertRow(const Samples& samples, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
               int width, int chromaShiftX, YCbCrPixel* out) {
    static const Shuffles shuffles = MakeShuffles();
    constexpr int B = Samples::Bytes;
    int x = 0;
    __m256i piece[3];
    if (chromaShiftX == 0) {
        for (; x + 16 <= width; x += 16) {
            const __m256i yv = samples.Sixteen(y + x * B, true);
            const __m256i u = samples.Sixteen(cb + x * B, false);
            const __m256i v = samples.Sixteen(cr + x * B, false);
            for (int k = 0; k < 3; ++k) {
                piece[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(yv, shuffles.piece[k][0]),
                                                           _mm256_shuffle_epi8(u, shuffles.piece[k][1])),
                                           _mm256_shuffle_epi8(v, shuffles.piece[k][2]));
            }
            StorePieces(piece, out + x);
        }
    } else {
        for (; x + 16 <= width; x += 16) {
            const __m256i yv = samples.Sixteen(y + x * B, true);
            const __m256i uv = samples.Pairs(cb + x / 2 * B, cr + x / 2 * B);
            for (int k = 0; k < 3; ++k) {
                piece[k] = _mm256_or_si256(_mm256_shuffle_epi8(yv, shuffles.piece[k][0]),
                                           _mm256_shuffle_epi8(uv, shuffles.pairs[k]));
            }
            StorePieces(piece, out + x);
        }
    }
    return x;
}

}  // namespace

int ConvertRow8Avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                    int chromaShiftX, const IntegerMapping& luma, const IntegerMapping& chroma, YCbCrPixel* out) {
    return ConvertRow(Narrow{luma, chroma}, y, cb, cr, width, chromaShiftX, out);
}

int ConvertRow16Avx2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                     int chromaShiftX, const WideMapping& luma, const WideMapping& chroma, YCbCrPixel* out,
                     std::uint32_t& samplesOr) {
    __m128i seen = _mm_setzero_si128();
    const auto run = [&](const auto& samples) { return ConvertRow(samples, y, cb, cr, width, chromaShiftX, out); };
    int done;
    if (luma.narrow) {
        done = chroma.narrow ? run(Wide<true, true>{luma, chroma, seen}) : run(Wide<true, false>{luma, chroma, seen});
    } else {
        done = chroma.narrow ? run(Wide<false, true>{luma, chroma, seen}) : run(Wide<false, false>{luma, chroma, seen});
    }
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 8));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 4));
    seen = _mm_or_si128(seen, _mm_srli_si128(seen, 2));
    samplesOr = static_cast<std::uint32_t>(_mm_cvtsi128_si32(seen)) & 0xFFFF;
    return done;
}
