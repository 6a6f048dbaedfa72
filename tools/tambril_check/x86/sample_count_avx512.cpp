// TAMBRIL — colour-range diagnostic filter.
// Built with -mavx512f -mavx512bw -mavx512vl (and SSE2 doubles in the 32-bit build, never
// FMA), like the clip library's AVX-512 row; called only where that row is available.
//
// Per block of 32 pixels the count row takes three vectors of pmaddwd pairs: dword j of
// A = (Y, Cb) of pixel 2j, of B = (Cr of pixel 2j, Y of pixel 2j + 1), of C = (Cb, Cr) of
// pixel 2j + 1 (count_driver.h). From planes they are three word blends: the even and odd
// pixels' Y come as the low and high words of the loaded luma, mapped in 32-bit lanes, and
// with one chroma sample per two pixels, chroma sample j is both pixels' Cb (Cr) at once.
//
// The counting is the count row's. A block whose every channel lies strictly inside both
// bounds (its least above the lower, its largest below the upper) holds no kept pixel and no
// tie, and adds only to the extremes; the others count each channel's sides and the kept
// pixels from mask registers, and a block with a tie that is not grey goes to the count
// row's own double decision. The counts of a frame therefore cost a little more where it
// clips. In 4:2:0 the two rows that share their chroma are tested together first: a 2x2
// square's channels lie between those of its least and its largest Y, so a block of both
// rows maps two Y per square instead of four, and its chroma once; only a block of the two
// that is not plainly inside is counted row by row.
#include "tools/tambril_check/x86/sample_count_avx512.h"

#include "clip/x86/count_driver.h"
#include "clip/x86/kernel_avx512.h"

namespace {

using K = Avx512Kernel;
constexpr int Block = K::Pixels;  // 32
constexpr int Half = Block / 2;
// A block's chroma terms: three channels' vectors of 16.
constexpr int ChromaTermsPerBlock = 3 * 16;
constexpr __mmask32 OddWords = 0xAAAAAAAAu;

struct PairWords {
    __m512i a, b, c;
};

// A block's host values in 32-bit lanes: lane j holds pixel 2j (even) and 2j + 1 (odd).
// With one chroma sample per two pixels, both pixels' chroma is the same vector.
struct BlockValues {
    __m512i evenY, oddY, evenCb, evenCr, oddCb, oddCr;
};

// Even words from `low`, odd words from the low word of each dword of `high`.
inline __m512i Join(__m512i low, __m512i high) {
    return _mm512_mask_blend_epi16(OddWords, low, _mm512_slli_epi32(high, 16));
}

// The count row's pairs of the block.
inline PairWords MakePairs(const BlockValues& b) {
    return {Join(b.evenY, b.evenCb), Join(b.evenCr, b.oddY), Join(b.oddCb, b.oddCr)};
}

// The lesser and the larger of the two words of each dword, as dwords.
inline __m512i LeastOfPair(__m512i words) {
    return _mm512_min_epi32(_mm512_and_si512(words, _mm512_set1_epi32(0xFFFF)), _mm512_srli_epi32(words, 16));
}
inline __m512i MostOfPair(__m512i words) {
    return _mm512_max_epi32(_mm512_and_si512(words, _mm512_set1_epi32(0xFFFF)), _mm512_srli_epi32(words, 16));
}

// 8-bit samples: host = (v * multiplier + (rounding - offset * multiplier)) >> 16, which is
// IntegerMapping's value with the same 32-bit sums.
struct EightBit {
    __m512i lumaMultiplier, lumaAdd, chromaMultiplier, chromaAdd;

    EightBit(const IntegerMapping& luma, const IntegerMapping& chroma)
        : lumaMultiplier(_mm512_set1_epi32(luma.multiplier)),
          lumaAdd(_mm512_set1_epi32(luma.rounding - luma.offset * luma.multiplier)),
          chromaMultiplier(_mm512_set1_epi32(chroma.multiplier)),
          chromaAdd(_mm512_set1_epi32(chroma.rounding - chroma.offset * chroma.multiplier)) {}

    static __m512i Map(__m512i v, __m512i multiplier, __m512i add) {
        return _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(v, multiplier), add), 16);
    }
    // 32 samples from p: the even ones' and the odd ones' host values.
    void Map32(const std::uint8_t* p, bool luma, __m512i& even, __m512i& odd) const {
        const __m512i words = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        const __m512i m = luma ? lumaMultiplier : chromaMultiplier, add = luma ? lumaAdd : chromaAdd;
        even = Map(_mm512_and_si512(words, _mm512_set1_epi32(0xFFFF)), m, add);
        odd = Map(_mm512_srli_epi32(words, 16), m, add);
    }
    // 16 chroma samples from p.
    __m512i Map16(const std::uint8_t* p) const {
        const __m512i v = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return Map(v, chromaMultiplier, chromaAdd);
    }
    // 32 samples from each of two rows: the least and the largest of each 2x2 square, mapped.
    void MapSquares(const std::uint8_t* top, const std::uint8_t* bottom, __m512i& least, __m512i& most) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
        const __m512i low = _mm512_cvtepu8_epi16(_mm256_min_epu8(a, b)), high = _mm512_cvtepu8_epi16(_mm256_max_epu8(a, b));
        least = Map(LeastOfPair(low), lumaMultiplier, lumaAdd);
        most = Map(MostOfPair(high), lumaMultiplier, lumaAdd);
    }
    static constexpr int Bytes = 1;
};

// Samples of 9 to 16 bits with narrow mappings: host = ((v * multiplier + rounding) >> shift)
// - bias in unsigned 32-bit lanes, as WideMapping says. Every loaded word is ORed into seen
// (kept in a register: the counter holds its own copy).
struct SixteenBit {
    __m512i lumaMultiplier, lumaRounding, lumaBias, chromaMultiplier, chromaRounding, chromaBias;
    __m128i lumaShift, chromaShift;
    mutable __m512i seen = _mm512_setzero_si512();

    SixteenBit(const WideMapping& luma, const WideMapping& chroma)
        : lumaMultiplier(_mm512_set1_epi32(static_cast<int>(luma.multiplier))),
          lumaRounding(_mm512_set1_epi32(static_cast<int>(luma.rounding))),
          lumaBias(_mm512_set1_epi32(luma.bias)),
          chromaMultiplier(_mm512_set1_epi32(static_cast<int>(chroma.multiplier))),
          chromaRounding(_mm512_set1_epi32(static_cast<int>(chroma.rounding))),
          chromaBias(_mm512_set1_epi32(chroma.bias)),
          lumaShift(_mm_cvtsi32_si128(static_cast<int>(luma.shift))),
          chromaShift(_mm_cvtsi32_si128(static_cast<int>(chroma.shift))) {}

    static __m512i Map(__m512i v, __m512i multiplier, __m512i rounding, __m128i shift, __m512i bias) {
        const __m512i sums = _mm512_add_epi32(_mm512_mullo_epi32(v, multiplier), rounding);
        return _mm512_sub_epi32(_mm512_srl_epi32(sums, shift), bias);
    }
    void Map32(const std::uint8_t* p, bool luma, __m512i& even, __m512i& odd) const {
        const __m512i words = _mm512_loadu_si512(p);
        seen = _mm512_or_si512(seen, words);
        const __m512i m = luma ? lumaMultiplier : chromaMultiplier, r = luma ? lumaRounding : chromaRounding;
        const __m512i b = luma ? lumaBias : chromaBias;
        const __m128i s = luma ? lumaShift : chromaShift;
        even = Map(_mm512_and_si512(words, _mm512_set1_epi32(0xFFFF)), m, r, s, b);
        odd = Map(_mm512_srli_epi32(words, 16), m, r, s, b);
    }
    __m512i Map16(const std::uint8_t* p) const {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        seen = _mm512_or_si512(seen, _mm512_castsi256_si512(words));
        return Map(_mm512_cvtepu16_epi32(words), chromaMultiplier, chromaRounding, chromaShift, chromaBias);
    }
    void MapSquares(const std::uint8_t* top, const std::uint8_t* bottom, __m512i& least, __m512i& most) const {
        const __m512i a = _mm512_loadu_si512(top), b = _mm512_loadu_si512(bottom);
        seen = _mm512_or_si512(seen, _mm512_or_si512(a, b));
        least = Map(LeastOfPair(_mm512_min_epu16(a, b)), lumaMultiplier, lumaRounding, lumaShift, lumaBias);
        most = Map(MostOfPair(_mm512_max_epu16(a, b)), lumaMultiplier, lumaRounding, lumaShift, lumaBias);
    }
    static constexpr int Bytes = 2;
};

template <class Samples, int ChromaShiftX>
inline void LoadChroma(const Samples& in, const SampleRow& row, int x, BlockValues& b) {
    if constexpr (ChromaShiftX == 1) {
        b.evenCb = b.oddCb = in.Map16(row.cb + (x / 2) * Samples::Bytes);
        b.evenCr = b.oddCr = in.Map16(row.cr + (x / 2) * Samples::Bytes);
    } else {
        in.Map32(row.cb + x * Samples::Bytes, false, b.evenCb, b.oddCb);
        in.Map32(row.cr + x * Samples::Bytes, false, b.evenCr, b.oddCr);
    }
}

// The block's pixels as the count row would have read them: dwords 3j, 3j + 1, 3j + 2 are
// dword j of A, B and C.
inline void StorePixels(const PairWords& p, YCbCrPixel* block) {
    alignas(64) std::int32_t a[Half], b[Half], c[Half];
    _mm512_store_si512(a, p.a);
    _mm512_store_si512(b, p.b);
    _mm512_store_si512(c, p.c);
    std::int32_t dwords[3 * Half];
    for (int j = 0; j < Half; ++j) {
        dwords[3 * j] = a[j];
        dwords[3 * j + 1] = b[j];
        dwords[3 * j + 2] = c[j];
    }
    static_assert(sizeof dwords == Block * sizeof(YCbCrPixel));
    std::memcpy(block, dwords, sizeof dwords);
}

// The counting of one row's blocks, or of two rows' that share their chroma, into one set
// of counts.
template <class Samples, int ChromaShiftX>
class BlockCounter {
public:
    BlockCounter(const Samples& in, const ClipSettings& s) : in_(in), s_(s), k_(s) {
        // The strictest of the channels' bounds: a block inside them is inside every channel's.
        std::int32_t lower = -BoundOff, upper = BoundOff;
        for (int c = 0; c < ClipChannels; ++c) {
            lower = std::max(lower, _mm_cvtsi128_si32(_mm512_castsi512_si128(k_.lower[c])));
            upper = std::min(upper, _mm_cvtsi128_si32(_mm512_castsi512_si128(k_.upper[c])));
        }
        strictLower_ = _mm512_set1_epi32(lower);
        strictUpper_ = _mm512_set1_epi32(upper);
        for (int c = 0; c < ClipChannels; ++c) {
            least_[c] = _mm512_set1_epi32(INT32_MAX);
            most_[c] = _mm512_set1_epi32(INT32_MIN);
        }
    }

    // Row `y`'s block at x, with the row's chroma. terms: the block's chroma terms, made by
    // PairInside for both rows that share them (ChromaTermsPerBlock), or null.
    [[gnu::always_inline]] void Count(const std::uint8_t* y, const SampleRow& row, int x, const std::int32_t* terms,
                                      std::uint8_t* kept, KeptBlocks<Block>& keptBlocks) {
        const ExactWeights<K>& w = k_.weights;
        // Every channel of every pixel: 1000 Y + (the Cb and Cr terms), the count row's exact
        // integers (integer_decision.h), summed in another order. Pixels that share their
        // chroma share its terms, and then the pair's least and largest are those of its Y.
        BlockValues b;
        in_.Map32(y + x * Samples::Bytes, true, b.evenY, b.oddY);
        if (!terms) LoadChroma<Samples, ChromaShiftX>(in_, row, x, b);
        const __m512i evenY = K::Madd(b.evenY, thousand_), oddY = K::Madd(b.oddY, thousand_);
        // term[h][ch]: the Cb and Cr terms of channel ch for the even (h = 0) and odd pixels.
        __m512i term[2][ClipChannels], low[ClipChannels], high[ClipChannels];
        for (int ch = 0; ch < ClipChannels; ++ch) {
            term[0][ch] = terms ? _mm512_load_si512(terms + ch * 16) : K::Madd(Join(b.evenCb, b.evenCr), w.oddC[ch]);
            if constexpr (ChromaShiftX == 1) {
                term[1][ch] = term[0][ch];
                low[ch] = K::Add32(K::Min32(evenY, oddY), term[0][ch]);
                high[ch] = K::Add32(K::Max32(evenY, oddY), term[0][ch]);
            } else {
                term[1][ch] = K::Madd(Join(b.oddCb, b.oddCr), w.oddC[ch]);
                const __m512i even = K::Add32(evenY, term[0][ch]), odd = K::Add32(oddY, term[1][ch]);
                low[ch] = K::Min32(even, odd);
                high[ch] = K::Max32(even, odd);
            }
        }
        // Most blocks lie strictly inside every bound in every channel: nothing kept, no tie,
        // nothing to count but the extremes.
        if (Inside(low, high)) {
            if (kept) std::memset(kept + x, 0, Block);
            return;
        }
        // The others: each pixel's channels, their sides in BlockSides' numbering, and the ties.
        const __m512i yh[2] = {evenY, oddY};
        BlockSides sides = {};
        std::uint32_t ties = 0;
        for (int h = 0; h < 2; ++h) {
            __m512i v[ClipChannels];
            __mmask16 tie = 0;
            for (int ch = 0; ch < ClipChannels; ++ch) {
                v[ch] = K::Add32(yh[h], term[h][ch]);
                sides.below[ch] |= static_cast<std::uint32_t>(_mm512_cmplt_epi32_mask(v[ch], k_.lower[ch])) << (h * Half);
                sides.above[ch] |= static_cast<std::uint32_t>(_mm512_cmplt_epi32_mask(k_.upper[ch], v[ch])) << (h * Half);
                tie = static_cast<__mmask16>(tie | _mm512_cmpeq_epi32_mask(v[ch], k_.lower[ch]) |
                                             _mm512_cmpeq_epi32_mask(v[ch], k_.upper[ch]));
            }
            // A grey pixel's tie is in range (count_driver.h).
            if (tie != 0) {
                tie = static_cast<__mmask16>(tie & ~(_mm512_cmpeq_epi32_mask(v[ClipRed], v[ClipGreen]) &
                                                     _mm512_cmpeq_epi32_mask(v[ClipRed], v[ClipBlue])));
            }
            ties |= static_cast<std::uint32_t>(tie) << (h * Half);
        }
        if (ties != 0) [[unlikely]] {
            if (terms) LoadChroma<Samples, ChromaShiftX>(in_, row, x, b);
            YCbCrPixel pixels[Block];
            StorePixels(MakePairs(b), pixels);
            TiesInDouble<K>(pixels, ties, s_, sides);
        }
        const std::uint32_t keep = AddSides(sides, belowCount_, aboveCount_, keptCount_);
        if (kept) StoreKeptBytes<K>(keep, kept + x);
        keptBlocks.Add(x, keep);
    }

    // Whether the block at x of both rows (row.y and row.yBelow, one chroma sample per two
    // pixels of both) lies strictly inside every bound. Y's mapping never decreases, so each
    // 2x2 square's least and largest Y are mapped instead of its four samples. Adds the
    // squares' extremes either way: the blocks' own, added again when they are counted,
    // change nothing. When not inside, the block's chroma terms are left in `terms` for
    // Count.
    bool PairInside(const SampleRow& row, int x, std::int32_t* terms) {
        const ExactWeights<K>& w = k_.weights;
        __m512i least, most;
        in_.MapSquares(row.y + x * Samples::Bytes, row.yBelow + x * Samples::Bytes, least, most);
        least = K::Madd(least, thousand_);
        most = K::Madd(most, thousand_);
        BlockValues b;
        LoadChroma<Samples, 1>(in_, row, x, b);
        const __m512i chroma = Join(b.evenCb, b.evenCr);
        __m512i term[ClipChannels], low[ClipChannels], high[ClipChannels];
        for (int ch = 0; ch < ClipChannels; ++ch) {
            term[ch] = K::Madd(chroma, w.oddC[ch]);
            low[ch] = K::Add32(least, term[ch]);
            high[ch] = K::Add32(most, term[ch]);
        }
        if (Inside(low, high)) return true;
        for (int ch = 0; ch < ClipChannels; ++ch) _mm512_store_si512(terms + ch * 16, term[ch]);
        return false;
    }

    const Samples& In() const { return in_; }

    void AddTo(ClipCounts& counts) const {
        counts.kept += keptCount_;
        for (int ch = 0; ch < ClipChannels; ++ch) {
            counts.below[ch] += belowCount_[ch];
            counts.above[ch] += aboveCount_[ch];
            counts.least[ch] = std::min(counts.least[ch], static_cast<std::int32_t>(_mm512_reduce_min_epi32(least_[ch])));
            counts.most[ch] = std::max(counts.most[ch], static_cast<std::int32_t>(_mm512_reduce_max_epi32(most_[ch])));
        }
    }

private:
    // Adds the extremes; whether every lane lies strictly inside the strictest bounds.
    bool Inside(const __m512i (&low)[ClipChannels], const __m512i (&high)[ClipChannels]) {
        for (int ch = 0; ch < ClipChannels; ++ch) {
            least_[ch] = K::Min32(least_[ch], low[ch]);
            most_[ch] = K::Max32(most_[ch], high[ch]);
        }
        const __m512i lowest = K::Min32(low[ClipRed], K::Min32(low[ClipGreen], low[ClipBlue]));
        const __m512i highest = K::Max32(high[ClipRed], K::Max32(high[ClipGreen], high[ClipBlue]));
        return _mm512_cmplt_epi32_mask(strictLower_, lowest) == 0xFFFF &&
               _mm512_cmplt_epi32_mask(highest, strictUpper_) == 0xFFFF;
    }

    const Samples in_;
    const ClipSettings& s_;
    const CountConstants<K> k_;
    // 1000 Y from a lane whose low word is Y (its high word, Y's sign, weighs 0).
    const __m512i thousand_ = _mm512_set1_epi32(WeightPair(1000, 0));
    __m512i strictLower_, strictUpper_;
    __m512i least_[ClipChannels], most_[ClipChannels];
    // The counts, from the blocks that are not plainly inside.
    std::uint64_t belowCount_[ClipChannels] = {}, aboveCount_[ClipChannels] = {}, keptCount_ = 0;
};

// The part of the next rows that lies under block x.
template <class Samples, int ChromaShiftX>
inline void ReadAhead(const SampleRow& row, int x) {
    const int luma = x * Samples::Bytes, chroma = (x >> ChromaShiftX) * Samples::Bytes;
    for (int i = 0; i < 4; ++i) {
        if (row.ahead[i]) _mm_prefetch(reinterpret_cast<const char*>(row.ahead[i] + (i == 1 || i == 2 ? chroma : luma)), _MM_HINT_T0);
    }
}

template <class Samples, int ChromaShiftX>
RowSpans CountBlocks(Samples& in, const SampleRow& row, const ClipSettings& s, ClipCounts& counts,
                     std::uint8_t* kept, std::uint8_t* keptBelow, int& counted) {
    const int whole = row.width - row.width % Block;
    counted = whole;
    if (whole <= 0) return {{-1, -1}, {-1, -1}};
    BlockCounter<Samples, ChromaShiftX> counter(in, s);
    KeptBlocks<Block> blocks, blocksBelow;
    if (ChromaShiftX == 1 && row.yBelow) {
        // Both rows of a block that is not plainly inside read the chroma terms made for it.
        alignas(64) std::int32_t terms[ChromaTermsPerBlock];
        for (int x = 0; x < whole; x += Block) {
            ReadAhead<Samples, ChromaShiftX>(row, x);
            if (counter.PairInside(row, x, terms)) {
                if (kept) std::memset(kept + x, 0, Block);
                if (keptBelow) std::memset(keptBelow + x, 0, Block);
                continue;
            }
            counter.Count(row.y, row, x, terms, kept, blocks);
            counter.Count(row.yBelow, row, x, terms, keptBelow, blocksBelow);
        }
    } else {
        for (int x = 0; x < whole; x += Block) {
            ReadAhead<Samples, ChromaShiftX>(row, x);
            counter.Count(row.y, row, x, nullptr, kept, blocks);
        }
    }
    counter.AddTo(counts);
    in = counter.In();
    return {blocks.Span(), blocksBelow.Span()};
}

template <class Samples>
RowSpans CountAnyShift(Samples& in, const SampleRow& row, const ClipSettings& s, ClipCounts& counts,
                       std::uint8_t* kept, std::uint8_t* keptBelow, int& counted) {
    return row.chromaShiftX == 1 ? CountBlocks<Samples, 1>(in, row, s, counts, kept, keptBelow, counted)
                                 : CountBlocks<Samples, 0>(in, row, s, counts, kept, keptBelow, counted);
}

}  // namespace

RowSpans CountSamples8Avx512(const SampleRow& row, const IntegerMapping& luma, const IntegerMapping& chroma,
                             const ClipSettings& settings, ClipCounts& counts, std::uint8_t* kept,
                             std::uint8_t* keptBelow, int& counted) {
    EightBit samples(luma, chroma);
    return CountAnyShift(samples, row, settings, counts, kept, keptBelow, counted);
}

RowSpans CountSamples16Avx512(const SampleRow& row, const WideMapping& luma, const WideMapping& chroma,
                              const ClipSettings& settings, ClipCounts& counts, std::uint8_t* kept,
                              std::uint8_t* keptBelow, int& counted, std::uint32_t& samplesOr) {
    SixteenBit samples(luma, chroma);
    const RowSpans spans = CountAnyShift(samples, row, settings, counts, kept, keptBelow, counted);
    alignas(64) std::uint16_t words[32];
    _mm512_store_si512(words, samples.seen);
    std::uint32_t any = 0;
    for (std::uint16_t word : words) any |= word;
    samplesOr = any;
    return spans;
}
