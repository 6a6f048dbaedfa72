// TAMBRIL — colour-range diagnostic filter.
// The clip decision in 32-bit integers, for the vector rows. Integer code only: every file
// that includes it gets its own copy (anonymous namespace), whatever its instruction set.
//
// Why the integer decision is the double one
// ------------------------------------------
// Scaled by 1000, every channel is an integer computed exactly:
//     1000 R = 1000 Y + 1402 Cr
//     1000 G = 1000 Y -  344 Cb - 714 Cr
//     1000 B = 1000 Y + 1772 Cb
// and so are the bounds, Lo = -1000 T and Hi = 1000 T + 4096000. If a scaled channel V is
// not equal to a bound it differs from it by at least 1, so the channel differs from the
// bound by at least 0.001. The double that the reference computes differs from the exact
// channel by far less: with |Y|, |Cb|, |Cr| <= 2^15, each double constant is within 2^-53
// of its decimal value (<= 2^-38 once multiplied), each product is below 2^16 and each sum
// below 2^17 (rounding errors <= 2^-37 and <= 2^-36). G, the longest, collects at most
// 2 * (2^-38 + 2^-37 + 2^-36) < 2^-34 < 1e-10. It therefore lies on the same side of the
// bound as the exact value, and compares the same way. Only V == bound ("a tie") can go
// either way in doubles (1.402 as a double lies slightly below 1.402, for one); a tie is
// decided by the double computation itself.
//
// The rows therefore compute, per pixel, d = min over the tested channels of V - Lo and
// Hi - V (each in int32; the range is shown below): d < 0 keeps the pixel (some tested
// channel is strictly outside a tested bound), d > 0 paints it black (all strictly inside),
// d == 0 is a tie and goes to the double code.
//
// Ranges. |1000 R| <= 1000*32768 + 1402*32768 < 78.8e6, |1000 G| < 67.5e6,
// |1000 B| < 90.9e6, so every channel lies in [-90834, 90834] and every V in int32.
// The tolerance is clamped to [-100000, 100000], which leaves every decision unchanged:
// for T >= 100000 the bounds -T <= -100000 and T + 4096 >= 104096 enclose every channel
// (exact or double), as they do for T = 100000; for T <= -100000 the lower bound
// -T >= 100000 lies above every channel and the upper bound T + 4096 <= -95904 below every
// channel, as for T = -100000. Clamped, |Lo| <= 1e8 and |Hi| <= 104.1e6. A bound that is
// switched off becomes -2^30 (lower) or 2^30 (upper), which no channel reaches and which
// keeps V - Lo <= 90.9e6 + 2^30 < 2^31 and Hi - V > -2^31 - both differences fit in int32.
//
// Channels. Each row evaluates three channel slots. A switched-off channel's slot repeats
// a switched-on channel, so it adds nothing; with no channel on, both bounds are switched
// off and every pixel is in range, as in the reference.
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace {

struct IntegerDecision {
    // Per slot, the scaled weights of Cb and Cr; the weight of Y is always 1000.
    std::int16_t cbWeight[3];
    std::int16_t crWeight[3];
    std::int32_t lower;  // 1000 * -T, or -2^30 when the lower bound is off
    std::int32_t upper;  // 1000 * (T + 4096), or 2^30 when the upper bound is off
};

constexpr std::int32_t ToleranceLimit = 100000;
constexpr std::int32_t BoundOff = 1 << 30;

inline IntegerDecision MakeIntegerDecision(const ClipSettings& s) {
    // R, G, B: weights of Cb and Cr, times 1000.
    constexpr std::int16_t cb[3] = {0, -344, 1772};
    constexpr std::int16_t cr[3] = {1402, -714, 0};
    const bool on[3] = {s.CheckRed, s.CheckGreen, s.CheckBlue};
    int first = -1;
    for (int c = 0; c < 3; ++c) {
        if (on[c] && first < 0) first = c;
    }
    IntegerDecision d{};
    for (int c = 0; c < 3; ++c) {
        const int used = on[c] ? c : (first < 0 ? 0 : first);
        d.cbWeight[c] = cb[used];
        d.crWeight[c] = cr[used];
    }
    std::int32_t t = s.Tolerance;
    if (t > ToleranceLimit) t = ToleranceLimit;
    if (t < -ToleranceLimit) t = -ToleranceLimit;
    const bool anyChannel = first >= 0;
    d.lower = anyChannel && s.CheckLower ? -1000 * t : -BoundOff;
    d.upper = anyChannel && s.CheckUpper ? 1000 * t + 4096000 : BoundOff;
    return d;
}

// Two 16-bit weights as one 32-bit lane, for pmaddwd: low * first word + high * second.
constexpr std::int32_t WeightPair(std::int16_t low, std::int16_t high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16));
}

}  // namespace
