// TAMBRIL — colour-range diagnostic filter.
// Pixels that test the clip decision hardest: random over the whole 16-bit range, close to
// a bound, and exactly on one, where only the double rounding decides.
#pragma once

#include <cstdint>

#include "host/host_records.h"

// A small, fast generator whose sequence is the same on every platform for a given seed.
class PixelRandom {
public:
    explicit PixelRandom(std::uint64_t seed) : state_(seed) {}

    std::uint32_t Next() {  // splitmix64, upper half
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }
    std::int32_t Between(std::int32_t lo, std::int32_t hi) {  // inclusive
        return lo + static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    std::int16_t AnyInt16() { return static_cast<std::int16_t>(Next()); }

    YCbCrPixel AnyPixel() { return {AnyInt16(), AnyInt16(), AnyInt16()}; }

    // A pixel with R, G or B exactly on the bound in decimal arithmetic (1000 times the
    // channel equals 1000 times the bound), for any integer bound.
    YCbCrPixel OnBound(std::int32_t bound) {
        for (;;) {
            std::int32_t y = bound, cb = 0, cr = 0;
            switch (Next() % 3) {
            case 0:  // R = 1.402 Cr + Y: whole when Cr is a multiple of 500
                cr = 500 * Between(-65, 65);
                y = bound - 701 * (cr / 500);
                cb = AnyInt16();
                break;
            case 1: {  // G = Y - 0.344 Cb - 0.714 Cr: whole when 344 Cb + 714 Cr = 0 (mod 1000)
                cr = 4 * Between(-8192, 8191);
                // 43 Cb = -357 Cr / 4 (mod 125), and 32 is the inverse of 43 modulo 125.
                const std::int32_t residue = ((-32 * ((357 * (cr / 4)) % 125)) % 125 + 125) % 125;
                cb = residue + 125 * Between(-262, 261);
                y = bound + (344 * cb + 714 * cr) / 1000;
                break;
            }
            default:  // B = 1.772 Cb + Y: whole when Cb is a multiple of 250
                cb = 250 * Between(-131, 131);
                y = bound - 443 * (cb / 250);
                cr = AnyInt16();
                break;
            }
            if (y >= INT16_MIN && y <= INT16_MAX && cb >= INT16_MIN && cb <= INT16_MAX)
                return {static_cast<std::int16_t>(y), static_cast<std::int16_t>(cb), static_cast<std::int16_t>(cr)};
        }
    }

    // A pixel with a channel within a few units of the bound.
    YCbCrPixel NearBound(std::int32_t bound) {
        YCbCrPixel p = OnBound(bound);
        const std::int32_t y = p.Y + Between(-3, 3);
        p.Y = static_cast<std::int16_t>(y < INT16_MIN ? INT16_MIN : y > INT16_MAX ? INT16_MAX : y);
        return p;
    }

    // One of the above, against one of the two bounds of the given tolerance.
    YCbCrPixel Mixed(std::int32_t tolerance) {
        const std::int64_t t = tolerance;
        const std::int64_t bound64 = (Next() & 1) ? -t : t + 4096;
        const std::int32_t bound = static_cast<std::int32_t>(bound64 < -70000 ? -70000 : bound64 > 70000 ? 70000 : bound64);
        switch (Next() % 4) {
        case 0: return AnyPixel();
        case 1: return NearBound(bound);
        default: return OnBound(bound);
        }
    }

private:
    std::uint64_t state_;
};
