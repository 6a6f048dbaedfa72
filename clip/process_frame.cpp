// TAMBRIL — colour-range diagnostic filter.
// The frame walk and the host's callback. Built for the oldest CPU the host runs on: it
// only reads the settings, asks which row this CPU runs, and walks the rows.
#include <cstddef>

#include "clip/clip_test.h"
#include "clip/x86/clip_rows_x86.h"

namespace {

// While alive, MXCSR holds its power-on value: round to nearest, no flush to zero, no
// denormals-are-zero, every exception masked. The vector rows' doubles round as IEEE double
// arithmetic does only so; the host may call with any setting (rounding toward zero turns
// 500 * 1.402 into the double below 701). The caller's MXCSR comes back whole, its flags
// included. Only for rows with SSE: a CPU without it has no MXCSR.
class DefaultMxcsr {
public:
    explicit DefaultMxcsr(bool present) : present_(present) {
        if (!present_) return;
        __asm__ volatile("stmxcsr %0" : "=m"(saved_));
        const std::uint32_t standard = 0x1F80;
        __asm__ volatile("ldmxcsr %0" : : "m"(standard) : "memory");
    }
    ~DefaultMxcsr() {
        if (present_) __asm__ volatile("ldmxcsr %0" : : "m"(saved_) : "memory");
    }
    DefaultMxcsr(const DefaultMxcsr&) = delete;
    DefaultMxcsr& operator=(const DefaultMxcsr&) = delete;

private:
    bool present_;
    std::uint32_t saved_ = 0;
};

}  // namespace

void ClipFrame(const FrameInfo& frame, const ClipSettings& settings, ClipRow row) {
    YCbCrPixel* const pixels = frame.pixels;
    const std::int32_t width = frame.width;
    const std::int32_t pitch = frame.pitch;
    // Signed throughout: no rows for a height of zero or less, and a negative pitch walks
    // the rows backwards from the buffer address. Rows of no pixels are not walked at all:
    // a height of 2^31 - 1 would otherwise take seconds to do nothing.
    if (width <= 0) return;
    for (std::int32_t r = 0; r < frame.height; ++r) {
        row(pixels + static_cast<std::ptrdiff_t>(r) * pitch, width, settings);
    }
}

// The rows compute in doubles only through calls made here, so no floating-point work can
// move across the MXCSR switch.
extern "C" std::int32_t HOST_CALL ProcessFrame(FilterInstance* instance, FrameInfo* frame) {
    const ClipRow row = BestClipRow();
    const DefaultMxcsr mxcsr(row != ClipRowX87);  // the x87 row keeps its own settings
    ClipFrame(*frame, ReadClipSettings(*instance), row);
    return 1;
}
