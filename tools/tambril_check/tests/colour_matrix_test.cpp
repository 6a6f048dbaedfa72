// The standards' count rows against exact rational arithmetic built from the standards'
// decimal constants (not from the rows' integer forms), on pixels exactly on every bound, one
// step and one smallest fraction either side, at the ends of the 16-bit range, and at random;
// with every switch setting and tolerances up to the 32-bit ends. Then the choice of matrix
// and range, and the pass with a stream that carries tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tools/tambril_check/cli/plan.h"
#include "tools/tambril_check/run/check_run.h"
#include "tools/tambril_check/check/colour_choice.h"
#include "tools/tambril_check/check/colour_matrix.h"
#include "tools/tambril_check/check/frame_check.h"

namespace {

// ---- Exact rationals, in 128-bit integers ----

__extension__ typedef __int128 Wide;  // a GCC and Clang type

// Euclid's algorithm on the absolute values, so the result is never negative. Gcd(0, d) is |d|,
// which lets Make turn a zero over anything into 0/1.
Wide Gcd(Wide a, Wide b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// num / den in lowest terms, den > 0.
struct Fraction {
    Wide num = 0, den = 1;
};

// Moves the sign to the numerator and reduces. The other code relies on both: the comparisons need
// a positive denominator, and a test for a whole number is just den == 1. Reducing after each step
// also keeps the products within 128 bits for the values used here. den must not be zero.
Fraction Make(Wide num, Wide den) {
    if (den < 0) num = -num, den = -den;
    const Wide g = Gcd(num, den);
    return g > 1 ? Fraction{num / g, den / g} : Fraction{num, den};
}
Fraction operator+(Fraction a, Fraction b) { return Make(a.num * b.den + b.num * a.den, a.den * b.den); }
Fraction operator-(Fraction a, Fraction b) { return Make(a.num * b.den - b.num * a.den, a.den * b.den); }
Fraction operator*(Fraction a, Fraction b) { return Make(a.num * b.num, a.den * b.den); }
// b must not be zero. A negative b makes the new denominator negative, which Make puts right.
Fraction operator/(Fraction a, Fraction b) { return Make(a.num * b.den, a.den * b.num); }
Fraction Whole(std::int64_t v) { return {v, 1}; }

// "0.2126" exactly.
Fraction Decimal(const char* text) {
    // Gathers the digits as one integer and multiplies the denominator by ten for each digit after
    // the point: "0.2126" becomes 2126/10000, then 1063/5000. Only digits and a point are
    // understood, no sign or exponent.
    Wide num = 0, den = 1;
    bool point = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '.') {
            point = true;
            continue;
        }
        num = num * 10 + (*c - '0');
        if (point) den *= 10;
    }
    return Make(num, den);
}

// Multiplying the bound by the denominator avoids a division and keeps the direction of the
// comparison, since den is positive. The bound is widened first so that the product is formed in
// 128 bits.
bool Less(const Fraction& v, std::int64_t bound) { return v.num < Wide{bound} * v.den; }
bool Greater(const Fraction& v, std::int64_t bound) { return v.num > Wide{bound} * v.den; }
bool Equal(const Fraction& v, std::int64_t bound) { return v.num == Wide{bound} * v.den; }

// floor(1000 v + 1/2).
std::int32_t Thousandths(const Fraction& v) {
    // 1000 n/d + 1/2 is (2000 n + d) / 2d. Integer division cuts towards zero, so a negative
    // quotient with a remainder is lowered by one to get the floor. For -0.0015, or -3/2000, it is
    // -4000/4000 = -1, with no correction needed.
    const Wide n = 2000 * v.num + v.den, d = 2 * v.den;
    Wide q = n / d;
    if (n % d != 0 && n < 0) --q;
    return static_cast<std::int32_t>(q);
}

// The constants are kept as text so that they reach Decimal without passing through a binary
// floating-point value, which could not hold them exactly.
struct Standard {
    ColourMatrix matrix;
    const char* kr;
    const char* kb;
};
const Standard Standards[] = {{ColourMatrix::Bt709, "0.2126", "0.0722"}, {ColourMatrix::Bt2020nc, "0.2627", "0.0593"}};

// R, G, B of a pixel as the standard defines them.
struct Exact {
    // What one unit of Cr or Cb contributes to each channel. The two G terms are held as positive
    // numbers and subtracted in Channels.
    Fraction crToR, cbToG, crToG, cbToB;

    // R - Y is 2(1 - Kr) Cr and B - Y is 2(1 - Kb) Cb. G follows by solving Y = Kr R + Kg G + Kb B
    // for it, which is where the division by Kg comes from. For BT.709 crToR is 1.5748, or
    // 3937/2500.
    explicit Exact(const Standard& s) {
        const Fraction kr = Decimal(s.kr), kb = Decimal(s.kb), one = Whole(1), two = Whole(2);
        const Fraction kg = one - kr - kb;
        crToR = two * (one - kr);
        cbToG = two * kb * (one - kb) / kg;
        crToG = two * kr * (one - kr) / kg;
        cbToB = two * (one - kb);
    }
    // Writes R, G, B in that order; index c means the same channel in the counts, the settings and
    // the start values below.
    void Channels(YCbCrPixel p, Fraction out[3]) const {
        const Fraction y = Whole(p.Y), cb = Whole(p.Cb), cr = Whole(p.Cr);
        out[0] = y + crToR * cr;
        out[1] = y - cbToG * cb - crToG * cr;
        out[2] = y + cbToB * cb;
    }
};

// Only narrows; a value has to pass FitsInt16 first to come out unchanged.
std::int16_t Int16(std::int64_t v) { return static_cast<std::int16_t>(v); }
bool FitsInt16(std::int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// The pixels for one standard and tolerance, each with what it is.
struct Case {
    YCbCrPixel pixel;
    std::string why;
};

// Cb, Cr pairs whose terms in G sum to a whole number (so that G lands exactly on a whole
// bound), the first of each standard the smallest; the others are ones where G computed in
// doubles misses the bound by a rounding. Checked to be whole below.
struct Pair {
    std::int16_t cb, cr;
};
// When Cb is -Cr the G terms shrink to 2(Kr - Kb) Cr, because 1 - Kr - Kb is Kg. The first pair
// gives 0.2808 x 1250 = 351 exactly.
const Pair GreenTies709[] = {{-1250, 1250}, {6681, 471}, {-6681, -471}, {-819, 7971}, {-431, -6721}, {-6250, 6250}};
// By the same rule the first pair gives 0.4068 x 2500 = 1017.
const Pair GreenTies2020[] = {{-2500, 2500}, {-6963, -6597}, {-11963, -1597}, {-26426, -694}, {6963, 6597}};
// Pairs whose G terms are a smallest fraction (1/8940000, 1/33900000) off a whole number.
const Pair GreenNear709[] = {{421, -318}, {-421, 318}};
const Pair GreenNear2020[] = {{439, 1272}, {-439, -1272}};
// Pairs whose G terms are an odd number of half thousandths: the rounding of the extremes.
const Pair GreenHalves709[] = {{-892, -2}, {892, 2}};
const Pair GreenHalves2020[] = {{-1997, -1393}, {1997, 1393}};

// Builds the pixels for one matrix and tolerance: channels on and around both bounds, G on half
// thousandths, the 16-bit corners and random ones. The EXPECTs inside check the hand-picked pairs
// themselves, so a mistyped pair fails here and does not quietly become an ordinary pixel.
std::vector<Case> Cases(const Standard& standard, std::int32_t tolerance, std::mt19937& random) {
    const Exact exact(standard);
    const bool is709 = standard.matrix == ColourMatrix::Bt709;
    std::vector<Case> cases;
    // Pixels with a component outside 16 bits are dropped without a word. With tolerances near the
    // 32-bit ends that removes the pixels aimed at the bounds and leaves the corners, the random
    // ones and the half thousandths.
    const auto add = [&](std::int64_t y, std::int64_t cb, std::int64_t cr, const std::string& why) {
        if (FitsInt16(y) && FitsInt16(cb) && FitsInt16(cr)) cases.push_back({{Int16(y), Int16(cb), Int16(cr)}, why});
    };
    // Lowest and highest value still in range: -16 and 4112 for a tolerance of 16. The tolerance
    // is widened before it is negated or added to, because neither -INT32_MIN nor INT32_MAX + 4096
    // fits 32 bits.
    const std::int64_t bounds[2] = {-std::int64_t{tolerance}, std::int64_t{tolerance} + 4096};
    for (const std::int64_t bound : bounds) {
        const std::string at = " at " + std::to_string(bound);
        // R and B are whole when Cr (Cb) is a multiple of their coefficient's denominator.
        const std::int64_t rStep = static_cast<std::int64_t>(exact.crToR.den);
        const std::int64_t bStep = static_cast<std::int64_t>(exact.cbToB.den);
        // Multiples of both signs put the bound within reach from different Y values; 0 tests it
        // with Y alone.
        for (const std::int64_t k : {0, 1, -1, 2, -3}) {
            // For BT.709 and k = 1, Cr is 2500 and adds exactly 3937 to R, so Y = 4112 - 3937 =
            // 175 puts R on the bound 4112. The steps of one either side then fall just inside and
            // just outside it.
            const Fraction rTerm = exact.crToR * Whole(k * rStep), bTerm = exact.cbToB * Whole(k * bStep);
            EXPECT_EQ(rTerm.den, 1);
            EXPECT_EQ(bTerm.den, 1);
            for (const int step : {-1, 0, 1}) {
                // Cb has no part in R, so 37 * k only varies G and B along the way. The B case
                // below does the same with Cr.
                add(bound - static_cast<std::int64_t>(rTerm.num) + step, 37 * k, k * rStep,
                    "R" + at + (step ? " " + std::to_string(step) : ""));
                add(bound - static_cast<std::int64_t>(bTerm.num) + step, k * bStep, -29 * k,
                    "B" + at + (step ? " " + std::to_string(step) : ""));
            }
        }
        // The tables differ in length and so in type; copying the chosen one into a vector gives
        // both branches of the conditional one type.
        for (const Pair& p : is709 ? std::vector<Pair>(std::begin(GreenTies709), std::end(GreenTies709))
                                   : std::vector<Pair>(std::begin(GreenTies2020), std::end(GreenTies2020))) {
            const Fraction terms = exact.cbToG * Whole(p.cb) + exact.crToG * Whole(p.cr);
            EXPECT_EQ(terms.den, 1) << p.cb << "," << p.cr;
            for (const int step : {-1, 0, 1}) {
                // G is Y minus the terms, so here they are added to the bound, where R and B have
                // theirs subtracted. Cb -1250, Cr 1250 has terms of 351, and Y = 4112 + 351 = 4463
                // gives G = 4112.
                add(bound + static_cast<std::int64_t>(terms.num) + step, p.cb, p.cr,
                    "G" + at + (step ? " " + std::to_string(step) : ""));
            }
        }
        for (const Pair& p : is709 ? std::vector<Pair>(std::begin(GreenNear709), std::end(GreenNear709))
                                   : std::vector<Pair>(std::begin(GreenNear2020), std::end(GreenNear2020))) {
            // G = Y - terms lies a smallest fraction above or below the bound.
            const Fraction terms = exact.cbToG * Whole(p.cb) + exact.crToG * Whole(p.cr);
            // The division drops the fraction towards zero. For Cb 439, Cr 1272 the terms are 799
            // + 1/33900000, so step 0 leaves G that fraction below the bound. For Cb -421, Cr 318
            // they are 70 - 1/8940000, which is cut to 69, and step 1 leaves G that fraction above
            // it.
            const Wide whole = terms.num / terms.den;
            for (const int step : {0, 1}) add(bound + static_cast<std::int64_t>(whole) + step, p.cb, p.cr, "G near" + at);
        }
    }
    // Outside the loop over the bounds, since these pixels test the rounding of the extremes,
    // which does not depend on the tolerance.
    for (const Pair& p : is709 ? std::vector<Pair>(std::begin(GreenHalves709), std::end(GreenHalves709))
                               : std::vector<Pair>(std::begin(GreenHalves2020), std::end(GreenHalves2020))) {
        const Fraction thousandfold = (exact.cbToG * Whole(p.cb) + exact.crToG * Whole(p.cr)) * Whole(1000);
        // In lowest terms a denominator of 2 means an odd number of halves, so the value lies
        // exactly between two thousandths.
        EXPECT_EQ(thousandfold.den, 2) << p.cb << "," << p.cr;
        // For Cb -892, Cr -2 G is Y + 168.0295. Y = 0 gives 168029.5 thousandths, rounded up to
        // 168030, and Y = -200 gives -31970.5, rounded up to -31970, so both signs are covered.
        for (const int y : {0, -2000, 2000, -200}) add(y, p.cb, p.cr, "G half a thousandth");
    }
    // All 343 combinations of these seven values, where sums formed in too narrow a type would
    // wrap.
    const std::int64_t ends[] = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX - 1, INT16_MAX};
    for (const std::int64_t y : ends)
        for (const std::int64_t cb : ends)
            for (const std::int64_t cr : ends) add(y, cb, cr, "16-bit ends");
    for (int i = 0; i < 300; ++i) {
        add(static_cast<std::int16_t>(random()), static_cast<std::int16_t>(random()), static_cast<std::int16_t>(random()),
            "random");
        // Y from -300 to 4499 and chroma from -2400 to 2399. Uniform 16-bit values mostly land far
        // outside the range, so these supply pixels for which the decision is less lopsided.
        add(std::int64_t(random() % 4800) - 300, std::int64_t(random() % 4800) - 2400,
            std::int64_t(random() % 4800) - 2400, "random near the range");
    }
    return cases;
}

// kept holds one byte per pixel, 1 if some enabled check found it out of range and 0 otherwise,
// the form in which the rows write their mask.
struct Expected {
    ClipCounts counts;
    std::vector<std::uint8_t> kept;
};

// What a row over `pixels` adds to `start`, from the exact channels.
Expected Predict(const std::vector<Fraction>& channels, std::size_t from, std::size_t count, const ClipSettings& s,
                 const ClipCounts& start) {
    // Begins from a copy of start, so counts add up and extremes only widen. This lets a caller
    // chain rows by passing the counts of one as the start of the next.
    Expected e{start, std::vector<std::uint8_t>(count, 0)};
    const bool on[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
    for (std::size_t i = 0; i < count; ++i) {
        bool out = false;
        for (int c = 0; c < 3; ++c) {
            const Fraction& v = channels[(from + i) * 3 + c];
            // The extremes take in every channel of every pixel, whatever the switches say; only
            // the counts below depend on them.
            e.counts.least[c] = std::min(e.counts.least[c], Thousandths(v));
            e.counts.most[c] = std::max(e.counts.most[c], Thousandths(v));
            // Strictly below or above: a channel exactly on a bound is in range, which is what the
            // pixels on the bounds are there to tell.
            const bool below = on[c] && s.CheckLower && Less(v, -std::int64_t{s.Tolerance});
            const bool above = on[c] && s.CheckUpper && Greater(v, std::int64_t{s.Tolerance} + 4096);
            // Both can be true at once when the tolerance is negative enough. At -3000 the bounds
            // are 3000 and 1096, so a channel of 2000 counts as below and as above.
            e.counts.below[c] += below;
            e.counts.above[c] += above;
            out = out || below || above;
        }
        e.kept[i] = out;
        // Added once per pixel, however many of its channels are out.
        e.counts.kept += out;
    }
    return e;
}

std::string Describe(const ClipSettings& s) {
    return "tolerance " + std::to_string(s.Tolerance) + " r" + std::to_string(s.CheckRed) + " g" +
           std::to_string(s.CheckGreen) + " b" + std::to_string(s.CheckBlue) + " lower" +
           std::to_string(s.CheckLower) + " upper" + std::to_string(s.CheckUpper);
}

// Compares without stopping, so one failing run shows every count that differs and not just the
// first.
void ExpectCounts(const ClipCounts& got, const ClipCounts& want, const std::string& where) {
    EXPECT_EQ(got.kept, want.kept) << where;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(got.below[c], want.below[c]) << where << " channel " << c;
        EXPECT_EQ(got.above[c], want.above[c]) << where << " channel " << c;
        EXPECT_EQ(got.least[c], want.least[c]) << where << " channel " << c;
        EXPECT_EQ(got.most[c], want.most[c]) << where << " channel " << c;
    }
}

// For each matrix and tolerance the exact channels are worked out once, then each available path
// is run with all 32 switch settings over the same pixels: as one row, without a mask, and cut
// into short rows. Last come rows of a single pixel, which expose the rounding that a longer row's
// extremes would hide.
TEST(MatrixCountRows, DecideEveryPixelAsExactRationalsDoOnEveryPath) {
    // A new seed on each run. It is printed and added to each failure message, so a failing table
    // can be built again by putting that number here.
    const std::uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Negative tolerances narrow the range, and below -2048 the two bounds cross. The last three
    // are values for which negating, or adding 4096, overflows 32 bits.
    const std::int32_t tolerances[] = {16, 0, -5, 205, 4096, -4096, -3000, 32, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (const Standard& standard : Standards) {
        const Exact exact(standard);
        const CountPathList paths = MatrixCountPaths(standard.matrix);
        ASSERT_EQ(paths.count, 2);
        for (const std::int32_t tolerance : tolerances) {
            const std::vector<Case> cases = Cases(standard, tolerance, random);
            // Three fractions per pixel, kept because the exact arithmetic is slow and each
            // setting and path needs the same values.
            std::vector<Fraction> channels(cases.size() * 3);
            std::vector<YCbCrPixel> pixels;
            int onBound = 0;
            for (std::size_t i = 0; i < cases.size(); ++i) {
                exact.Channels(cases[i].pixel, &channels[i * 3]);
                pixels.push_back(cases[i].pixel);
                for (int c = 0; c < 3; ++c) {
                    onBound += Equal(channels[i * 3 + c], -std::int64_t{tolerance}) ||
                               Equal(channels[i * 3 + c], std::int64_t{tolerance} + 4096);
                }
            }
            // The table reaches the bounds wherever they lie within the 16-bit range.
            if (tolerance > -20000 && tolerance < 20000) {
                // Guards the test itself: if the pairs or steps stopped hitting the bounds, the
                // comparisons below could still pass while proving little. At tolerances of 20000
                // and beyond too few such pixels may fit 16 bits, so nothing is asked there.
                ASSERT_GT(onBound, 30) << MatrixName(standard.matrix) << " tolerance " << tolerance;
            }
            for (int i = 0; i < paths.count; ++i) {
                const CountPath& path = paths.paths[i];
                // Calling a row whose instructions the CPU lacks would crash, so it is skipped,
                // with a line of output to show that it was not tested.
                if (!path.available()) {
                    std::printf("%s %s: not run on this CPU\n", MatrixName(standard.matrix), path.name);
                    continue;
                }
                // One bit for each of the five switches, in the order of the settings' fields.
                // With bits = 0 nothing may be kept, yet the extremes must still be recorded.
                for (int bits = 0; bits < 32; ++bits) {
                    const ClipSettings s{tolerance, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                         (bits & 8) != 0, (bits & 16) != 0};
                    const std::string where = std::string(MatrixName(standard.matrix)) + " " + path.name + " " +
                                              Describe(s);
                    // Counts a row adds to, not replaces.
                    ClipCounts start;
                    // Start values that differ by channel and by side, so a row that overwrites a
                    // count or adds it to the wrong place is seen. The extremes are in
                    // thousandths: a least of 100 must stay if no channel of the row lies under
                    // 0.1.
                    start.kept = 5;
                    for (int c = 0; c < 3; ++c) {
                        start.below[c] = 10 + c;
                        start.above[c] = 20 + c;
                        start.least[c] = 100;
                        start.most[c] = -100;
                    }
                    // The whole table as one row, then as rows of every width 0..19 in turn,
                    // each in a buffer of its own size (sanitizers see a read past its end).
                    {
                        const Expected want = Predict(channels, 0, pixels.size(), s, start);
                        ClipCounts got = start;
                        // One byte more than the row needs, all set to 7, a value the mask never
                        // takes. The last byte must still be 7 afterwards, which shows that
                        // nothing was written past the end; a 7 left earlier shows a pixel that
                        // was skipped.
                        std::vector<std::uint8_t> kept(pixels.size() + 1, 7);
                        const KeptSpan span = path.row(pixels.data(), static_cast<std::int32_t>(pixels.size()), s, got,
                                                       kept.data());
                        ExpectCounts(got, want.counts, where + " whole row");
                        ASSERT_EQ(kept.back(), 7) << where;
                        kept.pop_back();
                        // Compared one by one, not as whole vectors, so that a failure names the
                        // pixel, its components and the reason it is in the table.
                        for (std::size_t x = 0; x < pixels.size(); ++x) {
                            ASSERT_EQ(kept[x], want.kept[x]) << where << " pixel " << x << ": " << cases[x].why << " "
                                                             << cases[x].pixel.Y << "," << cases[x].pixel.Cb << ","
                                                             << cases[x].pixel.Cr;
                        }
                        // The span gives the first and last kept pixels, both included, or -1 for
                        // each when none is kept.
                        const auto first = std::find(want.kept.begin(), want.kept.end(), 1);
                        const std::int32_t wantFirst =
                            first == want.kept.end() ? -1 : static_cast<std::int32_t>(first - want.kept.begin());
                        const auto last = std::find(want.kept.rbegin(), want.kept.rend(), 1);
                        // rend - last is one more than the index. In a row of 10 whose last kept
                        // pixel is at 6, last is three steps from rbegin, rend - last is 7, and
                        // the result is 6.
                        const std::int32_t wantLast =
                            last == want.kept.rend() ? -1 : static_cast<std::int32_t>(want.kept.rend() - last - 1);
                        EXPECT_EQ(span.first, wantFirst) << where;
                        EXPECT_EQ(span.last, wantLast) << where;
                        // The mask may be null; the counts and extremes have to come out the same.
                        ClipCounts withoutMask = start;
                        path.row(pixels.data(), static_cast<std::int32_t>(pixels.size()), s, withoutMask, nullptr);
                        ExpectCounts(withoutMask, want.counts, where + " without a mask");
                    }
                    ClipCounts got = start, want = start;
                    std::size_t at = 0;
                    // The width starts at 0, an empty row that must change nothing and give a span
                    // of -1, -1. Cycling through 0 to 19 leaves different numbers of pixels over
                    // after the full vectors. The final row is cut to what remains, which ends the
                    // loop.
                    for (std::int32_t width = 0; at < pixels.size(); width = (width + 1) % 20) {
                        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(width), pixels.size() - at);
                        const std::vector<YCbCrPixel> row(pixels.begin() + at, pixels.begin() + at + n);
                        std::vector<std::uint8_t> kept(n, 7);
                        const KeptSpan span = path.row(row.data(), static_cast<std::int32_t>(n), s, got, kept.data());
                        // got runs on from row to row, so the prediction has to as well: want goes
                        // in as the start and comes back as part.counts.
                        const Expected part = Predict(channels, at, n, s, want);
                        want = part.counts;
                        ASSERT_EQ(kept, part.kept) << where << " width " << n << " at " << at;
                        const auto first = std::find(part.kept.begin(), part.kept.end(), 1);
                        const auto last = std::find(part.kept.rbegin(), part.kept.rend(), 1);
                        ASSERT_EQ(span.first, first == part.kept.end() ? -1 : first - part.kept.begin()) << where;
                        ASSERT_EQ(span.last, last == part.kept.rend() ? -1 : part.kept.rend() - last - 1) << where;
                        at += n;
                    }
                    ExpectCounts(got, want, where + " rows of widths 0..19");
                }
                // Each pixel alone: its channels are the row's extremes, rounded as the
                // exact value to the nearest thousandth, a half up.
                for (std::size_t x = 0; x < pixels.size(); ++x) {
                    // Fresh counts for each pixel, so least and most must both become that pixel's
                    // own value. The settings can be fixed because the extremes do not depend on
                    // them.
                    ClipCounts got;
                    path.row(&pixels[x], 1, ClipSettings{16, true, true, true, true, true}, got, nullptr);
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(got.least[c], Thousandths(channels[x * 3 + c])) << path.name << " " << cases[x].why;
                        ASSERT_EQ(got.most[c], Thousandths(channels[x * 3 + c])) << path.name << " " << cases[x].why;
                    }
                }
            }
        }
    }
}

// Rows longer than the 2^18 pixels over which the AVX2 row holds its counts in 16-bit lanes,
// every pixel kept on one side or the other, against the scalar row (checked above).
TEST(MatrixCountRows, CountLongRowsWhollyOutOfRangeAsTheScalarRowDoes) {
    // Twice 2^18 pixels, then three groups of eight and five single pixels: 524317 in all. That
    // takes the row through the limit twice and still leaves a short vector part and a remainder
    // to count.
    const std::int32_t width = (8 << 15) * 2 + 8 * 3 + 5;
    std::vector<YCbCrPixel> row(static_cast<std::size_t>(width));
    // With Cb and Cr at 0 all three channels equal Y. Odd pixels are thus above 4112 and even ones
    // below -16 in each channel, so both sets of counts grow as fast as they can.
    for (std::int32_t x = 0; x < width; ++x) row[x] = YCbCrPixel{static_cast<std::int16_t>(x % 2 ? 9000 : -5000), 0, 0};
    const ClipSettings s{16, true, true, true, true, true};
    for (const Standard& standard : Standards) {
        const CountPathList paths = MatrixCountPaths(standard.matrix);
        ClipCounts want;
        std::vector<std::uint8_t> wantKept(row.size());
        // The first path in the list serves as the reference; the others are held against it.
        paths.paths[0].row(row.data(), width, s, want, wantKept.data());
        ASSERT_EQ(want.kept, static_cast<std::uint64_t>(width));
        for (int i = 1; i < paths.count; ++i) {
            if (!paths.paths[i].available()) continue;
            ClipCounts got;
            std::vector<std::uint8_t> kept(row.size());
            const KeptSpan span = paths.paths[i].row(row.data(), width, s, got, kept.data());
            ExpectCounts(got, want, std::string(MatrixName(standard.matrix)) + " " + paths.paths[i].name);
            EXPECT_EQ(kept, wantKept);
            // As every pixel is kept, the span has to run over the whole row.
            EXPECT_EQ(span.first, 0);
            EXPECT_EQ(span.last, width - 1);
        }
    }
}

TEST(MatrixCountRows, RoundTheExtremesToTheNearestThousandthAHalfUp) {
    const struct {
        // A channel value is form / scale, both integers. 35760/71520000 is 0.0005, so the last
        // cases sit on a half next to 4096 and -16, and one unit further down tips -16000 to
        // -16001.
        std::int64_t form, scale;
        std::int32_t thousandths;
    } cases[] = {
        {5, 10000, 1},            // 0.0005
        {-5, 10000, 0},           // -0.0005
        {-15, 10000, -1},         // -0.0015
        {15, 10000, 2},           // 0.0015
        {-14, 10000, -1},         // -0.0014
        {-16, 10000, -2},         // -0.0016
        {40960000, 10000, 4096000},
        {71520000 * 4096ll + 35760, 71520000, 4096001},   // 4096.0005
        {-71520000 * 16ll - 35760, 71520000, -16000},     // -16.0005
        {-71520000 * 16ll - 35761, 71520000, -16001},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundedThousandths(c.form, c.scale), c.thousandths) << c.form << "/" << c.scale;
}

// ---- Choosing the matrix and the range ----

TEST(ChooseColour, TakesTheOptionsAndTheStreamsTagsAsDocumented) {
    struct Case {
        MatrixOption matrix;
        RangeOption range;
        const char* matrixTag;
        RangeTag rangeTag;
        ColourMatrix wantMatrix;
        ChoiceSource wantMatrixSource;
        bool wantFull;
        ChoiceSource wantRangeSource;
        const char* mismatch;
    };
    using M = MatrixOption;
    using R = RangeOption;
    using C = ColourMatrix;
    using S = ChoiceSource;
    // The matrix tag counts only with the stream option; a tag that says nothing falls back to the
    // filter's matrix with Default as its source, while bt470bg and smpte170m choose that matrix
    // as a StreamTag. For the range the option beats the tag and the tag beats the default,
    // limited. The mismatch text appears only when an option contradicts a known tag.
    const Case cases[] = {
        {M::Default, R::Stream, "", RangeTag::Unknown, C::Filter, S::Default, false, S::Default, ""},
        {M::Default, R::Stream, "bt709", RangeTag::Full, C::Filter, S::Default, true, S::StreamTag, ""},
        {M::Filter, R::Stream, "bt709", RangeTag::Limited, C::Filter, S::Option, false, S::StreamTag, ""},
        {M::Bt709, R::Stream, "", RangeTag::Unknown, C::Bt709, S::Option, false, S::Default, ""},
        {M::Bt2020nc, R::Stream, "bt709", RangeTag::Unknown, C::Bt2020nc, S::Option, false, S::Default, ""},
        {M::Stream, R::Stream, "bt709", RangeTag::Unknown, C::Bt709, S::StreamTag, false, S::Default, ""},
        {M::Stream, R::Stream, "bt2020nc", RangeTag::Unknown, C::Bt2020nc, S::StreamTag, false, S::Default, ""},
        {M::Stream, R::Stream, "bt470bg", RangeTag::Unknown, C::Filter, S::StreamTag, false, S::Default, ""},
        {M::Stream, R::Stream, "smpte170m", RangeTag::Unknown, C::Filter, S::StreamTag, false, S::Default, ""},
        {M::Stream, R::Stream, "unknown", RangeTag::Unknown, C::Filter, S::Default, false, S::Default, ""},
        {M::Stream, R::Stream, "unspecified", RangeTag::Unknown, C::Filter, S::Default, false, S::Default, ""},
        {M::Stream, R::Stream, "", RangeTag::Unknown, C::Filter, S::Default, false, S::Default, ""},
        {M::Default, R::Full, "", RangeTag::Unknown, C::Filter, S::Default, true, S::Option, ""},
        {M::Default, R::Limited, "", RangeTag::Limited, C::Filter, S::Default, false, S::Option, ""},
        {M::Default, R::Full, "", RangeTag::Limited, C::Filter, S::Default, true, S::Option,
         "--range full: the stream is tagged limited; checking as full"},
        {M::Default, R::Limited, "", RangeTag::Full, C::Filter, S::Default, false, S::Option,
         "--range limited: the stream is tagged full; checking as limited"},
    };
    for (const Case& c : cases) {
        SourceInfo info;
        info.matrixTag = c.matrixTag;
        info.rangeTag = c.rangeTag;
        SCOPED_TRACE(std::string("tag ") + c.matrixTag + " matrix option " + std::to_string(int(c.matrix)) +
                     " range option " + std::to_string(int(c.range)) + " range tag " + std::to_string(int(c.rangeTag)));
        const ColourChoice got = ChooseColour(c.matrix, c.range, info);
        EXPECT_EQ(got.matrix, c.wantMatrix);
        EXPECT_EQ(got.matrixSource, c.wantMatrixSource);
        EXPECT_EQ(got.fullRange, c.wantFull);
        EXPECT_EQ(got.rangeSource, c.wantRangeSource);
        EXPECT_EQ(got.rangeMismatch, c.mismatch);
    }
    // Tags that name a matrix the check does not have must be refused, not replaced by a default,
    // and the message must tell the user which tag it was and what to give instead.
    for (const char* tag : {"bt2020c", "smpte240m", "fcc", "ycgco", "gbr", "ictcp", "reserved"}) {
        SourceInfo info;
        info.matrixTag = tag;
        try {
            ChooseColour(MatrixOption::Stream, RangeOption::Stream, info);
            // Reached only if nothing was thrown. It records the failure and goes on, so the
            // remaining tags are still tried.
            ADD_FAILURE() << tag << " taken";
        } catch (const UsageError& e) {
            const std::string message = e.what();
            // The comma after the tag makes sure that the message holds the tag whole and not just
            // the beginning of a longer one.
            EXPECT_NE(message.find(std::string("colour matrix is ") + tag + ","), std::string::npos) << message;
            EXPECT_NE(message.find("give --matrix filter, bt709 or bt2020nc"), std::string::npos) << message;
        }
        // Named explicitly, the stream's tag does not matter.
        EXPECT_EQ(ChooseColour(MatrixOption::Bt709, RangeOption::Stream, info).matrix, ColourMatrix::Bt709);
    }
}

// ---- The pass with a stream that carries tags ----

class MemorySink : public ByteSink {
public:
    std::string bytes;
    // Appends by size, not up to a terminator, because the video output holds zero bytes.
    void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    using ByteSink::Write;
};

// A Y4M stream whose tags say what the test wants, as a decoded file's would.
class TaggedSource : public FrameSource {
public:
    // Takes a copy of the reader's own info and replaces only the two tags. The format and the
    // frames still come from the stream, so a test can make the tags disagree with its header.
    TaggedSource(const std::string& stream, const std::string& matrixTag, RangeTag rangeTag)
        : bytes_(stream), memory_(bytes_.data(), bytes_.size()), y4m_(memory_), info_(y4m_.Info()) {
        info_.matrixTag = matrixTag;
        info_.rangeTag = rangeTag;
    }
    const Y4mFormat& Format() const override { return y4m_.Format(); }
    const SourceInfo& Info() const override { return info_; }
    bool ReadFrame(Y4mFrame& frame) override { return y4m_.ReadFrame(frame); }
    std::int64_t FramesRead() const override { return y4m_.FramesRead(); }
    std::uint64_t Position() const override { return y4m_.Position(); }
    std::uint64_t Size() const override { return y4m_.Size(); }

private:
    // The order of these members matters: memory_ is built on the bytes of bytes_, y4m_ on
    // memory_, and info_ from y4m_. C++ initialises members in the order they are declared,
    // whatever the constructor's list says.
    std::string bytes_;
    MemorySource memory_;
    Y4mFrameSource y4m_;
    SourceInfo info_;
};

// Two frames of 4:4:4 16-bit samples at random, strong colours included.
std::string RandomStream(const std::string& header, std::uint32_t seed) {
    // The samples depend on the seed alone, so two streams with the same seed and different
    // headers carry the same pixels.
    std::mt19937 random(seed);
    std::string stream = header + "\n";
    for (int f = 0; f < 2; ++f) {
        stream += "FRAME\n";
        // 37 x 5 pixels in three full-size planes, each sample written low byte first. The size is
        // fixed here, so the header passed in has to say W37 H5 and C444p16.
        for (int i = 0; i < 37 * 5 * 3; ++i) {
            const std::uint16_t v = static_cast<std::uint16_t>(random());
            stream += static_cast<char>(v & 0xFF);
            stream += static_cast<char>(v >> 8);
        }
    }
    return stream;
}

struct PassOutput {
    std::string report, video;
    CheckResult result;
};

// Runs a whole check in memory. The arguments go through the real option parser with "-" in front
// as the input, but the frames come from the TaggedSource passed to RunCheck.
PassOutput RunOn(const std::string& stream, const std::string& matrixTag, RangeTag rangeTag, std::vector<std::string> args) {
    args.insert(args.begin(), "-");
    const CheckOptions options = ParseCheckOptions(args);
    TaggedSource source(stream, matrixTag, rangeTag);
    PassOutput run;
    MemorySink report, video;
    CheckOutputs outputs;
    outputs.report = &report;
    outputs.video = &video;
    run.result = RunCheck(RunRequestOf(options), source, outputs);
    run.report = report.bytes;
    run.video = video.bytes;
    return run;
}

TEST(RunCheckColour, AStreamTaggedBt709ChecksAsBt709WithMatrixStream) {
    const std::string stream = RandomStream("YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=FULL", 3);
    const PassOutput tagged = RunOn(stream, "bt709", RangeTag::Full, {"--matrix", "stream"});
    const PassOutput named = RunOn(stream, "", RangeTag::Full, {"--matrix", "bt709"});
    const PassOutput filter = RunOn(stream, "bt709", RangeTag::Full, {});
    // A matrix taken from the tag must give exactly the output of the same matrix named by option.
    // The comparison with the filter's matrix below shows that the choice makes a difference on
    // these pixels at all.
    EXPECT_EQ(tagged.report, named.report);
    EXPECT_EQ(tagged.video, named.video);
    EXPECT_NE(tagged.report, filter.report);
    EXPECT_EQ(tagged.result.colour.matrix, ColourMatrix::Bt709);
    EXPECT_EQ(tagged.result.colour.matrixSource, ChoiceSource::StreamTag);
    EXPECT_EQ(filter.result.colour.matrix, ColourMatrix::Filter);
    EXPECT_EQ(filter.result.colour.matrixSource, ChoiceSource::Default);
    // The JSON Lines summary names the matrix and where it came from.
    const PassOutput jsonl = RunOn(stream, "bt2020nc", RangeTag::Full, {"--matrix", "stream", "--format", "jsonl"});
    // Searched for as one piece, so the order of the fields is checked along with their values,
    // and so is the null that stands for no mismatch.
    EXPECT_NE(jsonl.report.find("\"matrix\":\"bt2020nc\",\"matrix_description\":\"bt2020nc (BT.2020 non-constant "
                                "luminance: Kr 0.2627, Kb 0.0593, exact)\",\"matrix_source\":\"stream tag\","
                                "\"range\":\"full\",\"range_source\":\"stream tag\",\"range_mismatch\":null"),
              std::string::npos)
        << jsonl.report;
}

TEST(RunCheckColour, RefusesAStreamMatrixItDoesNotTestWithBeforeWritingAnything) {
    const std::string stream = RandomStream("YUV4MPEG2 W37 H5 C444p16", 4);
    const CheckOptions options = ParseCheckOptions({"-", "--matrix", "stream"});
    TaggedSource source(stream, "smpte240m", RangeTag::Unknown);
    MemorySink report, video;
    CheckOutputs outputs;
    outputs.report = &report;
    outputs.video = &video;
    // The matrix has to be settled before any frame is read or any header written; otherwise a
    // refused run would leave part of a report or video behind.
    EXPECT_THROW(RunCheck(RunRequestOf(options), source, outputs), UsageError);
    EXPECT_EQ(report.bytes, "");
    EXPECT_EQ(video.bytes, "");
    EXPECT_EQ(source.FramesRead(), 0);
}

TEST(RunCheckColour, RangeOptionMapsTheSamplesAndTheClipViewSaysWhichRange) {
    // The same samples tagged limited and checked as full equal the stream tagged full.
    const std::string limited = RandomStream("YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=LIMITED", 5);
    // The same seed as the limited stream, so only the range named in the header differs.
    const std::string full = RandomStream("YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=FULL", 5);
    const PassOutput overridden = RunOn(limited, "", RangeTag::Limited, {"--range", "full"});
    const PassOutput tagged = RunOn(full, "", RangeTag::Full, {});
    const PassOutput asTagged = RunOn(limited, "", RangeTag::Limited, {});
    EXPECT_EQ(overridden.report, tagged.report);
    EXPECT_EQ(overridden.video, tagged.video);
    EXPECT_NE(overridden.report, asTagged.report);
    EXPECT_EQ(overridden.result.colour.rangeMismatch, "--range full: the stream is tagged limited; checking as full");
    // The header written has to name the range that was used: the LIMITED tag of the input gives
    // way to FULL.
    EXPECT_EQ(overridden.video.substr(0, overridden.video.find('\n')), "YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=FULL");
    // Untagged and checked as limited by default: the clip view says so.
    const PassOutput untagged = RunOn(RandomStream("YUV4MPEG2 W37 H5 F25:1 C444p16 A1:1", 5), "", RangeTag::Unknown, {});
    // With no range tag to replace, one is added at the end and the other fields stay as they
    // were.
    EXPECT_EQ(untagged.video.substr(0, untagged.video.find('\n')),
              "YUV4MPEG2 W37 H5 F25:1 C444p16 A1:1 XCOLORRANGE=LIMITED");
    EXPECT_EQ(untagged.result.colour.rangeSource, ChoiceSource::Default);
    EXPECT_EQ(untagged.result.colour.rangeMismatch, "");
}

TEST(RunCheckColour, AClipViewHeaderNeverPassesTheReadersLimit) {
    std::string header = "YUV4MPEG2 W37 H5 C444p16 X";
    // Pads the last X field until the header is exactly as long as the reader accepts. Adding a
    // range tag to it would pass the limit, and the expected output shows that the padded field is
    // left out to make room.
    header.resize(MaxHeaderBytes, 'x');
    const PassOutput run = RunOn(RandomStream(header, 6), "", RangeTag::Unknown, {"--range", "full"});
    EXPECT_EQ(run.video.substr(0, run.video.find('\n')), "YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=FULL");
}

// ---- The checker with a standard's matrix ----

TEST(FrameCheckerMatrix, CountsWithTheMatrixRowAndRefusesAnotherMatrixsRow) {
    const Y4mFormat f = ParseY4mHeader("YUV4MPEG2 W37 H5 C444p16 XCOLORRANGE=FULL");
    const std::string stream = RandomStream(f.headerLine, 7);
    Y4mFrame frame;
    // Skips the header, its newline and the six bytes of "FRAME\n", seven in all beyond the
    // header, and takes the samples of the first frame only.
    frame.data.assign(stream.begin() + static_cast<long>(f.headerLine.size() + 7),
                      stream.begin() + static_cast<long>(f.headerLine.size() + 7 + f.FrameBytes()));
    const ClipSettings s{16, true, true, true, true, true};
    HostRowConverter converter(f);
    for (const Standard& standard : Standards) {
        const CountPathList paths = MatrixCountPaths(standard.matrix);
        ClipCounts want;
        std::vector<YCbCrPixel> row(f.width);
        for (int y = 0; y < f.height; ++y) {
            // Builds the expected counts by hand, converting each row and adding it up with the
            // matrix's first path, so the checker's own loop over the frame is tested against
            // something separate.
            converter.ConvertRow(frame, y, row.data());
            paths.paths[0].row(row.data(), f.width, s, want, nullptr);
        }
        // Without a pixel out of range the comparisons of the counts would hold for a checker that
        // counts nothing.
        ASSERT_GT(want.kept, 0u);
        for (int i = 0; i < paths.count; ++i) {
            if (!paths.paths[i].available()) continue;
            FrameChecker checker(f, s, {}, &paths.paths[i], standard.matrix);
            EXPECT_EQ(checker.Row(), paths.paths[i].row);
            const FrameCounts got = checker.Check(frame, 0);
            EXPECT_EQ(got.outOfRange, want.kept);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(got.below[c], want.below[c]);
                EXPECT_EQ(got.above[c], want.above[c]);
                EXPECT_EQ(got.least[c], want.least[c]);
                EXPECT_EQ(got.most[c], want.most[c]);
            }
        }
        // Without a path, the fastest row of the matrix.
        EXPECT_EQ(FrameChecker(f, s, {}, nullptr, standard.matrix).Row(), BestMatrixCountRow(standard.matrix));
        // A row of another matrix is refused.
        EXPECT_THROW(FrameChecker(f, s, {}, &paths.paths[0], ColourMatrix::Filter), std::invalid_argument);
        // The opposite mix-up: a path from the general list together with a standard's matrix.
        // Either one would count with other coefficients than the matrix named, so the constructor
        // throws.
        EXPECT_THROW(FrameChecker(f, s, {}, &AllCountPaths().paths[0], standard.matrix), std::invalid_argument);
    }
}

}  // namespace
