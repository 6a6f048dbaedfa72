// TAMBRIL — colour-range diagnostic filter.
// Pixels that test the clip decision hardest, for the differential test and the stand-in
// host: random over the whole 16-bit range, near a bound, exactly on one (where only the
// double rounding decides), at the edge of clipped areas, and next to the int16 limits.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "host/host_records.h"
#include "tests/clip_cases.h"

namespace {

// Tolerances beyond this put every pixel on one side; pixel making stays in int32.
inline std::int32_t ClampedTolerance(const ClipSettings& s) {
    return s.Tolerance < -100000 ? -100000 : s.Tolerance > 100000 ? 100000 : s.Tolerance;
}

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

// The channels scaled by 1000, exactly: index 0 R, 1 G, 2 B.
void ScaledChannels(YCbCrPixel p, std::int64_t v[3]) {
    v[0] = 1000LL * p.Y + 1402LL * p.Cr;
    v[1] = 1000LL * p.Y - 344LL * p.Cb - 714LL * p.Cr;
    v[2] = 1000LL * p.Y + 1772LL * p.Cb;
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

// Random rows: tolerances where the first look applies, beyond it, and the int32 extremes;
// every width from none to two widest vectors and a few pixels more, and a full-HD row.
constexpr std::int32_t RowTolerances[] = {0,       16,    32,     -5,      100000, -100000, INT_MIN,
                                          INT_MAX, 90833, 100001, -100001, 1000,   -1000,   1001};
inline std::vector<std::int32_t> RowWidths() {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 0; w <= 67; ++w) widths.push_back(w);
    widths.push_back(1920);
    return widths;
}

// The bound table: rows of 37 pixels (one block of 32, two of 16, a tail of 5) with one pixel
// near a bound, at every position of the widest block and in the tail, among pixels plainly
// inside (or plainly outside) every bound; at tolerances where the first look applies (up to
// its limits) and just beyond them.
constexpr std::int32_t BoundRowWidth = 37;
constexpr std::int32_t BoundRowPositions[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 35};
constexpr YCbCrPixel BoundRowFills[] = {{2048, 0, 0}, {6500, 0, 0}};
constexpr std::int32_t BoundTableTolerances[] = {0, 16, -1000, 1000, -1001, 1001};

// The pixels near one bound (scaled by 1000) of one channel (0 R, 1 G, 2 B): chroma that
// makes exact ties (R: Cr a multiple of 500, B: Cb a multiple of 250) and fractions of every
// size in between, up to where the other channels stay inside; for each, Y from 3 below the
// largest Y whose channel is at most the bound to 4 above it. Each pixel is a tie or a near
// miss for the exact decision and a "close" call for the first look.
template <typename Visit>
void ForEachNearBoundPixel(int channel, std::int64_t bound, Visit visit) {
    const std::int32_t chroma[] = {0,    250,  -250, 500,  -500, 1000, -1000, 1500, 17,   -23,  131,  -262,
                                   393,  -524, 655,  -786, 917,  -1048, 1179, -1310, 1158, -634, 1441, -1572};
    for (const std::int32_t v : chroma) {
        // R: Cr = v; B: Cb = v; G: Cb = v and Cr = -v / 2.
        const std::int64_t cb = channel == 0 ? 0 : v, cr = channel == 0 ? v : channel == 1 ? -v / 2 : 0;
        const std::int64_t rest = channel == 0 ? 1402 * cr : channel == 1 ? -344 * cb - 714 * cr : 1772 * cb;
        const std::int64_t below = bound - rest;
        const std::int64_t y0 = below >= 0 ? below / 1000 : -((-below + 999) / 1000);
        for (std::int64_t y = y0 - 3; y <= y0 + 4; ++y) visit(YCbCrPixel{ClampInt16(y), ClampInt16(cb), ClampInt16(cr)});
    }
}

// Set one at a time among black pixels (zeros, which every path may leave untouched):
// plainly inside, plainly outside, grey on a bound, and near a bound in each channel. Black
// itself is close to the lower bound at tolerance 0, plainly inside at 16 and outside at -5
// and -1000.
constexpr YCbCrPixel AmongBlackPixels[] = {{2048, 0, 0},       {6500, 0, 0}, {4096, 0, 0}, {1, 0, 0},
                                           {2473, -634, 1158}, {-1, 0, 1},   {4096, 1, 0}, {0, 0, -1}};
constexpr std::int32_t AmongBlackTolerances[] = {0, 16, -5, -1000};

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
            const std::int32_t t = ClampedTolerance(s);
            const std::int64_t target = random_.Range(-t - 20, t + 4096 + 20);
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

}  // namespace
