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
// that is not plainly inside is counted row by row. The test comes first for a stretch of
// blocks and the counting after it (CountBlocks), so that no branch waits on the picture.
#include "tools/tambril_check/check/x86/sample_count_avx512.h"

#include "clip/x86/count_driver.h"
#include "clip/x86/kernel_avx512.h"

namespace {

using K = Avx512Kernel;
constexpr int Block = K::Pixels;  // 32
constexpr int Half = Block / 2;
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

    // Whether row `y`'s block at x, with the row's chroma, lies strictly inside every bound.
    // Adds the block's extremes either way.
    bool Inside(const std::uint8_t* y, const SampleRow& row, int x) {
        Channels c;
        MakeChannels(y, row, x, nullptr, c);
        return Inside(c.low, c.high);
    }

    // Whether the block at x of both rows (row.y and row.yBelow, one chroma sample per two
    // pixels of both) lies strictly inside every bound. Y's mapping never decreases, so each
    // 2x2 square's least and largest Y are mapped instead of its four samples. Adds the
    // squares' extremes either way: the blocks' own, added again when they are counted,
    // change nothing.
    bool PairInside(const SampleRow& row, int x) {
        __m512i least, most;
        in_.MapSquares(row.y + x * Samples::Bytes, row.yBelow + x * Samples::Bytes, least, most);
        least = K::Madd(least, thousand_);
        most = K::Madd(most, thousand_);
        __m512i term[ClipChannels], low[ClipChannels], high[ClipChannels];
        Terms(row, x, term);
        for (int ch = 0; ch < ClipChannels; ++ch) {
            low[ch] = K::Add32(least, term[ch]);
            high[ch] = K::Add32(most, term[ch]);
        }
        return Inside(low, high);
    }

    // The Cb and Cr terms of each channel for the block at x, one chroma sample per two pixels.
    void Terms(const SampleRow& row, int x, __m512i (&term)[ClipChannels]) const {
        BlockValues b;
        LoadChroma<Samples, 1>(in_, row, x, b);
        const __m512i chroma = Join(b.evenCb, b.evenCr);
        for (int ch = 0; ch < ClipChannels; ++ch) term[ch] = K::Madd(chroma, k_.weights.oddC[ch]);
    }

    // Counts row `y`'s block at x, with the row's chroma, or with its terms from Terms (one
    // chroma sample per two pixels; null: read them). ofPair: the block was found not inside
    // with the row below, and may still lie inside on its own; otherwise it was found not
    // inside alone, its extremes already added.
    [[gnu::always_inline]] void Count(const std::uint8_t* y, const SampleRow& row, int x, const __m512i* terms,
                                      bool ofPair, std::uint8_t* kept, KeptBlocks<Block>& keptBlocks) {
        Channels c;
        MakeChannels(y, row, x, terms, c);
        if (ofPair && Inside(c.low, c.high)) {  // nothing kept, no tie
            if (kept) std::memset(kept + x, 0, Block);
            return;
        }
        // Each pixel's channels, their sides in BlockSides' numbering, and the ties.
        const __m512i yh[2] = {c.evenY, c.oddY};
        BlockSides sides = {};
        std::uint32_t ties = 0;
        for (int h = 0; h < 2; ++h) {
            __m512i v[ClipChannels];
            __mmask16 tie = 0;
            for (int ch = 0; ch < ClipChannels; ++ch) {
                v[ch] = K::Add32(yh[h], c.term[h][ch]);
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
            if (terms) LoadChroma<Samples, ChromaShiftX>(in_, row, x, c.b);
            YCbCrPixel pixels[Block];
            StorePixels(MakePairs(c.b), pixels);
            TiesInDouble<K>(pixels, ties, s_, sides);
        }
        const std::uint32_t keep = AddSides(sides, belowCount_, aboveCount_, keptCount_);
        if (kept) StoreKeptBytes<K>(keep, kept + x);
        keptBlocks.Add(x, keep);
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
    // A block's host values (the chroma only when read), every channel of every pixel
    // (1000 Y + the Cb and Cr terms: the count row's exact integers, integer_decision.h,
    // summed in another order) and each lane's least and largest channel.
    struct Channels {
        BlockValues b;
        __m512i evenY, oddY;
        // term[h][ch]: the Cb and Cr terms of channel ch for the even (h = 0) and odd pixels.
        __m512i term[2][ClipChannels], low[ClipChannels], high[ClipChannels];
    };

    // Pixels that share their chroma share its terms, and then the pair's least and largest
    // are those of its Y.
    [[gnu::always_inline]] void MakeChannels(const std::uint8_t* y, const SampleRow& row, int x, const __m512i* terms,
                                             Channels& c) const {
        const ExactWeights<K>& w = k_.weights;
        in_.Map32(y + x * Samples::Bytes, true, c.b.evenY, c.b.oddY);
        if (!terms) LoadChroma<Samples, ChromaShiftX>(in_, row, x, c.b);
        c.evenY = K::Madd(c.b.evenY, thousand_);
        c.oddY = K::Madd(c.b.oddY, thousand_);
        for (int ch = 0; ch < ClipChannels; ++ch) {
            c.term[0][ch] = terms ? terms[ch] : K::Madd(Join(c.b.evenCb, c.b.evenCr), w.oddC[ch]);
            if constexpr (ChromaShiftX == 1) {
                c.term[1][ch] = c.term[0][ch];
                c.low[ch] = K::Add32(K::Min32(c.evenY, c.oddY), c.term[0][ch]);
                c.high[ch] = K::Add32(K::Max32(c.evenY, c.oddY), c.term[0][ch]);
            } else {
                c.term[1][ch] = K::Madd(Join(c.b.oddCb, c.b.oddCr), w.oddC[ch]);
                const __m512i even = K::Add32(c.evenY, c.term[0][ch]), odd = K::Add32(c.oddY, c.term[1][ch]);
                c.low[ch] = K::Min32(even, odd);
                c.high[ch] = K::Max32(even, odd);
            }
        }
    }

    // Adds the extremes; whether every lane lies strictly inside the strictest bounds, found
    // without a branch.
    bool Inside(const __m512i (&low)[ClipChannels], const __m512i (&high)[ClipChannels]) {
        for (int ch = 0; ch < ClipChannels; ++ch) {
            least_[ch] = K::Min32(least_[ch], low[ch]);
            most_[ch] = K::Max32(most_[ch], high[ch]);
        }
        const __m512i lowest = K::Min32(low[ClipRed], K::Min32(low[ClipGreen], low[ClipBlue]));
        const __m512i highest = K::Max32(high[ClipRed], K::Max32(high[ClipGreen], high[ClipBlue]));
        return _mm512_mask_cmplt_epi32_mask(_mm512_cmplt_epi32_mask(strictLower_, lowest), highest, strictUpper_) ==
               0xFFFF;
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

// Blocks looked at before those of them that are not plainly inside are counted.
constexpr int LookBlocks = 64;

// A row is taken in two sweeps a stretch of LookBlocks at a time. The first looks at every
// block and lists those that are not plainly inside, with no branch on the picture, so that
// the processor runs ahead through blocks whatever their order; the second counts the
// listed ones. Most blocks of a picture are plainly inside, and which ones are not follows
// no pattern a branch could learn.
template <class Samples, int ChromaShiftX>
RowSpans CountBlocks(Samples& in, const SampleRow& row, const ClipSettings& s, ClipCounts& counts,
                     std::uint8_t* kept, std::uint8_t* keptBelow, int& counted) {
    const int whole = row.width - row.width % Block;
    counted = whole;
    if (whole <= 0) return {{-1, -1}, {-1, -1}};
    BlockCounter<Samples, ChromaShiftX> counter(in, s);
    KeptBlocks<Block> blocks, blocksBelow;
    const bool pairs = ChromaShiftX == 1 && row.yBelow;
    for (int start = 0; start < whole; start += LookBlocks * Block) {
        const int end = std::min(whole, start + LookBlocks * Block);
        const std::size_t bytes = static_cast<unsigned>(end - start);
        std::int32_t listed[LookBlocks];
        int count = 0;
        if (pairs) {
            for (int x = start; x < end; x += Block) {
                ReadAhead<Samples, ChromaShiftX>(row, x);
                listed[count] = x;
                count += !counter.PairInside(row, x);
            }
        } else {
            for (int x = start; x < end; x += Block) {
                ReadAhead<Samples, ChromaShiftX>(row, x);
                listed[count] = x;
                count += !counter.Inside(row.y, row, x);
            }
        }
        if (kept) std::memset(kept + start, 0, bytes);
        if (keptBelow && pairs) std::memset(keptBelow + start, 0, bytes);
        for (int i = 0; i < count; ++i) {
            const int x = listed[i];
            if (pairs) {
                // Both rows read the chroma terms made once for them.
                __m512i terms[ClipChannels];
                counter.Terms(row, x, terms);
                counter.Count(row.y, row, x, terms, true, kept, blocks);
                counter.Count(row.yBelow, row, x, terms, true, keptBelow, blocksBelow);
            } else {
                counter.Count(row.y, row, x, nullptr, false, kept, blocks);
            }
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
