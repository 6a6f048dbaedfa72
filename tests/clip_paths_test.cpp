// TAMBRIL — colour-range diagnostic filter.
// Differential test of every row path this build contains against the reference row.
//
//   clip_paths_test [--seed N] [--expect-best NAME]
//
// Plain C++ without a test framework, so that the same source runs natively and, cross-built,
// under Wine with whatever CPU the emulator shows. Built at baseline flags: in the 32-bit
// build this program itself must run on a CPU without SSE2; it decides nothing in doubles.
//
// For every path whose CPU check passes, run alone as FindClipPath gives it, rows of widths
// 0..67 and 1920 are filled from a seeded generator (two fixed seeds, then a fresh one) with
// random pixels, pixels near a bound, pixels exactly on a bound of
// each channel and the pixels of the case table, for all 32 switch settings and a list of
// tolerances. Reference and path run on copies of the same buffer, which carries guard
// pixels before and after the row; the whole buffers must be equal. Frames with padding and
// a negative pitch go through ClipFrame the same way. A table of rows puts one pixel near a
// bound, for each channel and side, at every position of a block. Where the CPU cannot run the reference
// (no SSE2 in the 32-bit build), the rows are compared with the exact integer decision
// instead, on pixels that are not on a bound, and the case table checks the rest.
// Every count path runs on the same kinds of rows and must find what the clip decision
// says, channel by channel and side by side (ExpectCount).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "clip/clip_test.h"
#include "tests/clip_cases.h"
#include "tests/clip_pixels.h"

namespace {

constexpr YCbCrPixel Sentinel{0x5A5A, -0x5A5B, 0x7E7E};
constexpr int GuardPixels = 8;

bool SamePixel(YCbCrPixel a, YCbCrPixel b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

// The decision in exact integers. On a bound (a tie) double rounding decides, which this
// cannot know: *onBound is set and the result is meaningless.
bool ExactlyOutOfRange(YCbCrPixel p, const ClipSettings& s, bool* onBound) {
    std::int64_t v[3];
    ScaledChannels(p, v);
    const std::int64_t lower = -1000LL * s.Tolerance;
    const std::int64_t upper = 1000LL * s.Tolerance + 4096000LL;
    const bool on[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
    bool out = false;
    *onBound = false;
    for (int c = 0; c < 3; ++c) {
        if (!on[c]) continue;
        if (s.CheckLower) {
            out = out || v[c] < lower;
            *onBound = *onBound || v[c] == lower;
        }
        if (s.CheckUpper) {
            out = out || v[c] > upper;
            *onBound = *onBound || v[c] == upper;
        }
    }
    if (out) *onBound = false;  // one channel strictly outside decides
    return out;
}

void PrintSettings(const ClipSettings& s) {
    std::printf("tolerance %ld, R %d G %d B %d lower %d upper %d", static_cast<long>(s.Tolerance), s.CheckRed,
                s.CheckGreen, s.CheckBlue, s.CheckLower, s.CheckUpper);
}

struct Tally {
    long passed = 0;
    long failed = 0;
    int printed = 0;
    void Fail() {
        ++failed;
        ++printed;
    }
    bool MayPrint() const { return printed < 20; }
};

// Where a row may start, in bytes past a multiple of 64: on each multiple of 16 (where the
// vector rows first take up to 24 pixels in narrower blocks to align their widest vectors,
// HeadPixels in clip/x86/row_driver.h), and off them, where they do not.
constexpr int RowPlacements[] = {0, 16, 32, 48, 2, 8, 40, 58};
constexpr int PlacementCount = sizeof RowPlacements / sizeof RowPlacements[0];

// Runs the row on a buffer of guards, row and guards; compares with the expected buffer.
// expected == nullptr: the reference row on the same input gives the expected buffer.
// placement >= 0: the row starts that many bytes past a multiple of 64 (a pixel is 6 bytes,
// so some shift below 32 pixels of the buffer puts it there); the pixels around the buffer
// must stay as they were too.
class RowCheck {
public:
    RowCheck(Tally& tally, bool haveReference) : tally_(tally), haveReference_(haveReference) {}

    void Run(const ClipPath& path, const std::vector<YCbCrPixel>& input, std::int32_t lead, std::int32_t width,
             const ClipSettings& s, int placement = -1) {
        std::size_t shift = 0;
        if (placement >= 0) {
            storage_.assign(input.size() + 32, Sentinel);
            while ((reinterpret_cast<std::uintptr_t>(storage_.data() + shift + lead) % 64) !=
                   static_cast<std::uintptr_t>(placement)) {
                ++shift;
            }
            std::copy(input.begin(), input.end(), storage_.begin() + static_cast<std::ptrdiff_t>(shift));
            path.row(storage_.data() + shift + lead, width, s);
            got_.assign(storage_.begin() + static_cast<std::ptrdiff_t>(shift),
                        storage_.begin() + static_cast<std::ptrdiff_t>(shift + input.size()));
            for (std::size_t i = 0; i < storage_.size(); ++i) {
                if ((i >= shift && i < shift + input.size()) || SamePixel(storage_[i], Sentinel)) continue;
                tally_.Fail();
                if (tally_.MayPrint()) {
                    std::printf("FAIL %s width %ld at %d past 64: wrote %ld pixels from the row's start, outside "
                                "its buffer; ",
                                path.name, static_cast<long>(width), placement,
                                static_cast<long>(i) - static_cast<long>(shift + lead));
                    PrintSettings(s);
                    std::printf("\n");
                }
                return;
            }
        } else {
            got_ = input;
            path.row(got_.data() + lead, width, s);
        }
        expected_ = input;
        if (haveReference_) {
            ClipRowReference(expected_.data() + lead, width, s);
        } else {
            for (std::int32_t c = 0; c < width; ++c) {
                bool onBound = false;
                if (!ExactlyOutOfRange(input[lead + c], s, &onBound)) expected_[lead + c] = {0, 0, 0};
            }
        }
        for (std::size_t i = 0; i < got_.size(); ++i) {
            if (SamePixel(got_[i], expected_[i])) continue;
            tally_.Fail();
            if (tally_.MayPrint()) {
                const YCbCrPixel in = input[i], g = got_[i], e = expected_[i];
                std::printf("FAIL %s width %ld, buffer pixel %ld (row pixel %ld): in (%d, %d, %d) got (%d, %d, %d) "
                            "expected (%d, %d, %d); ",
                            path.name, static_cast<long>(width), static_cast<long>(i), static_cast<long>(i) - lead,
                            in.Y, in.Cb, in.Cr, g.Y, g.Cb, g.Cr, e.Y, e.Cb, e.Cr);
                if (placement >= 0) std::printf("row at %d past 64; ", placement);
                PrintSettings(s);
                std::printf("\n");
            }
            return;
        }
        ++tally_.passed;
    }

private:
    Tally& tally_;
    bool haveReference_;
    std::vector<YCbCrPixel> got_, expected_, storage_;
};

// Rows of every width, settings and pixel kind.
void CheckRows(const ClipPath& path, std::uint64_t seed, bool haveReference, Tally& tally) {
    Random random(seed);  // the same pixels for every path
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    RowCheck check(tally, haveReference);
    const std::vector<std::int32_t> widths = RowWidths();
    std::vector<YCbCrPixel> buffer;
    int turn = 0;
    for (const std::int32_t tolerance : RowTolerances) {
        for (int bits = 0; bits < 32; ++bits) {
            const ClipSettings s = clip_cases::Switches(tolerance, bits);
            for (const std::int32_t width : widths) {
                const std::int32_t lead = 1 + width % 4;
                // Every placement for every width in turn, each with every switch setting.
                const int placement = RowPlacements[(width + bits + turn) % PlacementCount];
                buffer.assign(static_cast<std::size_t>(lead + width + GuardPixels), Sentinel);
                maker.StartRow();
                for (std::int32_t c = 0; c < width; ++c) {
                    YCbCrPixel p = maker.Make(s);
                    bool onBound = false;
                    // Without the reference, only pixels off the bounds have a known answer.
                    while (!haveReference && (ExactlyOutOfRange(p, s, &onBound), onBound)) {
                        p = {random.AnyInt16(), random.AnyInt16(), random.AnyInt16()};
                    }
                    buffer[lead + c] = p;
                }
                check.Run(path, buffer, lead, width, s, placement);
            }
        }
        ++turn;
    }
}

// The bound table (tests/clip_pixels.h): rows with one pixel near a bound for each channel
// and side, on it or off it by fractions, at every position of the widest block and in the
// tail, among pixels plainly inside or plainly outside. A threshold of the first look or
// the exact decision moved by a step in either direction shows up here, whatever the seed.
void CheckBoundTable(const ClipPath& path, Tally& tally) {
    RowCheck check(tally, true);
    constexpr std::int32_t width = BoundRowWidth;
    std::vector<YCbCrPixel> buffer;
    for (const std::int32_t tolerance : BoundTableTolerances) {
        const ClipSettings s = clip_cases::All(tolerance);
        for (int channel = 0; channel < 3; ++channel) {
            for (const std::int64_t bound : {-1000LL * tolerance, 1000LL * tolerance + 4096000LL}) {
                ForEachNearBoundPixel(channel, bound, [&](const YCbCrPixel pixel) {
                    for (const YCbCrPixel fill : BoundRowFills) {
                        for (const std::int32_t at : BoundRowPositions) {
                            buffer.assign(static_cast<std::size_t>(1 + width + GuardPixels), Sentinel);
                            for (std::int32_t c = 0; c < width; ++c) buffer[1 + c] = c == at ? pixel : fill;
                            check.Run(path, buffer, 1, width, s);
                        }
                    }
                });
            }
        }
    }
}

// Rows of black with one other pixel (tests/clip_pixels.h) at every position of the widest
// block and in the tail.
void CheckAmongBlack(const ClipPath& path, Tally& tally) {
    RowCheck check(tally, true);
    constexpr std::int32_t width = BoundRowWidth;
    std::vector<YCbCrPixel> buffer;
    for (const std::int32_t tolerance : AmongBlackTolerances) {
        for (const YCbCrPixel pixel : AmongBlackPixels) {
            for (std::int32_t at = 0; at < width; ++at) {
                buffer.assign(static_cast<std::size_t>(1 + width + GuardPixels), Sentinel);
                for (std::int32_t c = 0; c < width; ++c) buffer[1 + c] = c == at ? pixel : YCbCrPixel{0, 0, 0};
                check.Run(path, buffer, 1, width, clip_cases::All(tolerance));
            }
        }
    }
}

// Every case of the table, at every position of a row that ends in a partial vector.
void CheckCaseTable(const ClipPath& path, Tally& tally) {
    constexpr std::int32_t width = 37;
    for (const ClipCase& c : clip_cases::Cases) {
        std::vector<YCbCrPixel> row(width, c.pixel);
        path.row(row.data(), width, c.settings);
        const YCbCrPixel expected = c.kept ? c.pixel : YCbCrPixel{0, 0, 0};
        std::int32_t wrong = -1;
        for (std::int32_t i = 0; i < width && wrong < 0; ++i) {
            if (!SamePixel(row[i], expected)) wrong = i;
        }
        if (wrong < 0) {
            ++tally.passed;
            continue;
        }
        tally.Fail();
        if (tally.MayPrint()) {
            std::printf("FAIL %s case \"%s\" at pixel %ld of %ld: (%d, %d, %d) should be %s; ", path.name, c.why,
                        static_cast<long>(wrong), static_cast<long>(width), c.pixel.Y, c.pixel.Cb, c.pixel.Cr,
                        c.kept ? "kept" : "black");
            PrintSettings(c.settings);
            std::printf("\n");
        }
    }
}

// Whole frames through ClipFrame: padding past the width must stay as it was, and a negative
// pitch walks the rows backwards.
void CheckFrames(const ClipPath& path, const ClipPath* reference, std::uint64_t seed, Tally& tally) {
    if (!reference) return;  // the walk is the same for every row; the case table covers the rows
    Random random(seed ^ 0xF00Dull);
    struct Shape {
        std::int32_t width, height, pitch;
    };
    const Shape shapes[] = {{37, 5, 45}, {67, 4, 80}, {16, 3, 17}, {33, 4, -40}, {8, 6, -8}, {1920, 2, -1925}};
    for (const Shape& shape : shapes) {
        const std::int32_t span = shape.pitch < 0 ? -shape.pitch : shape.pitch;
        std::vector<YCbCrPixel> input(static_cast<std::size_t>(span) * shape.height + GuardPixels, Sentinel);
        for (auto& p : input) {
            if (random.Range(0, 1)) p = {ClampInt16(random.Range(-300, 4400)), ClampInt16(random.Range(-600, 600)),
                                         ClampInt16(random.Range(-600, 600))};
        }
        // Row 0 at the start, or (negative pitch) at the last row's place.
        const std::size_t first = shape.pitch < 0 ? static_cast<std::size_t>(span) * (shape.height - 1) : 0;
        for (int bits = 0; bits < 32; bits += 5) {
            const ClipSettings s = clip_cases::Switches(16, bits | 24);
            std::vector<YCbCrPixel> got = input, expected = input;
            ClipFrame(FrameInfo{0, got.data() + first, 0, shape.width, shape.height, shape.pitch}, s, path.row);
            ClipFrame(FrameInfo{0, expected.data() + first, 0, shape.width, shape.height, shape.pitch}, s,
                      reference->row);
            bool same = true;
            for (std::size_t i = 0; i < got.size() && same; ++i) {
                if (SamePixel(got[i], expected[i])) continue;
                same = false;
                tally.Fail();
                if (tally.MayPrint()) {
                    std::printf("FAIL %s frame %ldx%ld pitch %ld: buffer pixel %ld differs; ", path.name,
                                static_cast<long>(shape.width), static_cast<long>(shape.height),
                                static_cast<long>(shape.pitch), static_cast<long>(i));
                    PrintSettings(s);
                    std::printf("\n");
                }
            }
            if (same) ++tally.passed;
        }
    }
}

// The count rows. What a count row must find, from the clip decision itself: each channel
// and side alone through IsOutOfRange (or, where the CPU cannot run it, the exact integer
// decision on pixels off the bounds), the channels' extremes from the exact integers.
struct ExpectedCount {
    ClipCounts counts;
    KeptSpan span{-1, -1};
    std::vector<std::uint8_t> kept;
};

ExpectedCount ExpectCount(const YCbCrPixel* row, std::int32_t width, const ClipSettings& s, bool haveReference,
                          const ClipCounts& start) {
    ExpectedCount e{start, {-1, -1}, std::vector<std::uint8_t>(static_cast<std::size_t>(width > 0 ? width : 0))};
    const bool channel[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
    const bool side[2] = {s.CheckLower, s.CheckUpper};
    for (std::int32_t x = 0; x < width; ++x) {
        std::int64_t v[3];
        ScaledChannels(row[x], v);
        bool out = false;
        for (int c = 0; c < 3; ++c) {
            if (v[c] < e.counts.least[c]) e.counts.least[c] = static_cast<std::int32_t>(v[c]);
            if (v[c] > e.counts.most[c]) e.counts.most[c] = static_cast<std::int32_t>(v[c]);
            for (int upper = 0; upper < 2; ++upper) {
                if (!channel[c] || !side[upper]) continue;
                const ClipSettings alone{s.Tolerance, c == 0, c == 1, c == 2, upper == 0, upper == 1};
                bool onBound = false;
                if (!(haveReference ? IsOutOfRange(row[x], alone) : ExactlyOutOfRange(row[x], alone, &onBound))) continue;
                ++(upper ? e.counts.above[c] : e.counts.below[c]);
                out = true;
            }
        }
        e.kept[static_cast<std::size_t>(x)] = out;
        if (!out) continue;
        ++e.counts.kept;
        if (e.span.first < 0) e.span.first = x;
        e.span.last = x;
    }
    return e;
}

// Whether some switched-on channel lies exactly on a switched-on bound.
bool ChannelOnBound(YCbCrPixel p, const ClipSettings& s) {
    const bool channel[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
    const bool side[2] = {s.CheckLower, s.CheckUpper};
    for (int c = 0; c < 3; ++c) {
        for (int upper = 0; upper < 2; ++upper) {
            const ClipSettings alone{s.Tolerance, c == 0, c == 1, c == 2, upper == 0, upper == 1};
            bool onBound = false;
            if (channel[c] && side[upper] && (ExactlyOutOfRange(p, alone, &onBound), onBound)) return true;
        }
    }
    return false;
}

bool SameCounts(const ClipCounts& a, const ClipCounts& b) {
    if (a.kept != b.kept) return false;
    for (int c = 0; c < 3; ++c) {
        if (a.below[c] != b.below[c] || a.above[c] != b.above[c] || a.least[c] != b.least[c] || a.most[c] != b.most[c]) {
            return false;
        }
    }
    return true;
}

void PrintCounts(const char* what, const ClipCounts& c, KeptSpan span) {
    std::printf("  %s: kept %llu, below %llu %llu %llu, above %llu %llu %llu, least %ld %ld %ld, most %ld %ld %ld, "
                "span %ld..%ld\n",
                what, static_cast<unsigned long long>(c.kept), static_cast<unsigned long long>(c.below[0]),
                static_cast<unsigned long long>(c.below[1]), static_cast<unsigned long long>(c.below[2]),
                static_cast<unsigned long long>(c.above[0]), static_cast<unsigned long long>(c.above[1]),
                static_cast<unsigned long long>(c.above[2]), static_cast<long>(c.least[0]), static_cast<long>(c.least[1]),
                static_cast<long>(c.least[2]), static_cast<long>(c.most[0]), static_cast<long>(c.most[1]),
                static_cast<long>(c.most[2]), static_cast<long>(span.first), static_cast<long>(span.last));
}

// Runs the count row on one row twice, with and without the kept bytes (between guard
// bytes), starting from counts already holding something: it must add to them.
void CheckCountRow(const CountPath& path, const std::vector<YCbCrPixel>& row, const ClipSettings& s,
                   bool haveReference, Tally& tally) {
    const std::int32_t width = static_cast<std::int32_t>(row.size());
    ClipCounts start;
    start.kept = 7;
    start.below[1] = 3;
    start.above[2] = 5;
    start.least[0] = 12345;
    start.most[2] = -12345;
    const ExpectedCount e = ExpectCount(row.data(), width, s, haveReference, start);
    constexpr std::uint8_t Guard = 0xA5;
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(width) + 2 * GuardPixels, Guard);
    ClipCounts withBytes = start, without = start;
    const KeptSpan spanWithBytes = path.row(row.data(), width, s, withBytes, kept.data() + GuardPixels);
    const KeptSpan spanWithout = path.row(row.data(), width, s, without, nullptr);
    bool bytesRight = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool guard = i < GuardPixels || i >= GuardPixels + static_cast<std::size_t>(width);
        bytesRight = bytesRight && kept[i] == (guard ? Guard : e.kept[i - GuardPixels]);
    }
    const auto sameSpan = [&](KeptSpan a) { return a.first == e.span.first && a.last == e.span.last; };
    if (bytesRight && SameCounts(withBytes, e.counts) && SameCounts(without, e.counts) && sameSpan(spanWithBytes) &&
        sameSpan(spanWithout)) {
        ++tally.passed;
        return;
    }
    tally.Fail();
    if (!tally.MayPrint()) return;
    std::printf("FAIL count %s width %ld%s; ", path.name, static_cast<long>(width),
                bytesRight ? "" : ", kept bytes differ");
    PrintSettings(s);
    std::printf("\n");
    PrintCounts("expected", e.counts, e.span);
    PrintCounts("got", withBytes, spanWithBytes);
    PrintCounts("got without bytes", without, spanWithout);
}

// Rows as in CheckRows, and rows of black with one pixel near or on a bound (grey ties in
// every block, one other pixel at every position).
void CheckCountRows(const CountPath& path, std::uint64_t seed, bool haveReference, Tally& tally) {
    Random random(seed);
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    const std::int32_t tolerances[] = {0, 16, -5, 100000, -100000, INT_MIN, INT_MAX, 1000, -1000, 2100, -2100};
    const std::vector<std::int32_t> widths = RowWidths();
    std::vector<YCbCrPixel> row;
    for (const std::int32_t tolerance : tolerances) {
        for (int bits = 0; bits < 32; ++bits) {
            const ClipSettings s = clip_cases::Switches(tolerance, bits);
            for (const std::int32_t width : widths) {
                row.resize(static_cast<std::size_t>(width));
                maker.StartRow();
                for (YCbCrPixel& p : row) {
                    p = maker.Make(s);
                    // Without the reference, no channel may be on a bound (each side counts alone).
                    while (!haveReference && ChannelOnBound(p, s)) {
                        p = {random.AnyInt16(), random.AnyInt16(), random.AnyInt16()};
                    }
                }
                CheckCountRow(path, row, s, haveReference, tally);
            }
        }
    }
    if (!haveReference) return;
    for (const std::int32_t tolerance : {0, 16, -3}) {
        const ClipSettings s = clip_cases::Switches(tolerance, 31);
        for (std::int32_t at = 0; at < 37; ++at) {
            row.assign(37, YCbCrPixel{0, 0, 0});
            row[static_cast<std::size_t>(at)] = at % 2 ? YCbCrPixel{701, 0, -500} : YCbCrPixel{-2, 1, 1};
            CheckCountRow(path, row, s, true, tally);
        }
    }
}

constexpr std::uint64_t FixedSeeds[] = {1, 0x7A3B00C5D1E2F4ull};

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = static_cast<std::uint64_t>(std::time(nullptr)) * 2654435761u;
    const char* expectBest = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (std::strcmp(argv[i], "--expect-best") == 0 && i + 1 < argc) {
            expectBest = argv[++i];
        } else {
            std::printf("usage: %s [--seed N] [--expect-best NAME]\n", argv[0]);
            return 2;
        }
    }
    std::printf("seed %llu (replay with --seed %llu), after the fixed seeds", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    for (const std::uint64_t s : FixedSeeds) std::printf(" %llu", static_cast<unsigned long long>(s));
    std::printf("\n");
    std::fflush(stdout);  // a run that stalls after this line has started: a failure, not a skip

    const ClipPathList list = AllClipPaths();
    const ClipPath* reference = nullptr;
    for (int i = 0; i < list.count; ++i) {
        if (std::strcmp(list.paths[i].name, "reference") == 0 && list.paths[i].available()) reference = &list.paths[i];
    }
    if (!reference) {
        std::printf("NOTE: this CPU cannot run the reference row; rows are compared with the exact integer decision "
                    "on pixels off the bounds, and the case table decides the pixels on them\n");
    }

    Tally tally;
    for (int i = 0; i < list.count; ++i) {
        const ClipPath& path = list.paths[i];
        if (!path.available()) {
            std::printf("SKIPPED %s: this CPU or operating system cannot run it\n", path.name);
            continue;
        }
        const long failedBefore = tally.failed, passedBefore = tally.passed;
        if (FindClipPath(path.name) != &path) {
            tally.Fail();
            std::printf("FAIL FindClipPath(\"%s\") does not give that path\n", path.name);
        }
        CheckCaseTable(path, tally);
        if (&path != reference) {
            // Fixed seeds every run, so that a fault they find never hides; then the fresh one.
            for (const std::uint64_t s : FixedSeeds) CheckRows(path, s, reference != nullptr, tally);
            CheckRows(path, seed, reference != nullptr, tally);
            CheckFrames(path, reference, seed, tally);
            // The table is for the vector rows; the x87 row has no first look or integer decision.
            if (reference && std::strcmp(path.name, "x87") != 0) {
                CheckBoundTable(path, tally);
                CheckAmongBlack(path, tally);
            }
        }
        std::printf("%-10s %ld passed, %ld failed\n", path.name, tally.passed - passedBefore,
                    tally.failed - failedBefore);
    }

    const CountPathList counts = AllCountPaths();
    for (int i = 0; i < counts.count; ++i) {
        const CountPath& path = counts.paths[i];
        if (!path.available()) continue;  // said above
        const long failedBefore = tally.failed, passedBefore = tally.passed;
        if (FindCountPath(path.name) != &path) {
            tally.Fail();
            std::printf("FAIL FindCountPath(\"%s\") does not give that path\n", path.name);
        }
        for (const std::uint64_t s : FixedSeeds) CheckCountRows(path, s, reference != nullptr, tally);
        CheckCountRows(path, seed, reference != nullptr, tally);
        std::printf("count %-10s %ld passed, %ld failed\n", path.name, tally.passed - passedBefore,
                    tally.failed - failedBefore);
    }

    if (expectBest) {
        const ClipRow best = BestClipRow();
        const char* bestName = "(not in the list)";
        for (int i = 0; i < list.count; ++i) {
            if (list.paths[i].row == best) bestName = list.paths[i].name;
        }
        if (std::strcmp(bestName, expectBest) == 0) {
            ++tally.passed;
            std::printf("best path on this CPU: %s, as expected\n", bestName);
        } else {
            ++tally.failed;
            std::printf("FAIL best path on this CPU is %s, expected %s\n", bestName, expectBest);
        }
        const CountRow bestCount = BestCountRow();
        const char* bestCountName = "(not in the list)";
        for (int i = 0; i < counts.count; ++i) {
            if (counts.paths[i].row == bestCount) bestCountName = counts.paths[i].name;
        }
        if (std::strcmp(bestCountName, expectBest) == 0) {
            ++tally.passed;
        } else {
            ++tally.failed;
            std::printf("FAIL best count path on this CPU is %s, expected %s\n", bestCountName, expectBest);
        }
    }

    std::printf("%ld passed, %ld failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
