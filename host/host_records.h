// TAMBRIL — colour-range diagnostic filter.
// The records the host passes to the frame callback and the pixel they describe.
#pragma once

#include <cstddef>
#include <cstdint>

// One pixel of the host's frame. Cb and Cr are centred on zero; Y, Cb, Cr = 0 is black.
struct YCbCrPixel {
    std::int16_t Y;   // 0
    std::int16_t Cb;  // 2
    std::int16_t Cr;  // 4
};

// The host's description of one frame. The host's record goes on past pitch; the
// module reads only the fields named here and never writes any of them.
struct FrameInfo {
    std::int32_t hostField00;  // 0x00 host's own
    YCbCrPixel* pixels;        // 0x04 first pixel, read and written in place
    std::int32_t hostField08;  // 0x08 host's own
    std::int32_t width;        // 0x0C pixels to process in each row
    std::int32_t height;       // 0x10 rows to process
    std::int32_t pitch;        // 0x14 pixels from one row start to the next; may be negative
};

// The host's record of this filter. Only the two arrays of current values are ours to read.
struct FilterInstance {
    std::uint32_t hostFields[17];    // 0x00..0x43 host's own
    std::int32_t* sliderValues;      // 0x44 one value per slider, declaration order
    std::int32_t* checkValues;       // 0x48 one value per check box; nonzero is checked
};

// Index of each check box in FilterInstance::checkValues, in declaration order.
enum CheckBox : int { CheckBoxRed, CheckBoxGreen, CheckBoxBlue, CheckBoxLower, CheckBoxUpper, CheckBoxCount };

// The current values as the clip test uses them.
struct ClipSettings {
    std::int32_t Tolerance;  // widens the range 0..4096 on both sides; any value, even negative
    bool CheckRed;
    bool CheckGreen;
    bool CheckBlue;
    bool CheckLower;
    bool CheckUpper;
};

inline ClipSettings ReadClipSettings(const FilterInstance& instance) {
    const std::int32_t* check = instance.checkValues;
    return ClipSettings{instance.sliderValues[0],       check[CheckBoxRed] != 0,
                        check[CheckBoxGreen] != 0,      check[CheckBoxBlue] != 0,
                        check[CheckBoxLower] != 0,      check[CheckBoxUpper] != 0};
}

// The host's layout is a 32-bit one; a build with wider pointers keeps the field order only.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void*) == 4);
static_assert(sizeof(YCbCrPixel) == 6 && alignof(YCbCrPixel) == 2);
static_assert(offsetof(YCbCrPixel, Y) == 0 && offsetof(YCbCrPixel, Cb) == 2 && offsetof(YCbCrPixel, Cr) == 4);
static_assert(offsetof(FrameInfo, pixels) == 0x04);
static_assert(offsetof(FrameInfo, width) == 0x0C);
static_assert(offsetof(FrameInfo, height) == 0x10);
static_assert(offsetof(FrameInfo, pitch) == 0x14);
static_assert(offsetof(FilterInstance, sliderValues) == 0x44);
static_assert(offsetof(FilterInstance, checkValues) == 0x48);
#endif
static_assert(sizeof(YCbCrPixel) == 6, "pixels are packed three 16-bit values");

// The host calls into the module with the platform's default C convention for exports:
// arguments on the stack, removed by the caller.
#if defined(_WIN32) && !defined(_WIN64)
#define HOST_CALL __attribute__((__cdecl__))
#else
#define HOST_CALL
#endif
