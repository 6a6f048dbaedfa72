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
//     static bool FirstLook(YCbCrPixel* block, const FirstLookLimits&);
//         the first look (see FirstLookApplies): finishes the block and returns true when
//         every pixel is plainly in or plainly out of range; otherwise leaves it as it was
//         and returns false
//     struct Exact;                                  a block loaded, with a margin per pixel
//     template <bool AllChannels> static Exact DecideExact(const YCbCrPixel*, const ExactWeights<K>&);
//     static std::uint32_t TieLanes(const Exact&);   TieBitsPerLane bits for each pixel on a bound
//     static std::uint32_t GreyLanes(const YCbCrPixel* block);  the same for its grey pixels
//     static int PixelOfLane(int lane);              which pixel of the block a lane holds
//     static void StoreExact(YCbCrPixel* block, const Exact&);
//         pixels strictly inside every tested bound become zero, the others stay
// and, when a narrower kernel should take the last pixels of a row, `using Narrower`.
//
// The first look, the exact decision and the ties
// -----------------------------------------------
// The exact decision is the integer decision of integer_decision.h: per pixel a margin d,
// d < 0 keeps the pixel, d > 0 paints it black, d == 0 (a tie: a channel exactly on a
// bound) is decided by the double computation itself, pixel by pixel.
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
#pragma once

#include <cstdint>

#include "clip/decide_in_double.h"
#include "clip/x86/integer_decision.h"

namespace {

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

// The ties of a decided block in doubles, from the pixels as they were: the block is
// stored, then the ties that stay out of range get their values back.
template <class K>
void StoreExactWithTies(YCbCrPixel* block, const typename K::Exact& e, std::uint32_t tieLanes,
                        const ClipSettings& s) {
    YCbCrPixel kept[K::Pixels];
    std::uint64_t keptTies = 0;  // one bit per pixel
    for (int lane = 0; lane < K::Pixels; ++lane) {
        if (!((tieLanes >> (lane * K::TieBitsPerLane)) & 1)) continue;
        const int p = K::PixelOfLane(lane);
        if (DecideInDouble(block[p], s)) {
            keptTies |= std::uint64_t{1} << p;
            kept[p] = block[p];
        }
    }
    K::StoreExact(block, e);
    for (int p = 0; p < K::Pixels; ++p) {
        if (keptTies & (std::uint64_t{1} << p)) block[p] = kept[p];
    }
}

// One block through the exact decision. AllChannels: R, G and B are all switched on,
// which lets a kernel skip the products a repeated slot would add.
template <class K, bool AllChannels>
inline void ExactBlock(YCbCrPixel* block, const ExactWeights<K>& w, const ClipSettings& s) {
    const typename K::Exact e = K::template DecideExact<AllChannels>(block, w);
    std::uint32_t ties = K::TieLanes(e);
    if (ties != 0) ties &= ~K::GreyLanes(block);  // a grey tie is in range: black, as stored
    if (ties == 0) {
        K::StoreExact(block, e);
    } else {
        StoreExactWithTies<K>(block, e, ties, s);
    }
}

// After a block that needed the exact decision the next ones likely do too (a stretch of
// pixels along a bound): this many pixels go there directly before the first look resumes.
constexpr int ExactRunPixels = 256;

template <class K>
void ClipRowWith(YCbCrPixel* row, std::int32_t width, const ClipSettings& s) {
    if (width <= 0) return;
    constexpr int P = K::Pixels;
    YCbCrPixel* const end = row + (width - width % P);  // after the last whole block
    YCbCrPixel* block = row;
    if (block != end && FirstLookApplies(s)) {
        const typename K::FirstLookLimits limits = K::MakeFirstLookLimits(s);
        const auto firstLookFrom = [&](YCbCrPixel* b) {
            while (b != end && K::FirstLook(b, limits)) b += P;
            return b;
        };
        block = firstLookFrom(row);
        // Most rows never need the exact decision: its weights are made at the first block that does.
        if (block != end) {
            const ExactWeights<K> weights = MakeExactWeights<K>(MakeIntegerDecision(s));
            do {
                for (int k = 0; k < ExactRunPixels / P && block != end; ++k, block += P) {
                    ExactBlock<K, true>(block, weights, s);
                }
                block = firstLookFrom(block);
            } while (block != end);
        }
    } else if (block != end) {
        const ExactWeights<K> weights = MakeExactWeights<K>(MakeIntegerDecision(s));
        for (; block != end; block += P) ExactBlock<K, false>(block, weights, s);
    }
    // The last pixels: a narrower kernel's row, or the reference decision, exact by construction.
    if constexpr (requires { typename K::Narrower; }) {
        ClipRowWith<typename K::Narrower>(end, width % P, s);
    } else {
        ClipPixelsInDouble(end, width % P, s);
    }
}

}  // namespace
