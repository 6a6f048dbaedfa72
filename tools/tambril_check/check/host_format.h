// From Y4M samples to the host's pixels and back.
//
// The mapping, for a sample v of b bits (s = 2^(b-8)):
//   limited range  Y  = (v - 16 s)  * 4096 / (219 s)    16..235 -> 0..4096 at 8 bits
//                  Cb = (v - 128 s) * 4096 / (224 s)    16..240 -> -2048..2048, Cr alike
//   full range     Y  = v * 4096 / (2^b - 1)            0..255  -> 0..4096 at 8 bits
//                  Cb = (v - 2^(b-1)) * 4096 / (2^b - 1), Cr alike
// rounded to the nearest integer, a half rounded up (towards +infinity). Codes outside the
// nominal range map on along the same line (8-bit limited Y 0 -> -299, 255 -> 4470), so
// what the source holds beyond its range reaches the clip test unchanged. Every result
// fits a signed 16-bit value. Chroma is repeated over the pixels it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "clip/clip_test.h"
#include "host/host_records.h"
#include "tools/tambril_check/check/sample_mapping.h"
#include "tools/tambril_check/input/y4m.h"

// The host value of one sample: the definition, in exact integer arithmetic.
std::int32_t MapLumaSample(std::int32_t value, int bitDepth, bool fullRange);
std::int32_t MapChromaSample(std::int32_t value, int bitDepth, bool fullRange);

// The samples that map to host zero: the format's black and its neutral chroma.
std::int32_t BlackLumaSample(int bitDepth, bool fullRange);
std::int32_t NeutralChromaSample(int bitDepth);

// For 8-bit samples: a multiply-shift that gives exact[v] (the host value of sample v) for
// every v in 0..255, with the given offset and nominal range (219, 224 or 255). False when
// no multiplier near the slope has one.
bool FindIntegerMapping(const std::int32_t* exact, std::int32_t offset, std::int32_t denominator,
                        IntegerMapping& mapping);

// Turns rows of a frame into host pixels. Two conversions, by name:
//   "tables"  tables of every sample value: every layout, every CPU.
//   "avx2"    4:4:4, 4:2:2 and 4:2:0, 16 pixels at a time, where the clip library's "avx2"
//             path is available (one notion, for the whole program, of whether this CPU and
//             system run AVX2); a multiply-shift used only when it gives every sample value
//             of the depth exactly. The pixels after the last whole 16 go through the tables.
// Whether the checker's AVX2 rows may run here: exactly where the clip library's "avx2" row
// does, one notion for the whole program of whether this CPU and system run AVX2.
bool Avx2Runs();

class HostRowConverter {
public:
    // path: the conversion to run, or null for the fastest that runs this format here.
    // Throws std::invalid_argument when the named one cannot run it (WhyNot says why).
    explicit HostRowConverter(const Y4mFormat& format, const char* path = nullptr);

    // Why the conversion named `path` cannot run `format` here, or null when it can.
    static const char* WhyNot(const Y4mFormat& format, const char* path);

    // Row `row` of the frame into width pixels. Throws InputError when a sample of more
    // than 8 bits is above its bit depth's maximum (the message names plane, row and column).
    void ConvertRow(const Y4mFrame& frame, int row, YCbCrPixel* out) const;

    // The conversion that runs: "avx2" or "tables".
    const char* PathName() const { return avx2_ || avx2Wide_ ? "avx2" : "tables"; }

    // Whether CountDirect counts: the AVX2 conversion runs with 4:4:4 or 4:2:2/4:2:0 planes
    // and mappings in 32-bit lanes, and the clip library's "avx512" count row is available.
    bool CountsDirect() const { return direct_; }

    // Row `row`'s first pixels (the most whole blocks of 32) counted straight from the
    // samples with the filter's AVX-512 count row, as that row counts the pixels ConvertRow
    // makes (CountRow in clip_test.h: counts, kept, and the span it returns in span).
    // With `below` (4:2:0 only), row + 1's same pixels as well, which share the row's chroma
    // (keptBelow, spanBelow). Returns the pixels counted in each row; ConvertFrom gives the
    // rest. Only where CountsDirect(). Throws InputError as ConvertRow does.
    int CountDirect(const Y4mFrame& frame, int row, bool below, const ClipSettings& settings, ClipCounts& counts,
                    std::uint8_t* kept, std::uint8_t* keptBelow, KeptSpan& span, KeptSpan& spanBelow) const;

    // Pixels from..width-1 of row `row` into out[from..width-1], as ConvertRow makes them.
    void ConvertFrom(const Y4mFrame& frame, int row, int from, YCbCrPixel* out) const;

private:
    // A sample above the bit depth's maximum in the row's pixels from fromPixel on: InputError.
    void CheckSamples(const Y4mFrame& frame, int row, int fromPixel) const;
    template <typename Sample, int ChromaShiftX>
    void Convert(const Y4mFrame& frame, int row, int start, YCbCrPixel* out) const;

    const Y4mFormat& format_;
    // For every sample value, its host value where it sits in a pixel read as a
    // little-endian 64-bit word: Y in bits 0..15, Cb in 16..31, Cr in 32..47.
    std::vector<std::uint64_t> lumaWord_;
    std::vector<std::uint64_t> cbWord_;
    std::vector<std::uint64_t> crWord_;
    bool avx2_ = false;
    IntegerMapping lumaMapping_{};
    IntegerMapping chromaMapping_{};
    bool direct_ = false;
    bool avx2Wide_ = false;  // samples of 9 to 16 bits
    WideMapping lumaWide_{};
    WideMapping chromaWide_{};
};

// The clip view in the input's own format: a kept pixel's luma as read, every other pixel
// the format's black; a chroma sample as read when any pixel it covers is kept, otherwise
// neutral; an alpha plane as read. keptMask holds one byte per pixel, nonzero for kept.
void BuildClipViewFrame(const Y4mFormat& format, const Y4mFrame& input, const std::uint8_t* keptMask,
                        Y4mFrame& output);
