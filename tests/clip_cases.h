// TAMBRIL — colour-range diagnostic filter.
// Pixels with known answers, shared by the native tests, the differential test and the
// stand-in host that drives the real DLL.
#pragma once

#include <climits>
#include <cstdint>

#include "host/host_records.h"

struct ClipCase {
    YCbCrPixel pixel;
    ClipSettings settings;
    bool kept;        // out of range: the pixel keeps its values
    const char* why;
};

namespace clip_cases {

inline constexpr ClipSettings All(std::int32_t tolerance = 16) {
    return {tolerance, true, true, true, true, true};
}
// Only the channels and bounds switched on here, e.g. Only(16, true, false, false, true, false):
// R against the lower bound alone.
inline constexpr ClipSettings Only(std::int32_t tolerance, bool r, bool g, bool b, bool lower, bool upper) {
    return {tolerance, r, g, b, lower, upper};
}
// One of the 32 switch settings: bit 0 R, 1 G, 2 B, 3 lower, 4 upper.
inline constexpr ClipSettings Switches(std::int32_t tolerance, unsigned bits) {
    return {tolerance, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
}

inline constexpr ClipCase Cases[] = {
    // Each bound, and one step past it.
    {{4112, 0, 0}, All(), false, "R = G = B = 4112 equals the upper bound"},
    {{4113, 0, 0}, All(), true, "4113 is above the upper bound"},
    {{-16, 0, 0}, All(), false, "-16 equals the lower bound"},
    {{-17, 0, 0}, All(), true, "-17 is below the lower bound"},
    {{4096, 0, 0}, All(0), false, "tolerance 0: 4096 is the top of the range"},
    {{0, 0, 0}, All(0), false, "black is in range"},
    {{-1, 0, 0}, All(0), true, "tolerance 0: grey Y = -1 is below black"},
    {{4097, 0, 0}, All(0), true, "tolerance 0: grey Y = 4097 is above white"},
    {{0, 0, 0}, Only(0, false, true, false, true, false), false, "black against G's lower bound alone"},
    {{0, 0, -12}, All(), true, "R = -16.824"},
    {{0, 0, -12}, Only(16, false, true, true, true, true), false, "R off: G = 8.568 and B = 0 are in range"},

    // Ties decided by double rounding: the value is on a bound in decimals but not in doubles.
    {{-717, 0, 500}, Only(16, true, false, false, true, false), false, "500 * 1.402 rounds to 701: R = -16"},
    {{-717, 0, 500}, Only(16, true, true, false, true, false), true, "G = -1074 keeps it"},
    {{-32246, 0, 23000}, Only(0, true, false, false, true, false), true, "R = -3.6e-12, below 0"},
    {{31545, 0, -22500}, Only(0, true, false, false, true, false), false, "R = +3.6e-12, in range"},
    {{-30860, 0, 22000}, Only(16, true, false, false, true, false), true, "R = -16.0000000000036"},
    {{14705, 0, -10500}, Only(16, true, false, false, true, false), false, "R = -15.9999999999982"},
    {{18833, 0, -10500}, Only(16, true, false, false, false, true), true, "R = 4112.000000000002"},
    {{-25330, 0, 21000}, Only(16, true, false, false, false, true), false, "R = 4111.999999999996"},
    {{-8487, -22126, -1204}, Only(16, false, true, false, true, false), true, "G = -16.0000000000009"},
    {{21592, 2290, 29160}, Only(16, false, true, false, true, false), false, "G = -15.9999999999964"},
    {{31760, 27561, 25444}, Only(16, false, true, false, false, true), true, "G = 4112.000000000004"},
    {{-19511, -25076, -21004}, Only(16, false, true, false, false, true), false, "G = 4111.999999999998"},
    {{-15521, 8750, 0}, Only(16, false, false, true, true, false), false, "B = -16 exactly"},
    {{-29113, 18750, 0}, Only(16, false, false, true, false, true), false, "B = 4112 exactly"},

    // Tolerance outside the slider's range.
    {{4, 0, 0}, All(-5), true, "tolerance -5: lower bound 5"},
    {{5, 0, 0}, All(-5), false, "tolerance -5: 5 is on the lower bound"},
    {{4091, 0, 0}, All(-5), false, "tolerance -5: 4091 is on the upper bound"},
    {{4092, 0, 0}, All(-5), true, "tolerance -5: upper bound 4091"},
    {{32767, -32768, 32767}, All(INT_MAX), false, "huge tolerance: nothing is out"},
    {{0, 0, 0}, All(INT_MIN), true, "tolerance INT_MIN: every value is below 2^31"},
    {{0, 0, 0}, Only(INT_MIN, true, true, true, false, true), true, "tolerance INT_MIN: every value is above the upper bound"},
    {{-32768, 32767, -32768}, All(100000), false, "tolerance 100000 covers every pixel"},
    {{-32768, 32767, -32768}, All(-100000), true, "tolerance -100000 leaves no pixel in range"},

    // Extremes compute without overflow.
    {{32767, 0, 0}, All(), true, "Y at its top"},
    {{32767, 0, 0}, Only(16, true, true, true, true, false), false, "Y at its top, upper bound off"},
    {{-32768, 0, 0}, All(), true, "Y at its bottom"},
    {{0, -32768, 32767}, Only(16, true, false, false, false, true), true, "R = 45939"},
    {{0, -32768, 32767}, Only(16, false, false, true, true, false), true, "B = -58064.9"},

    // Switches: only tested channels and bounds count.
    {{2000, 2000, 0}, All(), true, "B = 5544"},
    {{2000, 2000, 0}, Only(16, true, true, false, true, true), false, "B off"},
    {{2000, 2000, 0}, Only(16, false, false, true, true, false), false, "B tested against the lower bound only"},
    {{-100, 0, 0}, Only(16, false, false, false, true, true), false, "no channel on"},
    {{-100, 0, 0}, Only(16, true, true, true, false, false), false, "no bound on"},
};

}  // namespace clip_cases
