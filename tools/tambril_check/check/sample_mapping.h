// Integer forms of the sample mapping (host_format.h) for the fast conversions. Each stands
// in for the exact mapping only where it gives the same host value for every sample value of
// the depth, which is checked when a converter is made.
#pragma once

#include <cstdint>

// For 8-bit samples: host = ((v - offset) * multiplier + rounding) >> 16, in 32-bit integers,
// the shift rounding down.
struct IntegerMapping {
    std::int32_t offset;
    std::int32_t multiplier;
    std::int32_t rounding;
};

// For samples of 9 to 16 bits: host = ((v * multiplier + rounding) >> shift) - bias, in
// unsigned 64-bit integers; in unsigned 32-bit ones when `narrow`, which holds only where no
// sum of the depth reaches 2^32 (every depth and kind but limited-range luma of 14 bits and
// more).
struct WideMapping {
    std::uint32_t multiplier;
    std::uint32_t shift;
    std::uint64_t rounding;
    std::int32_t bias;
    bool narrow;
};
