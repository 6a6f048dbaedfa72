#include "tools/tambril_check/check/host_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "clip/clip_test.h"
#include "tools/tambril_check/check/x86/host_rows_avx2.h"
#include "tools/tambril_check/check/x86/sample_count_avx512.h"

namespace {

// floor(numerator / denominator + 1/2) for a positive denominator.
std::int32_t RoundedRatio(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t twice = 2 * numerator + denominator;
    const std::int64_t twiceDenominator = 2 * denominator;
    std::int64_t q = twice / twiceDenominator;
    if (twice % twiceDenominator != 0 && twice < 0) --q;  // division truncates; we floor
    return static_cast<std::int32_t>(q);
}

std::uint32_t LoadSample(const std::uint8_t* p, std::uint8_t) { return *p; }
std::uint32_t LoadSample(const std::uint8_t* p, std::uint16_t) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;  // little-endian
}

const char* const PlaneNames[] = {"Y", "Cb", "Cr"};

// Pixels are assembled as little-endian 64-bit words.
static_assert(std::endian::native == std::endian::little, "pixels are assembled as little-endian words");

}  // namespace

std::int32_t MapLumaSample(std::int32_t value, int bitDepth, bool fullRange) {
    const std::int64_t scale = std::int64_t{1} << (bitDepth - 8);
    if (fullRange) return RoundedRatio(std::int64_t{value} * 4096, (std::int64_t{1} << bitDepth) - 1);
    return RoundedRatio((value - 16 * scale) * 4096, 219 * scale);
}

std::int32_t MapChromaSample(std::int32_t value, int bitDepth, bool fullRange) {
    const std::int64_t centre = std::int64_t{1} << (bitDepth - 1);
    if (fullRange) return RoundedRatio((value - centre) * 4096, (std::int64_t{1} << bitDepth) - 1);
    return RoundedRatio((value - centre) * 4096, 224 * (std::int64_t{1} << (bitDepth - 8)));
}

std::int32_t BlackLumaSample(int bitDepth, bool fullRange) { return fullRange ? 0 : 16 << (bitDepth - 8); }

std::int32_t NeutralChromaSample(int bitDepth) { return 1 << (bitDepth - 1); }

namespace {

// A wide mapping of one sample kind over all 2^bits values, when one exists:
// host = ((v * multiplier + rounding) >> shift) - bias. The bias keeps every sum positive:
// the least host value's negation, or 4096 for the 64-bit form. Tried first with sums below
// 2^32 (the cheaper 32-bit form), then below 2^48.
bool FindWideMapping(const std::vector<std::uint64_t>& words, int wordShift, int bits, std::int64_t denominator,
                     WideMapping& mapping) {
    const std::int64_t values = std::int64_t{1} << bits;
    const auto exact = [&](std::int64_t v) { return std::int64_t{static_cast<std::int16_t>(words[v] >> wordShift)}; };
    std::int64_t least = 0, most = 0;
    for (std::int64_t v = 0; v < values; ++v) {
        least = std::min(least, exact(v));
        most = std::max(most, exact(v));
    }
    for (const bool narrow : {true, false}) {
        const std::int64_t bias = narrow ? -least : 4096;
        // The largest shift whose sums stay below the limit, (most + bias + 1) << shift, and
        // whose multiplier fits 32 bits.
        const std::int64_t limit = narrow ? std::int64_t{1} << 32 : std::int64_t{1} << 48;
        int shift = 0;
        while (((most + bias + 1) << (shift + 1)) <= limit &&
               ((std::int64_t{4096} << (shift + 2)) + denominator) / (2 * denominator) < (std::int64_t{1} << 32)) {
            ++shift;
        }
        const std::int64_t nearest = ((std::int64_t{4096} << (shift + 1)) + denominator) / (2 * denominator);
        for (std::int64_t step : {0, 1, -1, 2, -2}) {
            const std::int64_t multiplier = nearest + step;
            if (multiplier <= 0 || multiplier >= (std::int64_t{1} << 32)) continue;
            std::int64_t low = 0, high = INT64_MAX;
            for (std::int64_t v = 0; v < values; ++v) {
                low = std::max(low, ((exact(v) + bias) << shift) - v * multiplier);
                high = std::min(high, ((exact(v) + bias + 1) << shift) - 1 - v * multiplier);
            }
            // Every sum v * multiplier + rounding is then below (most + bias + 1) << shift.
            if (low <= high) {
                mapping = WideMapping{static_cast<std::uint32_t>(multiplier), static_cast<std::uint32_t>(shift),
                                      static_cast<std::uint64_t>(low), static_cast<std::int32_t>(bias), narrow};
                return true;
            }
        }
    }
    return false;
}


// The integer mappings of 8-bit luma and chroma, when both exist.
bool FindIntegerMappings(const Y4mFormat& f, IntegerMapping& luma, IntegerMapping& chroma) {
    std::int32_t exactLuma[256], exactChroma[256];
    for (std::int32_t v = 0; v < 256; ++v) {
        exactLuma[v] = MapLumaSample(v, 8, f.fullRange);
        exactChroma[v] = MapChromaSample(v, 8, f.fullRange);
    }
    return FindIntegerMapping(exactLuma, f.fullRange ? 0 : 16, f.fullRange ? 255 : 219, luma) &&
           FindIntegerMapping(exactChroma, 128, f.fullRange ? 255 : 224, chroma);
}

}  // namespace

bool Avx2Runs() {
    const ClipPath* path = FindClipPath("avx2");
    return path != nullptr && path->available();
}

namespace {

// The conversions, from the plainest to the fastest, with why each cannot run a format here
// (null: it can), as clip/ lists its rows.
struct ConversionPath {
    const char* name;
    const char* (*whyNot)(const Y4mFormat& format);
};

const ConversionPath ConversionPaths[] = {
    {"tables", [](const Y4mFormat&) -> const char* { return nullptr; }},
    {"avx2",
     [](const Y4mFormat& format) -> const char* {
         if (format.planes != 3 || format.chromaShiftX > 1) return "the AVX2 conversion covers 4:4:4, 4:2:2 and 4:2:0 only";
         if (!Avx2Runs()) return "this CPU or operating system does not run AVX2 (the clip library's avx2 path is unavailable)";
         return nullptr;
     }},
};

}  // namespace

const char* HostRowConverter::WhyNot(const Y4mFormat& format, const char* path) {
    for (const ConversionPath& c : ConversionPaths) {
        if (std::strcmp(path, c.name) == 0) return c.whyNot(format);
    }
    return "there is no sample conversion of that name (tables, avx2)";
}

HostRowConverter::HostRowConverter(const Y4mFormat& format, const char* path)
    : format_(format),
      lumaWord_(std::size_t{1} << format.bitDepth),
      cbWord_(lumaWord_.size()),
      crWord_(lumaWord_.size()) {
    if (path != nullptr) {
        if (const char* why = WhyNot(format, path)) throw std::invalid_argument(std::string(path) + ": " + why);
    }
    for (std::int32_t v = 0; v < static_cast<std::int32_t>(lumaWord_.size()); ++v) {
        const auto y = static_cast<std::uint16_t>(MapLumaSample(v, format.bitDepth, format.fullRange));
        const auto c = static_cast<std::uint16_t>(MapChromaSample(v, format.bitDepth, format.fullRange));
        lumaWord_[v] = y;
        cbWord_[v] = std::uint64_t{c} << 16;
        crWord_[v] = std::uint64_t{c} << 32;
    }
    const bool avx2 = path != nullptr ? std::strcmp(path, "avx2") == 0 : WhyNot(format, "avx2") == nullptr;
    if (!avx2) return;
    if (format.bitDepth == 8) {
        avx2_ = FindIntegerMappings(format, lumaMapping_, chromaMapping_);
    } else {
        const std::int64_t scale = std::int64_t{1} << (format.bitDepth - 8);
        const std::int64_t full = (std::int64_t{1} << format.bitDepth) - 1;
        avx2Wide_ = FindWideMapping(lumaWord_, 0, format.bitDepth, format.fullRange ? full : 219 * scale, lumaWide_) &&
                    FindWideMapping(cbWord_, 16, format.bitDepth, format.fullRange ? full : 224 * scale, chromaWide_);
    }
    const CountPath* avx512 = FindCountPath("avx512");
    direct_ = (avx2_ || (avx2Wide_ && lumaWide_.narrow && chromaWide_.narrow)) && avx512 != nullptr &&
              avx512->available();
    // Asked for by name, it runs or the converter is not made; left to choose, the tables serve.
    if (path != nullptr && !avx2_ && !avx2Wide_) {
        throw std::invalid_argument("avx2: no multiply-shift gives every sample value of this depth and range exactly");
    }
}

void HostRowConverter::ConvertRow(const Y4mFrame& frame, int row, YCbCrPixel* out) const {
    int start = 0;
    if (avx2_ || avx2Wide_) {
        const std::uint8_t* y = frame.Row(format_, 0, row);
        const std::uint8_t* cb = frame.Row(format_, 1, row >> format_.chromaShiftY);
        const std::uint8_t* cr = frame.Row(format_, 2, row >> format_.chromaShiftY);
        if (avx2_) {
            start = ConvertRow8Avx2(y, cb, cr, format_.width, format_.chromaShiftX, lumaMapping_, chromaMapping_, out);
        } else {
            std::uint32_t samplesOr = 0;
            start = ConvertRow16Avx2(y, cb, cr, format_.width, format_.chromaShiftX, lumaWide_, chromaWide_, out, samplesOr);
            if (samplesOr >> format_.bitDepth) CheckSamples(frame, row, 0);  // names the sample, and throws
        }
    }
    ConvertFrom(frame, row, start, out);
}

int HostRowConverter::CountDirect(const Y4mFrame& frame, int row, bool below, const ClipSettings& settings,
                                  ClipCounts& counts, std::uint8_t* kept, std::uint8_t* keptBelow,
                                  KeptSpan& span, KeptSpan& spanBelow) const {
    const int chromaRow = row >> format_.chromaShiftY;
    SampleRow samples{frame.Row(format_, 0, row), frame.Row(format_, 1, chromaRow), frame.Row(format_, 2, chromaRow),
                      format_.width, format_.chromaShiftX, below ? frame.Row(format_, 0, row + 1) : nullptr};
    const int next = row + (below ? 2 : 1);
    if (next < format_.height) {
        const int nextChroma = next >> format_.chromaShiftY;
        samples.ahead[0] = frame.Row(format_, 0, next);
        if (nextChroma != chromaRow) {
            samples.ahead[1] = frame.Row(format_, 1, nextChroma);
            samples.ahead[2] = frame.Row(format_, 2, nextChroma);
        }
        if (below && next + 1 < format_.height) samples.ahead[3] = frame.Row(format_, 0, next + 1);
    }
    int counted = 0;
    RowSpans spans;
    if (avx2_) {
        spans = CountSamples8Avx512(samples, lumaMapping_, chromaMapping_, settings, counts, kept, keptBelow, counted);
    } else {
        // Counts from a sample above the depth's maximum mean nothing, but nothing is lost:
        // the rows' sample check throws before they are used.
        std::uint32_t samplesOr = 0;
        spans = CountSamples16Avx512(samples, lumaWide_, chromaWide_, settings, counts, kept, keptBelow, counted,
                                     samplesOr);
        if (samplesOr >> format_.bitDepth) {
            CheckSamples(frame, row, 0);  // names the sample, and throws
            if (below) CheckSamples(frame, row + 1, 0);
        }
    }
    span = spans.row;
    spanBelow = spans.below;
    return counted;
}

void HostRowConverter::ConvertFrom(const Y4mFrame& frame, int row, int from, YCbCrPixel* out) const {
    if (from >= format_.width) return;
    if (format_.bitDepth > 8) CheckSamples(frame, row, from);
    // One loop for each sample size and chroma width, so the repeat over a chroma
    // sample's pixels has a constant count.
    const bool eight = format_.bitDepth == 8;
    switch (format_.chromaShiftX) {
    case 0: return eight ? Convert<std::uint8_t, 0>(frame, row, from, out) : Convert<std::uint16_t, 0>(frame, row, from, out);
    case 1: return eight ? Convert<std::uint8_t, 1>(frame, row, from, out) : Convert<std::uint16_t, 1>(frame, row, from, out);
    default: return eight ? Convert<std::uint8_t, 2>(frame, row, from, out) : Convert<std::uint16_t, 2>(frame, row, from, out);
    }
}

bool FindIntegerMapping(const std::int32_t* exact, std::int32_t offset, std::int32_t denominator,
                        IntegerMapping& mapping) {
    // A multiplier near 2^16 * 4096 / denominator; then the rounding constants that give
    // every value exactly form an interval: its intersection over all 256 values.
    // |v - offset| < 256 keeps every product inside 32 bits.
    const std::int64_t nearest = ((std::int64_t{4096} << 17) + denominator) / (2 * denominator);
    for (std::int64_t step : {0, 1, -1, 2, -2}) {
        const std::int64_t multiplier = nearest + step;
        std::int64_t low = INT64_MIN, high = INT64_MAX;
        for (std::int32_t v = 0; v < 256; ++v) {
            const std::int64_t product = (v - offset) * multiplier;
            low = std::max(low, (std::int64_t{exact[v]} << 16) - product);
            high = std::min(high, ((std::int64_t{exact[v]} + 1) << 16) - 1 - product);
        }
        if (low <= high && low >= INT32_MIN && low <= INT32_MAX) {
            mapping = IntegerMapping{offset, static_cast<std::int32_t>(multiplier), static_cast<std::int32_t>(low)};
            return true;
        }
    }
    return false;
}

void HostRowConverter::CheckSamples(const Y4mFrame& frame, int row, int fromPixel) const {
    // A sample above the bit depth's maximum has no meaning; the tables end there.
    // One OR over the row finds one without a branch per sample.
    const int planes = format_.planes;
    for (int plane = 0; plane < planes; ++plane) {
        const int w = plane == 0 ? format_.width : format_.ChromaWidth();
        const int r = plane == 0 ? row : row >> format_.chromaShiftY;
        const int from = plane == 0 ? fromPixel : fromPixel >> format_.chromaShiftX;
        const std::uint8_t* p = frame.Row(format_, plane, r);
        // Little-endian 16-bit values, four to a 64-bit word: OR-ing words as they lie ORs
        // the values, each in its own quarter.
        std::uint64_t words = 0;
        const std::size_t bytes = static_cast<std::size_t>(w) * 2;
        std::size_t i = static_cast<std::size_t>(from) * 2;
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            words |= word;
        }
        for (; i < bytes; i += 2) words |= LoadSample(p + i, std::uint16_t{});
        const std::uint32_t any = static_cast<std::uint32_t>((words | words >> 16 | words >> 32 | words >> 48) & 0xFFFF);
        if (any >> format_.bitDepth) {
            int x = from;
            while ((LoadSample(p + 2 * x, std::uint16_t{}) >> format_.bitDepth) == 0) ++x;
            throw InputError("plane " + std::string(PlaneNames[plane]) + ", row " + std::to_string(r) +
                             ", column " + std::to_string(x) + ": sample value " +
                             std::to_string(LoadSample(p + 2 * x, std::uint16_t{})) + " is above the " +
                             std::to_string(format_.bitDepth) + "-bit maximum " +
                             std::to_string((1 << format_.bitDepth) - 1));
        }
    }
}

template <typename Sample, int ChromaShiftX>
void HostRowConverter::Convert(const Y4mFrame& frame, int row, int start, YCbCrPixel* out) const {
    constexpr int Bytes = sizeof(Sample);
    const int width = format_.width;
    const std::uint8_t* y = frame.Row(format_, 0, row);

    // A pixel is assembled as one little-endian 64-bit word, Y | Cb << 16 | Cr << 32, from
    // tables that hold each part already in place. It goes out as one 8-byte store, whose
    // last two bytes the next pixel's store overwrites; the row's last pixel is stored as
    // its 6 bytes, so nothing is written past the row.
    const std::uint64_t* const lumaWord = lumaWord_.data();
    const auto store = [out](int x, std::uint64_t word) { std::memcpy(out + x, &word, 8); };
    const auto storeLast = [out](int x, std::uint64_t word) { std::memcpy(out + x, &word, sizeof(YCbCrPixel)); };
    if (format_.planes == 1) {
        for (int x = start; x + 1 < width; ++x) store(x, lumaWord[LoadSample(y + x * Bytes, Sample{})]);
        storeLast(width - 1, lumaWord[LoadSample(y + (width - 1) * Bytes, Sample{})]);
        return;
    }
    const std::uint64_t* const cbWord = cbWord_.data();
    const std::uint64_t* const crWord = crWord_.data();
    const std::uint8_t* cb = frame.Row(format_, 1, row >> format_.chromaShiftY);
    const std::uint8_t* cr = frame.Row(format_, 2, row >> format_.chromaShiftY);
    constexpr int span = 1 << ChromaShiftX;
    // Chroma samples that cover whole pixels, each repeated over its span; the last one
    // may cover fewer.
    const int whole = (width - 1) >> ChromaShiftX;  // every pixel but the last goes out in 8 bytes
    for (int c = start >> ChromaShiftX; c < whole; ++c) {
        const std::uint64_t uv = cbWord[LoadSample(cb + c * Bytes, Sample{})] | crWord[LoadSample(cr + c * Bytes, Sample{})];
        for (int k = 0; k < span; ++k) {
            const int x = c * span + k;
            store(x, lumaWord[LoadSample(y + x * Bytes, Sample{})] | uv);
        }
    }
    for (int x = std::max(start, whole * span); x < width; ++x) {
        const int c = x >> ChromaShiftX;
        const std::uint64_t word = lumaWord[LoadSample(y + x * Bytes, Sample{})] |
                                   cbWord[LoadSample(cb + c * Bytes, Sample{})] | crWord[LoadSample(cr + c * Bytes, Sample{})];
        if (x + 1 < width) {
            store(x, word);
        } else {
            storeLast(x, word);
        }
    }
}

void BuildClipViewFrame(const Y4mFormat& format, const Y4mFrame& input, const std::uint8_t* keptMask,
                        Y4mFrame& output) {
    output.parameters = input.parameters;
    output.data.resize(format.FrameBytes());
    const int bytes = format.BytesPerSample();
    const auto store = [bytes](std::uint8_t* p, std::int32_t value) {
        p[0] = static_cast<std::uint8_t>(value);
        if (bytes == 2) p[1] = static_cast<std::uint8_t>(value >> 8);
    };
    const std::int32_t black = BlackLumaSample(format.bitDepth, format.fullRange);
    const std::int32_t neutral = NeutralChromaSample(format.bitDepth);
    const int width = format.width;
    const int height = format.height;
    // The test does not read alpha; the view keeps it as read, so the picture keeps its shape.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
    if (format.alpha) {
        for (int y = 0; y < height; ++y) std::memcpy(output.Plane(format, 3) + y * rowBytes, input.Row(format, 3, y), rowBytes);
    }

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = input.Row(format, 0, y);
        std::uint8_t* out = output.Plane(format, 0) + y * rowBytes;
        const std::uint8_t* kept = keptMask + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (kept[x]) {
                std::memcpy(out + x * bytes, in + x * bytes, bytes);
            } else {
                store(out + x * bytes, black);
            }
        }
    }
    if (format.planes == 1) return;
    const int cw = format.ChromaWidth();
    const int ch = format.ChromaHeight();
    const int sx = format.chromaShiftX;
    const int sy = format.chromaShiftY;
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            bool kept = false;
            for (int y = cy << sy; y < std::min(height, (cy + 1) << sy) && !kept; ++y) {
                for (int x = cx << sx; x < std::min(width, (cx + 1) << sx); ++x) {
                    if (keptMask[static_cast<std::size_t>(y) * width + x]) kept = true;
                }
            }
            const std::size_t offset = (static_cast<std::size_t>(cy) * cw + cx) * bytes;
            for (int plane = 1; plane <= 2; ++plane) {
                std::uint8_t* o = output.Plane(format, plane) + offset;
                if (kept) {
                    std::memcpy(o, input.Row(format, plane, cy) + static_cast<std::size_t>(cx) * bytes, bytes);
                } else {
                    store(o, neutral);
                }
            }
        }
    }
}
