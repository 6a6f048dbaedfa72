// TAMBRIL — colour-range diagnostic filter.
// Built with -mfpmath=387: doubles live in x87 registers here.
#include <cstdint>

#include "clip/count_in_double.h"
#include "clip/decide_in_double.h"
#include "clip/x86/clip_rows_x86.h"

namespace {

// While alive, the x87 rounds every result to a 53-bit significand, to nearest, with every
// exception masked. Then each product and sum is the IEEE double one: every value here is
// below 2^17 in magnitude, far from where doubles overflow or turn subnormal, the only places
// where the x87's wider exponent could still give another result. The caller may have
// unmasked exceptions (an inexact product would then trap), so its whole environment comes
// back at the end: the control word, and the status word with its flags as they were (a flag
// raised here, and unmasked there, would trap at the caller's next x87 instruction).
class X87DoublePrecision {
public:
    X87DoublePrecision() {
        __asm__ volatile("fnstenv %0" : "=m"(saved_) : : "memory");  // also masks every exception
        const std::uint16_t exact = 0x027F;  // all masked, double precision, to nearest
        __asm__ volatile("fldcw %0" : : "m"(exact) : "memory");
    }
    ~X87DoublePrecision() { __asm__ volatile("fldenv %0" : : "m"(saved_) : "memory"); }
    X87DoublePrecision(const X87DoublePrecision&) = delete;
    X87DoublePrecision& operator=(const X87DoublePrecision&) = delete;

private:
    std::uint8_t saved_[28];  // the protected-mode environment: control, status, tags, pointers
};

}  // namespace

void ClipRowX87(YCbCrPixel* row, std::int32_t width, const ClipSettings& settings) {
    if (width <= 0) return;
    const X87DoublePrecision exact;
    ClipPixelsInDouble(row, width, settings);
}

KeptSpan CountRowX87(const YCbCrPixel* row, std::int32_t width, const ClipSettings& settings, ClipCounts& counts,
                     std::uint8_t* kept) {
    KeptSpan span{-1, -1};
    if (width <= 0) return span;
    const X87DoublePrecision exact;
    CountPixelsInDouble(row, 0, width, settings, counts, kept, span);
    return span;
}
