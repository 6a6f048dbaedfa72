// TAMBRIL — colour-range diagnostic filter.
// Differential test of every row path this build contains against the reference row.
//
//   clip_paths_test [--seed N] [--expect-best NAME]
//
// Plain C++ without a test framework, so that the same source runs natively and, cross-built,
// under Wine with whatever CPU the emulator shows. Built at baseline flags: in the 32-bit
// build this program itself must run on a CPU without SSE2, and it computes no doubles.
//
// For every path whose CPU check passes, rows of widths 0..67 and 1920 are filled from one
// seeded generator with random pixels, pixels near a bound, pixels exactly on a bound of
// each channel and the pixels of the case table, for all 32 switch settings and a list of
// tolerances. Reference and path run on copies of the same buffer, which carries guard
// pixels before and after the row; the whole buffers must be equal. Frames with padding and
// a negative pitch go through ClipFrame the same way. Where the CPU cannot run the reference
// (no SSE2 in the 32-bit build), the rows are compared with the exact integer decision
// instead, on pixels that are not on a bound, and the case table checks the rest.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "clip/clip_paths.h"
#include "clip/clip_test.h"
#include "tests/clip_cases.h"

namespace {

// splitmix64: small, fast, and the same sequence on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    std::int32_t Range(std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(Next() % (static_cast<std::uint64_t>(hi - lo) + 1)));
    }
    std::int16_t AnyInt16() { return static_cast<std::int16_t>(Next() & 0xFFFF); }

private:
    std::uint64_t state_;
};

constexpr YCbCrPixel Sentinel{0x5A5A, -0x5A5B, 0x7E7E};
constexpr int GuardPixels = 8;

bool SamePixel(YCbCrPixel a, YCbCrPixel b) { return a.Y == b.Y && a.Cb == b.Cb && a.Cr == b.Cr; }

// The channels scaled by 1000, exactly: index 0 R, 1 G, 2 B.
void ScaledChannels(YCbCrPixel p, std::int64_t v[3]) {
    v[0] = 1000LL * p.Y + 1402LL * p.Cr;
    v[1] = 1000LL * p.Y - 344LL * p.Cb - 714LL * p.Cr;
    v[2] = 1000LL * p.Y + 1772LL * p.Cb;
}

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

std::int16_t ClampInt16(std::int64_t v) {
    return static_cast<std::int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

// (Cb, Cr) pairs for which 344 Cb + 714 Cr is a multiple of 1000, so that G is an integer
// and Y can put it exactly on a bound.
struct GreenTie {
    std::int16_t cb, cr;
};
std::vector<GreenTie> FindGreenTies(Random& random) {
    std::vector<GreenTie> ties;
    while (ties.size() < 64) {
        const std::int32_t cr = random.Range(-16000, 16000) * 2;
        for (std::int32_t cb = random.Range(-30000, 29000), end = cb + 1000; cb < end; ++cb) {
            if ((344LL * cb + 714LL * cr) % 1000 == 0) {
                ties.push_back({static_cast<std::int16_t>(cb), static_cast<std::int16_t>(cr)});
                break;
            }
        }
    }
    return ties;
}

class PixelMaker {
public:
    PixelMaker(Random& random, const std::vector<GreenTie>& greenTies) : random_(random), greenTies_(greenTies) {}

    // A new row: which kinds of pixel it gets. Rows of one kind let whole vectors be
    // plainly in, plainly out or near a bound; mixed rows let them be everything at once.
    void StartRow() { profile_ = random_.Range(0, 6); }

    // One pixel for these settings, of a kind the row's profile picks.
    YCbCrPixel Make(const ClipSettings& s) {
        switch (profile_) {
            case 1: return {random_.AnyInt16(), random_.AnyInt16(), random_.AnyInt16()};
            case 2: return OnBound(s, random_.Range(-6, 6));
            case 4: return NearOneBound(s);
            case 5: return ExtremeLuma(s);
            case 3: {  // in range with now and then one that is not
                if (random_.Range(0, 15) == 0) return OnBound(s, random_.Range(-40, 40));
                return {ClampInt16(random_.Range(500, 3500)), ClampInt16(random_.Range(-300, 300)),
                        ClampInt16(random_.Range(-300, 300))};
            }
            default: break;
        }
        switch (random_.Range(0, 3)) {
            case 0: return {random_.AnyInt16(), random_.AnyInt16(), random_.AnyInt16()};
            case 1: return OnBound(s, random_.Range(-3, 3));
            case 2: return OnBound(s, 0);
            default: {
                const auto& cases = clip_cases::Cases;
                return cases[random_.Range(0, static_cast<std::int32_t>(sizeof cases / sizeof cases[0]) - 1)].pixel;
            }
        }
    }

private:
    // Y within 1800 of an int16 limit, where 16-bit sums starting from Y overflow, with Cr
    // or Cb (or both) pulling R or B back to near the range, so that one channel looks in
    // range while the pixel is outside.
    YCbCrPixel ExtremeLuma(const ClipSettings& s) {
        const bool high = random_.Range(0, 1) != 0;
        const std::int32_t y = high ? random_.Range(32767 - 1800, 32767) : random_.Range(-32768, -32768 + 1800);
        const auto toward = [&](double weight) {
            const std::int64_t target = random_.Range(-s.Tolerance - 20, s.Tolerance + 4096 + 20);
            return ClampInt16(static_cast<std::int64_t>((static_cast<double>(target) - y) / weight));
        };
        std::int16_t cb = random_.AnyInt16(), cr = random_.AnyInt16();
        switch (random_.Range(0, 2)) {
            case 0: cr = toward(1.402); break;
            case 1: cb = toward(1.772); break;
            default: cr = toward(1.402), cb = toward(1.772); break;
        }
        return {static_cast<std::int16_t>(y), cb, cr};
    }

    // A pixel with one tested channel within 8 of a bound (on either side, ties included)
    // and every other tested channel well inside: the one channel decides, as happens at
    // the edge of a clipped area. Where no such pixel is found quickly, any pixel will do.
    YCbCrPixel NearOneBound(const ClipSettings& s) {
        const std::int64_t lower = -1000LL * s.Tolerance, upper = 1000LL * s.Tolerance + 4096000LL;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::int64_t cb = random_.Range(-2500, 2500), cr = random_.Range(-2500, 2500);
            const std::int64_t rest[3] = {1402 * cr, -344 * cb - 714 * cr, 1772 * cb};
            const int channel = random_.Range(0, 2);
            const std::int64_t bound = random_.Range(0, 1) ? lower : upper;
            const std::int64_t y = (bound - rest[channel]) / 1000 + random_.Range(-8, 8);
            if (y < INT16_MIN || y > INT16_MAX) continue;
            const YCbCrPixel p{static_cast<std::int16_t>(y), static_cast<std::int16_t>(cb), static_cast<std::int16_t>(cr)};
            std::int64_t v[3];
            ScaledChannels(p, v);
            bool othersInside = true;
            for (int c = 0; c < 3; ++c) {
                if (c != channel && (v[c] < lower + 20000 || v[c] > upper - 20000)) othersInside = false;
            }
            if (othersInside) return p;
        }
        return {random_.AnyInt16(), random_.AnyInt16(), random_.AnyInt16()};
    }

    // A pixel whose channel lies on one of the bounds, moved by offset in Y (0: a tie where
    // the bound is in reach of int16 pixels).
    YCbCrPixel OnBound(const ClipSettings& s, std::int32_t offset) {
        const std::int64_t bound = random_.Range(0, 1) ? -static_cast<std::int64_t>(s.Tolerance)
                                                        : static_cast<std::int64_t>(s.Tolerance) + 4096;
        std::int64_t cb = 0, cr = 0, rest1000 = 0;  // rest1000: 1000 * (channel - Y), exact
        switch (random_.Range(0, 2)) {
            case 0:  // R: 1.402 Cr is an integer for Cr a multiple of 500
                cr = 500 * random_.Range(-65, 65);
                cb = random_.AnyInt16();
                rest1000 = 1402 * cr;
                break;
            case 1: {  // G
                const GreenTie t = greenTies_[random_.Range(0, static_cast<std::int32_t>(greenTies_.size()) - 1)];
                cb = t.cb;
                cr = t.cr;
                rest1000 = -344 * cb - 714 * cr;
                break;
            }
            default:  // B: 1.772 Cb is an integer for Cb a multiple of 250
                cb = 250 * random_.Range(-131, 131);
                cr = random_.AnyInt16();
                rest1000 = 1772 * cb;
                break;
        }
        // A small extra step now and then, off the integer grid, for near misses.
        if (random_.Range(0, 3) == 0 && offset != 0) cb += offset;
        return {ClampInt16(bound - rest1000 / 1000 + offset), ClampInt16(cb), ClampInt16(cr)};
    }

    Random& random_;
    const std::vector<GreenTie>& greenTies_;
    int profile_ = 0;
};

void PrintSettings(const ClipSettings& s) {
    std::printf("tolerance %ld, R %d G %d B %d lower %d upper %d", static_cast<long>(s.Tolerance), s.CheckRed,
                s.CheckGreen, s.CheckBlue, s.CheckLower, s.CheckUpper);
}

ClipSettings SwitchSettings(std::int32_t tolerance, int bits) {
    return {tolerance, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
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

// Runs the row on a buffer of guards, row and guards; compares with the expected buffer.
// expected == nullptr: the reference row on the same input gives the expected buffer.
class RowCheck {
public:
    RowCheck(Tally& tally, bool haveReference) : tally_(tally), haveReference_(haveReference) {}

    void Run(const ClipPath& path, const std::vector<YCbCrPixel>& input, std::int32_t lead, std::int32_t width,
             const ClipSettings& s) {
        got_ = input;
        expected_ = input;
        path.row(got_.data() + lead, width, s);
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
    std::vector<YCbCrPixel> got_, expected_;
};

// Rows of every width, settings and pixel kind.
void CheckRows(const ClipPath& path, std::uint64_t seed, bool haveReference, Tally& tally) {
    Random random(seed);  // the same pixels for every path
    const std::vector<GreenTie> greenTies = FindGreenTies(random);
    PixelMaker maker(random, greenTies);
    RowCheck check(tally, haveReference);
    const std::int32_t tolerances[] = {0,      16,     32,      -5,    100000, -100000, INT_MIN,
                                       INT_MAX, 90833, 100001, -100001, 1000,  -1000,   1001};
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 0; w <= 67; ++w) widths.push_back(w);
    widths.push_back(1920);
    std::vector<YCbCrPixel> buffer;
    for (const std::int32_t tolerance : tolerances) {
        for (int bits = 0; bits < 32; ++bits) {
            const ClipSettings s = SwitchSettings(tolerance, bits);
            for (const std::int32_t width : widths) {
                const std::int32_t lead = 1 + width % 4;  // varies the row's alignment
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
                check.Run(path, buffer, lead, width, s);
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
            const ClipSettings s = SwitchSettings(16, bits | 24);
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
    std::printf("seed %llu (replay with --seed %llu)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));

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
        CheckCaseTable(path, tally);
        if (&path != reference) {
            CheckRows(path, seed, reference != nullptr, tally);
            CheckFrames(path, reference, seed, tally);
        }
        std::printf("%-10s %ld passed, %ld failed\n", path.name, tally.passed - passedBefore,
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
    }

    std::printf("%ld passed, %ld failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
