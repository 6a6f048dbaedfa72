// make_cases: writes the bare-metal runner's case file (case_file.h). Every expected buffer
// is this machine's reference decision (ClipRowReference through ClipFrame) on the same input.
//
//   make_cases OUTPUT [--seed N]
//
// One table, played on every CPU model: the known cases, empty and negative sizes, rows with
// one pixel near a bound (ties and fractions) at every block position, black rows with one
// other pixel, random rows of every width 0..67 under all 32 switch settings and a list of
// tolerances, and full-HD rows; frames with padding between rows and with negative pitch.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "baremetal/case_file.h"
#include "clip/clip_test.h"
#include "tests/clip_cases.h"
#include "tests/clip_pixels.h"

namespace {

constexpr std::uint32_t DefaultSeed = 0x7A3B1C5D;

unsigned SwitchBits(const ClipSettings& s) {
    return unsigned(s.CheckRed) | unsigned(s.CheckGreen) << 1 | unsigned(s.CheckBlue) << 2 |
           unsigned(s.CheckLower) << 3 | unsigned(s.CheckUpper) << 4;
}

// A frame as the host lays it out: height rows of width pixels, pitch apart, in a span
// that holds every row and the padding between them.
class Frame {
public:
    Frame(std::int32_t width, std::int32_t height, std::int32_t pitch) : width_(width), height_(height), pitch_(pitch) {
        if (width <= 0 || height <= 0) return;
        const std::int64_t stride = pitch < 0 ? -std::int64_t(pitch) : pitch;
        span_.resize(std::size_t(stride * (height - 1) + width));
        firstRow_ = pitch < 0 ? std::uint32_t(stride * (height - 1)) : 0;
        // Padding holds pixels in range: a row that strays into it turns them black.
        for (std::size_t i = 0; i < span_.size(); ++i)
            span_[i] = {std::int16_t(1500 + i % 1000), std::int16_t(i % 61), std::int16_t(-std::int16_t(i % 47))};
    }
    YCbCrPixel& At(std::int32_t r, std::int32_t c) { return span_[std::size_t(firstRow_ + std::int64_t(r) * pitch_ + c)]; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t pitch() const { return pitch_; }
    const std::vector<YCbCrPixel>& span() const { return span_; }
    std::uint32_t firstRow() const { return firstRow_; }

    // The span after the reference has filtered the frame.
    std::vector<YCbCrPixel> Filtered(const ClipSettings& s) const {
        std::vector<YCbCrPixel> out = span_;
        if (!out.empty()) ClipFrame(FrameInfo{0, out.data() + firstRow_, 0, width_, height_, pitch_}, s, ClipRowReference);
        return out;
    }

private:
    std::int32_t width_, height_, pitch_;
    std::vector<YCbCrPixel> span_;
    std::uint32_t firstRow_ = 0;
};

class CaseWriter {
public:
    void Add(const Frame& frame, const ClipSettings& s, std::uint32_t flags, const char* format, ...)
        __attribute__((format(printf, 5, 6))) {
        CaseRecord record{};
        va_list args;
        va_start(args, format);
        std::vsnprintf(record.name, sizeof record.name, format, args);
        va_end(args);
        record.tolerance = s.Tolerance;
        record.switches = SwitchBits(s);
        record.width = frame.width();
        record.height = frame.height();
        record.pitch = frame.pitch();
        record.spanPixels = std::uint32_t(frame.span().size());
        record.firstRow = frame.firstRow();
        record.flags = flags;
        const std::size_t pixelBytes = frame.span().size() * sizeof(YCbCrPixel);
        record.recordBytes = std::uint32_t((sizeof record + 2 * pixelBytes + 3) & ~std::size_t(3));
        Append(&record, sizeof record);
        Append(frame.span().data(), pixelBytes);
        const std::vector<YCbCrPixel> expected = frame.Filtered(s);
        Append(expected.data(), pixelBytes);
        body_.resize((body_.size() + 3) & ~std::size_t(3), 0);
        ++count_;
    }

    bool Write(const char* path, std::uint32_t seed) const {
        CaseFileHeader header{};
        std::memcpy(header.magic, CaseFileMagic, sizeof header.magic);
        header.caseCount = count_;
        header.fileBytes = std::uint32_t(sizeof header + body_.size());
        header.bodyFnv1a = Fnv1a(body_.data(), std::uint32_t(body_.size()));
        header.seed = seed;
        const std::string temporary = std::string(path) + ".part";
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(&header, sizeof header, 1, file) == 1 &&
                             std::fwrite(body_.data(), 1, body_.size(), file) == body_.size();
        if (std::fclose(file) != 0 || !written) return false;
        return std::rename(temporary.c_str(), path) == 0;
    }

    std::uint32_t count() const { return count_; }
    std::size_t bytes() const { return body_.size(); }

private:
    void Append(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        body_.insert(body_.end(), bytes, bytes + size);
    }

    std::vector<std::uint8_t> body_;
    std::uint32_t count_ = 0;
};

// Single-stepped on every model to see which row runs: whole blocks of every vector width,
// a tail, ties that only the double computation decides, pixels plainly in and out.
void AddRowProbe(CaseWriter& out) {
    Frame frame(100, 2, 104);
    for (std::int32_t r = 0; r < 2; ++r) {
        for (std::int32_t c = 0; c < 100; ++c) {
            YCbCrPixel p{std::int16_t(1000 + 10 * c), std::int16_t((c * 37) % 200 - 100), std::int16_t((c * 53) % 200 - 100)};
            if ((c + r) % 7 == 3) p = {-717, 0, 500};  // R = -16 exactly, a tie
            if ((c + r) % 11 == 5) p = {4113, 0, 0};
            if ((c + r) % 13 == 8) p = {-30860, 0, 22000};  // R = -16.0000000000036
            frame.At(r, c) = p;
        }
    }
    out.Add(frame, clip_cases::All(), CaseRowProbe, "row probe: 100 x 2, ties in every block");
}

// Each known case fills a small frame with padding, under every caller state.
void AddKnownCases(CaseWriter& out) {
    for (const ClipCase& c : clip_cases::Cases) {
        Frame frame(3, 2, 5);
        for (std::int32_t r = 0; r < 2; ++r)
            for (std::int32_t col = 0; col < 3; ++col) frame.At(r, col) = c.pixel;
        out.Add(frame, c.settings, CaseEveryCallerState, "%s", c.why);
    }
}

// No rows or no columns: nothing may be read or written (the pixel pointer faults).
void AddEmptyFrames(CaseWriter& out) {
    struct Size { std::int32_t width, height, pitch; };
    const Size sizes[] = {{0, 3, 3}, {3, 0, 3}, {0, 0, 0}, {-1, 3, 3}, {3, -1, -3}, {-7, -7, 7},
                          {INT_MIN, 3, 3}, {3, INT_MIN, 3}, {INT_MAX, 0, 1}, {0, INT_MAX, 1}, {INT_MAX, INT_MIN, -1}};
    for (const Size size : sizes) {
        const Frame frame(size.width, size.height, size.pitch);
        out.Add(frame, clip_cases::All(), 0, "empty: %d x %d, pitch %d", size.width, size.height, size.pitch);
    }
}

// The bound table (tests/clip_pixels.h): for each tolerance, channel and side one frame
// whose rows each hold one pixel near the bound among pixels plainly inside or plainly
// outside; the pixel moves through every block position from row to row.
void AddBoundTable(CaseWriter& out) {
    const char* const channels[] = {"R", "G", "B"};
    constexpr std::int32_t width = BoundRowWidth;
    constexpr std::size_t positions = sizeof BoundRowPositions / sizeof BoundRowPositions[0];
    for (const std::int32_t tolerance : BoundTableTolerances) {
        for (int channel = 0; channel < 3; ++channel) {
            for (const bool upper : {false, true}) {
                std::vector<YCbCrPixel> near;
                ForEachNearBoundPixel(channel, upper ? 1000LL * tolerance + 4096000LL : -1000LL * tolerance,
                                      [&](const YCbCrPixel pixel) { near.push_back(pixel); });
                const std::int32_t rows = std::int32_t(near.size() * std::size(BoundRowFills));
                Frame frame(width, rows, channel == 1 ? width + 3 : width);
                std::int32_t r = 0;
                for (const YCbCrPixel pixel : near) {
                    for (const YCbCrPixel fill : BoundRowFills) {
                        const std::int32_t at = BoundRowPositions[std::size_t(r) % positions];
                        for (std::int32_t c = 0; c < width; ++c) frame.At(r, c) = c == at ? pixel : fill;
                        ++r;
                    }
                }
                out.Add(frame, clip_cases::All(tolerance), 0, "near %s %s bound, tolerance %d", channels[channel],
                        upper ? "upper" : "lower", tolerance);
            }
        }
    }
}

// Black rows (which a row may leave untouched) with one other pixel at every position.
void AddAmongBlack(CaseWriter& out) {
    constexpr std::int32_t width = BoundRowWidth;
    for (const std::int32_t tolerance : AmongBlackTolerances) {
        Frame frame(width, std::int32_t(std::size(AmongBlackPixels)) * width, width);
        std::int32_t r = 0;
        for (const YCbCrPixel pixel : AmongBlackPixels) {
            for (std::int32_t at = 0; at < width; ++at, ++r)
                for (std::int32_t c = 0; c < width; ++c) frame.At(r, c) = c == at ? pixel : YCbCrPixel{0, 0, 0};
        }
        out.Add(frame, clip_cases::All(tolerance), 0, "black with one pixel, tolerance %d", tolerance);
    }
}

// Random, near-bound, on-bound and extreme pixels (tests/clip_pixels.h): every width 0..67
// and 1920 meets every tolerance, every switch setting meets every tolerance.
void AddRandomFrames(CaseWriter& out, std::uint32_t seed) {
    Random random(seed);
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    const std::vector<std::int32_t> widths = RowWidths();
    const auto fill = [&](Frame& frame, const ClipSettings& s) {
        for (std::int32_t r = 0; r < frame.height(); ++r) {
            maker.StartRow();
            for (std::int32_t c = 0; c < frame.width(); ++c) frame.At(r, c) = maker.Make(s);
        }
    };
    std::size_t n = 0;
    for (const std::int32_t tolerance : RowTolerances) {
        for (unsigned bits = 0; bits < 32; ++bits, ++n) {
            const ClipSettings s = clip_cases::Switches(tolerance, bits);
            const std::int32_t width = widths[n % widths.size()];
            const std::int32_t pad = std::int32_t(n % 3) * 2;
            Frame frame(width, 2, n % 5 == 0 ? -(width + pad) : width + pad);
            fill(frame, s);
            out.Add(frame, s, 0, "random %d x 2, pitch %d, tolerance %d, switches %u", width, frame.pitch(),
                    tolerance, bits);
        }
    }
    // Every width at the defaults and at tolerance 0, where the first look applies.
    for (const std::int32_t tolerance : {16, 0}) {
        for (const std::int32_t width : widths) {
            Frame frame(width, 3, width + 1);
            fill(frame, clip_cases::All(tolerance));
            out.Add(frame, clip_cases::All(tolerance), 0, "random %d x 3, tolerance %d", width, tolerance);
        }
    }
    // Full-HD rows with padding and backwards.
    const ClipSettings wide[] = {clip_cases::All(16),           clip_cases::All(0),
                                 clip_cases::Switches(16, 0b11001), clip_cases::Switches(0, 0b10110),
                                 clip_cases::Switches(-5, 0b01111), clip_cases::Switches(32, 0b11110)};
    for (std::size_t i = 0; i < sizeof wide / sizeof wide[0]; ++i) {
        Frame frame(1920, 3, i % 2 ? -1925 : 1925);
        fill(frame, wide[i]);
        out.Add(frame, wide[i], 0, "1920 x 3, pitch %d, tolerance %d, switches %u", frame.pitch(),
                wide[i].Tolerance, SwitchBits(wide[i]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    std::uint32_t seed = DefaultSeed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: make_cases OUTPUT [--seed N]\n");
        return 2;
    }
    CaseWriter out;
    AddRowProbe(out);
    AddKnownCases(out);
    AddEmptyFrames(out);
    AddBoundTable(out);
    AddAmongBlack(out);
    AddRandomFrames(out, seed);
    if (!out.Write(path, seed)) {
        std::fprintf(stderr, "make_cases: cannot write %s\n", path);
        return 1;
    }
    std::printf("make_cases: %u cases, %zu bytes, seed %#x, in %s\n", out.count(), out.bytes(), seed, path);
    return 0;
}
