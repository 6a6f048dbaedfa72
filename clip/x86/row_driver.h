// TAMBRIL — colour-range diagnostic filter.
// The vector row, written once. Each instruction set supplies a small kernel (its own
// file, kernel_<set>.h) and gets this driver compiled with its flags:
//     void ClipRowSse2(...) { ClipRowWith<Sse2Kernel>(row, width, settings); }
// Every including file gets its own copy (anonymous namespace): a copy built with -mavx2
// must never be the one the linker keeps for another file.
//
// A kernel K works on blocks of K::Pixels pixels and has
//     using Vector;                                  its integer vector
//     static Vector Splat32(std::int32_t);           one value in every 32-bit lane
//     struct FirstLookLimits;
//     static FirstLookLimits MakeFirstLookLimits(const ClipSettings&);
//     template <class Tally = NoTally> static bool FirstLook(YCbCrPixel* block, const FirstLookLimits&);
//         the first look (see FirstLookApplies): finishes the block and returns true when
//         every pixel is plainly in or plainly out of range, grey or black (below), and
//         tells the tally which; otherwise leaves it as it was and returns false
//     template <bool AllChannels> static Vector DecideExact(const YCbCrPixel*, const ExactWeights<K>&);
//         the block's margins, one 16-bit lane per pixel (see below)
//     static std::uint32_t TieLanes(Vector margin);  bits, not zero iff a pixel is on a bound
//     static std::uint32_t GreyLanes(const YCbCrPixel* block);  the same bits for its grey pixels
//     static void StoreExact(YCbCrPixel* block, Vector margin);
//         pixels strictly inside every tested bound become zero, the others stay
//     struct Doubles;                                its vector of doubles (see OutsideInDouble)
//     static void StoreInDouble(YCbCrPixel* block, const DoubleBounds&);
//         the block decided in doubles, every pixel (see below), and stored
// and, when a narrower kernel should take the last pixels of a row, `using Narrower`; with
// it, `static constexpr bool AlignsBlocks`: whether it also takes a row's first pixels, so
// that the kernel's vectors start on a multiple of their size (see HeadPixels).
//
// The first look, the exact decision and the ties
// -----------------------------------------------
// The exact decision is the integer decision of integer_decision.h: per pixel a margin d,
// d < 0 keeps the pixel, d > 0 paints it black, d == 0 (a tie: a channel exactly on a
// bound) is decided by the double computation itself: a block with a tie is decided again
// in doubles on vector lanes (StoreInDouble, below).
//
// The first look is cheaper: 16-bit approximations of R, G and B that say "plainly inside"
// or "plainly outside" for pixels at least 3 from every bound, and send every block with a
// pixel closer than that to the exact decision. It needs every channel and both bounds
// switched on (the default) and a tolerance within +-1000.
//
// Grey pixels. A pixel with Cb = Cr = 0 (black and white, letterbox bars, black frames)
// has R = G = B = Y exactly, in doubles too: 0 * k is +0, Y + 0 and Y - 0 are Y, and Y
// is an integer. So it is in range iff lower <= Y <= upper for the tested bounds, with no
// rounding anywhere: a grey tie is in range, and the first look decides a grey pixel on Y
// where it would otherwise call it close.
//
// Black blocks. A pixel is either left as it is or made black (zero), so a pixel that is
// already zero comes out zero whatever the settings. Black frames and bars would otherwise
// cost a first look and a grey decision per block, and a store of the zeros already there
// (pure black is close to the lower bound at tolerance 0). So a block with a pixel that the
// first look finds neither plainly in nor plainly out of range is tested for zero first, and
// left alone when it is: read, never written.
//
// Routes. Every block takes one of the routes of clip/row_routes.h, and the driver and the
// kernels say which to a tally, a type parameter: NoTally in the filter, whose calls are
// empty and compile to nothing; the rows of clip/x86/route_rows_*.cpp count with theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "clip/decide_in_double.h"
#include "clip/row_routes.h"
#include "clip/x86/integer_decision.h"

namespace {

// The tally of the filter's rows: counts nothing. A tally has one function, Took(route,
// blocks, pixels): that many blocks of that many pixels each took the route.
struct NoTally {
    static void Took(RowRoute, std::int32_t /*blocks*/, int /*pixels*/) {}
};

// A vector the compiler must take as it is, in a register: it cannot fold the load that made
// it into each of its uses (a load per use, each split across cache lines when the block is
// not aligned), nor rebuild a known constant inside a loop.
template <class V>
inline void Opaque(V& v) {
    __asm__("" : "+v"(v));
}

// The block's address, hidden from the compiler: loads through it read memory again rather
// than reuse values loaded before, which would otherwise have to stay in registers until
// then (and, with the 32-bit build's eight, go to the stack). The kernels read the block
// afresh where they store it.
template <class T>
inline T* Reread(T* block) {
    __asm__("" : "+r"(block));
    return block;
}

inline bool FirstLookApplies(const ClipSettings& s) {
    return s.CheckRed && s.CheckGreen && s.CheckBlue && s.CheckLower && s.CheckUpper && s.Tolerance >= -1000 &&
           s.Tolerance <= 1000;
}

// The integer decision's weights as the kernels apply them with pmaddwd, on the words of
// a block transposed into A, B and C (see kernel_sse2.h): per slot,
//     even pixels:  V = madd(A, evenA) + madd(B, evenB)
//     odd pixels:   V = madd(B, oddY) + madd(C, oddC)
template <class K>
struct ExactWeights {
    using Vector = typename K::Vector;
    Vector evenA[3];  // (1000, cb) on (Y, Cb) of the even pixel
    Vector evenB[3];  // (cr, 0) on (Cr of the even, Y of the odd)
    Vector oddC[3];   // (cb, cr) on (Cb, Cr) of the odd pixel
    Vector oddY;      // (0, 1000) on (Cr of the even, Y of the odd)
    Vector lower;
    Vector upper;
};

template <class K>
ExactWeights<K> MakeExactWeights(const IntegerDecision& d) {
    ExactWeights<K> w;
    for (int s = 0; s < 3; ++s) {
        w.evenA[s] = K::Splat32(WeightPair(1000, d.cbWeight[s]));
        w.evenB[s] = K::Splat32(WeightPair(d.crWeight[s], 0));
        w.oddC[s] = K::Splat32(WeightPair(d.cbWeight[s], d.crWeight[s]));
    }
    w.oddY = K::Splat32(WeightPair(0, 1000));
    w.lower = K::Splat32(d.lower);
    w.upper = K::Splat32(d.upper);
    return w;
}

// The margin of the exact decision for kernels with 32-bit min and max: per pixel the
// smallest and largest V over the slots, then min(Vmin - lower, upper - Vmax), saturated to
// 16 bits (sign and zero survive), in the order p0 p2 p4 p6 p1 p3 p5 p7 per 128-bit lane.
// The kernel supplies Madd (pmaddwd), Add32, Sub32, Min32, Max32 and Pack32 (packssdw).
// AllChannels: slot 2 is B, whose even pixels need no second product (B has no Cr term).
template <class K, bool AllChannels>
inline typename K::Vector MinMaxMargin(typename K::Vector a, typename K::Vector b, typename K::Vector c,
                                       const ExactWeights<K>& w) {
    using Vector = typename K::Vector;
    // Even pixels: the slots' V, then the margin to both bounds.
    Vector v = K::Add32(K::Madd(a, w.evenA[0]), K::Madd(b, w.evenB[0]));
    Vector vMin = v, vMax = v;
    for (int k = 1; k < 3; ++k) {
        v = K::Madd(a, w.evenA[k]);
        if (!(AllChannels && k == 2)) v = K::Add32(v, K::Madd(b, w.evenB[k]));
        vMin = K::Min32(vMin, v);
        vMax = K::Max32(vMax, v);
    }
    const Vector evenMargin = K::Min32(K::Sub32(vMin, w.lower), K::Sub32(w.upper, vMax));
    // Odd pixels: 1000 Y once, the Cb/Cr part per slot.
    const Vector oddY = K::Madd(b, w.oddY);
    Vector r = K::Madd(c, w.oddC[0]);
    Vector rMin = r, rMax = r;
    for (int k = 1; k < 3; ++k) {
        r = K::Madd(c, w.oddC[k]);
        rMin = K::Min32(rMin, r);
        rMax = K::Max32(rMax, r);
    }
    const Vector oddMargin =
        K::Min32(K::Sub32(K::Add32(oddY, rMin), w.lower), K::Sub32(w.upper, K::Add32(oddY, rMax)));
    return K::Pack32(evenMargin, oddMargin);
}

// M of each pixel for the first look of kernels with 16-bit saturating sums (kernel_avx2.h
// has the proof): u of R, G and B from Y - (lower + 3), and the largest, read unsigned. The
// kernel supplies AddS16 and SubS16 (saturating), MulHrs16 (pmulhrsw) and MaxU16 (unsigned),
// and its FirstLookLimits the weights and inLow.
template <class K>
inline typename K::Vector FirstLookFarthest(typename K::Vector luma, typename K::Vector cb, typename K::Vector cr,
                                            const typename K::FirstLookLimits& limits) {
    const typename K::Vector base = K::SubS16(luma, limits.inLow);
    const typename K::Vector rU = K::AddS16(K::AddS16(base, cr), K::MulHrs16(cr, limits.crToR));
    const typename K::Vector gU =
        K::SubS16(K::SubS16(base, K::MulHrs16(cb, limits.cbToG)), K::MulHrs16(cr, limits.crToG));
    const typename K::Vector bU = K::AddS16(K::AddS16(base, cb), K::MulHrs16(cb, limits.cbToB));
    return K::MaxU16(K::MaxU16(rU, gU), bU);
}

// The double decision of a whole block, for blocks with a tie
// --------------------------------------------------------------
// A block whose exact decision has a tie that is not grey is decided again, every pixel, in
// doubles on the kernel's vector lanes (K::StoreInDouble): DecideInDouble
// (clip/decide_in_double.h) itself, lane by lane. Y, Cb and Cr are integers, exact as
// doubles; each lane computes
//     R = Cr * 1.402 + Y,   G = (Y - Cb * 0.344) - Cr * 0.714,   B = Cb * 1.772 + Y
// with the same constants, the same products and sums in the same order, each rounded to
// double on its own as the scalar code rounds it (no contraction, no wider registers, as the
// row files are built). So every lane holds the reference's R, G and B to the bit.
//
// The reference then asks, per switched-on channel, v < lower or v > upper. The lanes ask
// it once per pixel: lowest < lower or highest > upper, where
//     lowest  = min over channels of max(v, low[c]),   low[c]  = -inf (on) or +inf (off)
//     highest = max over channels of min(v, high[c]),  high[c] = +inf (on) or -inf (off)
// and a switched-off bound is -inf (lower) or +inf (upper). max(v, -inf) and min(v, +inf)
// are v, and min, max and the compares are exact, so lowest is the smallest switched-on
// channel (+inf when none is), highest the largest (-inf when none is), and "some on channel
// below lower" is exactly "lowest < lower"; a bound of -inf (+inf) is never passed. That is
// the reference's verdict, and the block is stored from it, so a tie costs no more than a
// few dozen vector instructions per block wherever it sits.
struct DoubleBounds {
    double lower, upper;
    double low[3], high[3];  // R, G, B

    explicit DoubleBounds(const ClipSettings& s) {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        const double t = s.Tolerance;
        lower = s.CheckLower ? -t : -infinity;
        upper = s.CheckUpper ? t + RangeTop : infinity;
        const bool on[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
        for (int c = 0; c < 3; ++c) {
            low[c] = on[c] ? -infinity : infinity;
            high[c] = on[c] ? infinity : -infinity;
        }
    }
};

// The verdict above for one vector of pixels: the channels are DecideInDouble's own
// (RedInDouble and so on, on the vector's lanes). D supplies the kernel's vector of doubles
// V, Splat, Min, Max and OutsideBits(lowest, lower, highest, upper): one bit per lane, set
// where lowest < lower or highest > upper.
template <class D>
inline auto OutsideInDouble(typename D::V y, typename D::V cb, typename D::V cr, const DoubleBounds& b) {
    const auto k = [](double v) { return D::Splat(v); };
    const typename D::V channel[3] = {RedInDouble(y, cb, cr), GreenInDouble(y, cb, cr), BlueInDouble(y, cb, cr)};
    typename D::V lowest = D::Max(channel[0], k(b.low[0])), highest = D::Min(channel[0], k(b.high[0]));
    for (int c = 1; c < 3; ++c) {
        lowest = D::Min(lowest, D::Max(channel[c], k(b.low[c])));
        highest = D::Max(highest, D::Min(channel[c], k(b.high[c])));
    }
    return D::OutsideBits(lowest, k(b.lower), highest, k(b.upper));
}

// The block decided in doubles and stored, out of line: the hot loop calls it with nothing
// but the block's address in hand, so it keeps nothing across the call.
template <class K>
[[gnu::noinline]] void StoreInDouble(YCbCrPixel* block, const ClipSettings& s) {
    K::StoreInDouble(block, DoubleBounds(s));
}

// One block through the exact decision. AllChannels: R, G and B are all switched on,
// which lets a kernel skip the products a repeated slot would add.
template <class K, bool AllChannels, class Tally>
inline void ExactBlock(YCbCrPixel* block, const ExactWeights<K>& w, const ClipSettings& s) {
    const typename K::Vector margin = K::template DecideExact<AllChannels>(block, w);
    std::uint32_t ties = K::TieLanes(margin);
    if (ties != 0) ties &= ~K::GreyLanes(block);  // a grey tie is in range: black, as stored
    if (ties == 0) [[likely]] {
        Tally::Took(RouteExact, 1, K::Pixels);
        K::StoreExact(block, margin);
    } else {
        Tally::Took(RouteTie, 1, K::Pixels);
        StoreInDouble<K>(block, s);
    }
}

// After a block that needed the exact decision the next ones likely do too (a stretch of
// pixels along a bound): this many pixels go there directly before the first look resumes.
// When the first look then fails at once, the next run is twice as long, so a row that is
// near a bound all along costs a few first looks in vain, not one per run.
constexpr int ExactRunPixels = 256;

// How the hot loops take their vector constants: the caller's record, by address (a copy
// per call cost more than it saved: the exact run starts every 256 pixels). In x86-64 the
// address is restrict: the block's stores cannot change the record, so the compiler may
// load constants into registers before the loop, where it has registers for them. The
// 32-bit build has none to spare: the constants stay in the record, read through its
// address and folded into the instructions that use them.
#if defined(__x86_64__)
template <class T>
using LoopConstants = const T& __restrict__;
#else
template <class T>
using LoopConstants = const T&;
#endif

// The two hot loops, each a function of its own so that its code is all loop: the first look
// over blocks until one needs the exact decision (returned; end when none does), and the
// exact decision over [block, stop). The 32-bit build has eight vector registers, and these
// loops are shaped to stay within them: the build's check (tests/hot_loops_test.sh) fails
// when either keeps a vector on the stack.
template <class K, class Tally>
[[gnu::noinline]] YCbCrPixel* FirstLookRun(YCbCrPixel* block, YCbCrPixel* end,
                                           LoopConstants<typename K::FirstLookLimits> limits) {
    while (block != end && K::template FirstLook<Tally>(block, limits)) block += K::Pixels;
    return block;
}

template <class K, bool AllChannels, class Tally>
[[gnu::noinline]] void ExactRun(YCbCrPixel* block, YCbCrPixel* stop, LoopConstants<ExactWeights<K>> w,
                                const ClipSettings& s) {
    for (; block != stop; block += K::Pixels) ExactBlock<K, AllChannels, Tally>(block, w, s);
}

// Where a row's blocks start. A vector that does not start on a multiple of its size in
// bytes spans two cache lines, and each load and store of it costs two: the AVX-512 row on a
// frame 16 bytes past a multiple of 64 took 1.1 to 1.8 times as long as on an aligned one. A
// block of K is three vectors of 2 * K::Pixels bytes (a pixel is 6), so its vectors are
// aligned when its first is, and so are the next block's. A row that starts on a multiple of
// 16 bytes reaches a multiple of the vector's size within fewer than K::Pixels pixels, a
// multiple of 8 of them (48 bytes a step, which meets every multiple of 16 below 64; and the
// pixels left after the row's blocks stay as many modulo 8, so none more go to the
// pixel-by-pixel tail). A kernel with AlignsBlocks gives those pixels to its narrower kernels
// as a row of their own (ClipRowWith). A row that starts elsewhere, or has no room for a block
// after them, starts where it is. Only the AVX-512 kernel aligns: on the AVX2 row, whose
// vectors are half as wide and split half as often, the narrower row at the start of every
// row cost more than the split vectors did.
inline constexpr int NarrowestBlockPixels = 8;

template <class K>
std::int32_t HeadPixels(const YCbCrPixel* row, std::int32_t width) {
    constexpr std::uintptr_t vectorBytes = sizeof(typename K::Vector);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(row);
    if (address % 16 != 0) return 0;
    for (std::int32_t head = 0; head < K::Pixels; head += NarrowestBlockPixels) {
        if ((address + sizeof(YCbCrPixel) * static_cast<std::uintptr_t>(head)) % vectorBytes == 0) {
            return width - head >= K::Pixels ? head : 0;
        }
    }
    return 0;
}

template <class K, class Tally = NoTally>
void ClipRowWith(YCbCrPixel* row, std::int32_t width, const ClipSettings& s) {
    if (width <= 0) return;
    constexpr int P = K::Pixels;
    if constexpr (requires { requires K::AlignsBlocks; }) {
        static_assert(sizeof(YCbCrPixel) == 6 && sizeof(typename K::Vector) == 2 * P);
        const std::int32_t head = HeadPixels<K>(row, width);
        if (head != 0) {
            ClipRowWith<typename K::Narrower, Tally>(row, head, s);
            row += head;
            width -= head;
        }
    }
    YCbCrPixel* const end = row + (width - width % P);  // after the last whole block
    YCbCrPixel* block = row;
    if (block != end && FirstLookApplies(s)) {
        const typename K::FirstLookLimits limits = K::MakeFirstLookLimits(s);
        block = FirstLookRun<K, Tally>(row, end, limits);
        // Most rows never need the exact decision: its weights are made at the first block that does.
        if (block != end) {
            const ExactWeights<K> weights = MakeExactWeights<K>(MakeIntegerDecision(s));
            std::ptrdiff_t run = ExactRunPixels;
            do {
                YCbCrPixel* const stop = end - block > run ? block + run : end;
                ExactRun<K, true, Tally>(block, stop, weights, s);
                block = FirstLookRun<K, Tally>(stop, end, limits);
                run = block == stop ? 2 * run : ExactRunPixels;
            } while (block != end);
        }
    } else if (block != end) {
        ExactRun<K, false, Tally>(block, end, MakeExactWeights<K>(MakeIntegerDecision(s)), s);
    }
    // The last pixels: a narrower kernel's row, or the reference decision, exact by construction.
    if constexpr (requires { typename K::Narrower; }) {
        ClipRowWith<typename K::Narrower, Tally>(end, width % P, s);
    } else {
        Tally::Took(RouteInDouble, width % P, 1);
        ClipPixelsInDouble(end, width % P, s);
    }
}

// Rows for the benchmark alone (clip/row_routes.h), never the filter's
// ---------------------------------------------------------------------
// What a route costs on its own, over every whole block of a row: the exact decision for
// every block, and the first look for every block with no branch on what it finds and no
// exact decision (K::LookAlone: close pixels come out black, so that row is a bound, not a
// filter). A row's first and last pixels go through the row as the filter has it, so both
// rows meet the memory as it does.
template <class K, class Blocks>
void WholeBlocksWith(YCbCrPixel* row, std::int32_t width, const ClipSettings& s, Blocks blocks) {
    if (width <= 0) return;
    if constexpr (requires { requires K::AlignsBlocks; }) {
        const std::int32_t head = HeadPixels<K>(row, width);
        if (head != 0) {
            ClipRowWith<typename K::Narrower>(row, head, s);
            row += head;
            width -= head;
        }
    }
    YCbCrPixel* const end = row + (width - width % K::Pixels);
    if (row != end) blocks(row, end);
    ClipRowWith<typename K::Narrower>(end, width % K::Pixels, s);
}

template <class K>
void ExactAloneRow(YCbCrPixel* row, std::int32_t width, const ClipSettings& s) {
    WholeBlocksWith<K>(row, width, s, [&s](YCbCrPixel* block, YCbCrPixel* end) {
        const ExactWeights<K> weights = MakeExactWeights<K>(MakeIntegerDecision(s));
        if (s.CheckRed && s.CheckGreen && s.CheckBlue) {
            ExactRun<K, true, NoTally>(block, end, weights, s);
        } else {
            ExactRun<K, false, NoTally>(block, end, weights, s);
        }
    });
}

template <class K>
[[gnu::noinline]] void LookAloneRun(YCbCrPixel* block, YCbCrPixel* end,
                                    LoopConstants<typename K::FirstLookLimits> limits) {
    for (; block != end; block += K::Pixels) K::LookAlone(block, limits);
}

// Where the first look does not apply, the row as the filter has it.
template <class K>
void LookAloneRow(YCbCrPixel* row, std::int32_t width, const ClipSettings& s) {
    if (!FirstLookApplies(s)) return ClipRowWith<K>(row, width, s);
    WholeBlocksWith<K>(row, width, s, [&s](YCbCrPixel* block, YCbCrPixel* end) {
        LookAloneRun<K>(block, end, K::MakeFirstLookLimits(s));
    });
}

}  // namespace
