// The filter's AVX-512 count row (clip/x86/count_driver.h) fed straight from a frame's
// planes: no row of host pixels is written and read back. The samples are mapped to host
// values with the conversion's own multiply-shifts (sample_mapping.h), and the words go
// into the count row's pmaddwd pairs in registers, so every decision, side, extreme and tie
// is the count row's on the host pixels the conversion would have made.
#pragma once

#include <cstdint>

#include "clip/clip_test.h"
#include "tools/tambril_check/check/sample_mapping.h"

// One row's planes: Y, and the Cb and Cr samples of that row; chromaShiftX 0 (one chroma
// sample per pixel) or 1 (one per two pixels).
struct SampleRow {
    const std::uint8_t* y;
    const std::uint8_t* cb;
    const std::uint8_t* cr;
    int width;
    int chromaShiftX;
    // With one chroma sample per two pixels: the Y of the row below, which shares this row's
    // chroma (4:2:0), to count with it; or null.
    const std::uint8_t* yBelow = nullptr;
    // The rows to be counted next (Y, Cb, Cr; a second Y for a pair), or null: read into the
    // cache as these are counted, so that the next ones do not wait for memory.
    const std::uint8_t* ahead[4] = {};
};

// The kept pixels' first and last column in the row and in the row below.
struct RowSpans {
    KeptSpan row, below;
};

// Counts pixels 0 .. 32k - 1 of the row (the most whole blocks of 32 that fit) into counts,
// as CountRow does (kept: one byte per pixel for them, or null), and returns their span;
// with yBelow, the same pixels of the row below too (keptBelow). `counted` is set to 32k;
// the caller counts the rest. 8-bit samples.
RowSpans CountSamples8Avx512(const SampleRow& row, const IntegerMapping& luma, const IntegerMapping& chroma,
                             const ClipSettings& settings, ClipCounts& counts, std::uint8_t* kept,
                             std::uint8_t* keptBelow, int& counted);

// The same for samples of 9 to 16 bits, stored as 16-bit little-endian values, with narrow
// mappings only. samplesOr is set to the OR of every sample read: one above the depth's
// maximum shows there (and the counts then hold no meaning).
RowSpans CountSamples16Avx512(const SampleRow& row, const WideMapping& luma, const WideMapping& chroma,
                              const ClipSettings& settings, ClipCounts& counts, std::uint8_t* kept,
                              std::uint8_t* keptBelow, int& counted, std::uint32_t& samplesOr);
