// A thumbnail row's frame rows (its band), each added to the band's sums down each frame
// column a few pixels at a time. Written once for GCC's vector types; thumbnail.cpp builds it
// with two lanes (SSE2 doubles), x86/thumbnail_band_avx2.cpp with four (AVX2) and
// x86/thumbnail_band_avx512.cpp with eight (AVX-512).
//
// Each lane computes what the plain code computes for its pixel: the filter's channels
// (RedInDouble and its kin, clip/decide_in_double.h, written for vectors too), every product
// and sum an IEEE double rounded on its own, and exact steps after them. Like that header, the
// code is in an anonymous namespace: each file gets its own copy, built with its own flags.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "clip/decide_in_double.h"
#include "host/host_records.h"
#include "tools/tambril_check/render/overlay.h"

// The sums of a band down each frame column, an array each, every one as long as the row
// rounded up to whole vectors (BandLanes).
struct BandColumns {
    std::uint32_t* dimmed[3];      // each channel in 8 bits, divided by 3
    std::uint32_t* keptColour[3];  // each channel in 8 bits, of the kept pixels
    std::uint32_t* kept;           // the kept pixels
    std::uint32_t* sides;          // the sides the kept pixels' channels left by (BandSideBit), ORed
};

// The most lanes any build takes: rows are padded to a multiple of it, and a pixel row is
// read as far as this many pixels past that.
constexpr int BandLanes = 8;

// The bit of BandColumns::sides for channel c out above (or below) the range.
constexpr std::uint32_t BandSideBit(int c, bool above) { return (above ? 1u : 8u) << c; }

namespace {

// The vectors of a build with `Lanes` pixels a vector: a lane's double, its comparison mask,
// its 32-bit integer signed and unsigned, the pixels' samples as they lie in memory (as many
// 16-bit words as four a pixel: the pixels' three each, then the next pixels'), a lane's two
// 16-bit halves, and a byte a lane.
#define TAMBRIL_BAND_LANES(lanes)                                                          \
    template <>                                                                            \
    struct LaneTypes<lanes> {                                                              \
        typedef double Doubles __attribute__((vector_size(8 * lanes)));                    \
        typedef std::int64_t Masks __attribute__((vector_size(8 * lanes)));                \
        typedef std::int32_t Words __attribute__((vector_size(4 * lanes)));                \
        typedef std::uint32_t Counts __attribute__((vector_size(4 * lanes)));              \
        typedef std::int16_t Samples __attribute__((vector_size(8 * lanes)));              \
        typedef std::int16_t Halves __attribute__((vector_size(4 * lanes)));               \
        typedef std::int8_t Bytes __attribute__((vector_size(lanes)));                     \
    };
template <int Lanes>
struct LaneTypes;
TAMBRIL_BAND_LANES(2)
TAMBRIL_BAND_LANES(4)
TAMBRIL_BAND_LANES(8)
#undef TAMBRIL_BAND_LANES

// 32-bit integers as doubles (exact), in one instruction where the build has one: GCC's own
// conversion takes the halves of a wide vector one at a time.
template <int Lanes>
typename LaneTypes<Lanes>::Doubles ToDoubles(typename LaneTypes<Lanes>::Words words) {
    using Doubles = typename LaneTypes<Lanes>::Doubles;
#if defined(__AVX512F__)
    // (Every lane through the mask: GCC 12's unmasked form warns of its own undefined start.)
    if constexpr (Lanes == 8) return reinterpret_cast<Doubles>(_mm512_maskz_cvtepi32_pd(0xFF, reinterpret_cast<__m256i>(words)));
#endif
#if defined(__AVX__)
    if constexpr (Lanes == 4) return reinterpret_cast<Doubles>(_mm256_cvtepi32_pd(reinterpret_cast<__m128i>(words)));
#endif
    return __builtin_convertvector(words, Doubles);
}

// Channel8 (overlay.h) in every lane. For the scaled channel s = w + f, w its whole part by
// truncation, 2s (exact) truncates to 2w plus 1 exactly when f is a half or more, so that
// trunc(2s) - trunc(s) is s rounded half up. A channel below 0 gives at most 0 this way and
// one above 255 at least 255, so the clamp after, on integers, is the clamp before.
template <int Lanes>
typename LaneTypes<Lanes>::Counts Channel8Lanes(typename LaneTypes<Lanes>::Doubles channel) {
    using L = LaneTypes<Lanes>;
    const typename L::Doubles scaled = channel * (255.0 / 4096.0);
    const typename L::Words rounded = __builtin_convertvector(scaled + scaled, typename L::Words) -
                                      __builtin_convertvector(scaled, typename L::Words);
    const typename L::Words zero = {}, top = zero + 255;
    return reinterpret_cast<typename L::Counts>(rounded < zero ? zero : rounded > top ? top : rounded);
}

// Sample k (0 Y, 1 Cb, 2 Cr) of each of the pixels in `samples`, as doubles: each moved to the
// high half of a 32-bit lane, shifted down with its sign.
template <int Lanes, int K, int... I>
typename LaneTypes<Lanes>::Doubles SampleLanes(typename LaneTypes<Lanes>::Samples samples,
                                               std::integer_sequence<int, I...>) {
    using L = LaneTypes<Lanes>;
    const typename L::Halves high = __builtin_shufflevector(samples, samples, (3 * (I / 2) + K)...);
    return ToDoubles<Lanes>(reinterpret_cast<typename L::Words>(high) >> 16);
}

// Adds a frame row of `columns` pixels (a multiple of BandLanes, and the row readable a third
// of a vector further; `kept` says which the test keeps) to the band. With bounds (the filter's
// weights), the sides of the kept pixels' channels too, from the same channels as the
// colours; without, the caller adds the sides. Pixels that are not kept add their dimmed
// colour alone. Returns whether the row has a kept pixel; if not, it added to the dimmed
// colours alone.
template <int Lanes>
bool AddBandRow(const YCbCrPixel* pixels, const std::uint8_t* kept, int columns,
                const ChannelSideTest::FilterBounds* bounds, const BandColumns& band) {
    using L = LaneTypes<Lanes>;
    using Doubles = typename L::Doubles;
    using Counts = typename L::Counts;
    const auto load = [](const std::uint32_t* from) {
        Counts w;
        std::memcpy(&w, from, sizeof w);
        return w;
    };
    const auto store = [](std::uint32_t* to, Counts w) { std::memcpy(to, &w, sizeof w); };
    // What the loop reads again and again, where no store can reach it.
    std::uint32_t* const dimmed[3] = {band.dimmed[0], band.dimmed[1], band.dimmed[2]};
    std::uint32_t* const keptColour[3] = {band.keptColour[0], band.keptColour[1], band.keptColour[2]};
    std::uint32_t* const keptPixels = band.kept;
    std::uint32_t* const sides = band.sides;
    const bool withSides = bounds != nullptr;
    Doubles lower[3], upper[3];
    for (int c = 0; c < 3; ++c) {
        lower[c] = Doubles{} + (withSides ? bounds->lower[c] : 0.0);
        upper[c] = Doubles{} + (withSides ? bounds->upper[c] : 0.0);
    }
    const std::make_integer_sequence<int, 2 * Lanes> lanes;  // a sample's 16-bit halves of its lane
    bool anyKept = false;
    for (int x = 0; x < columns; x += Lanes) {
        typename L::Samples samples;
        std::memcpy(&samples, pixels + x, sizeof samples);
        const Doubles y = SampleLanes<Lanes, 0>(samples, lanes), cb = SampleLanes<Lanes, 1>(samples, lanes),
                      cr = SampleLanes<Lanes, 2>(samples, lanes);
        const Doubles channel[3] = {RedInDouble(y, cb, cr), GreenInDouble(y, cb, cr), BlueInDouble(y, cb, cr)};
        Counts v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = Channel8Lanes<Lanes>(channel[c]);
            store(dimmed[c] + x, load(dimmed[c] + x) + ((v[c] * 171) >> 9));  // v / 3 for every v of 0..255
        }
        typename L::Bytes keptBytes;
        std::memcpy(&keptBytes, kept + x, sizeof keptBytes);
        const typename L::Bytes none = {};
        if (std::memcmp(&keptBytes, &none, sizeof none) == 0) continue;  // most pixels, in most frames
        anyKept = true;
        // All ones where kept: the bytes' -1 or 0, widened with their sign.
        const Counts keep = reinterpret_cast<Counts>(__builtin_convertvector(keptBytes != none, typename L::Words));
        typename L::Masks out = {};
        for (int c = 0; c < 3; ++c) {
            store(keptColour[c] + x, load(keptColour[c] + x) + (v[c] & keep));
            if (withSides) {
                out |= (channel[c] > upper[c]) & static_cast<std::int64_t>(BandSideBit(c, true));
                out |= (channel[c] < lower[c]) & static_cast<std::int64_t>(BandSideBit(c, false));
            }
        }
        store(keptPixels + x, load(keptPixels + x) + (keep & 1u));
        if (withSides) store(sides + x, load(sides + x) | (__builtin_convertvector(out, Counts) & keep));
    }
    return anyKept;
}

}  // namespace
