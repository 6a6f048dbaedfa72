// TAMBRIL — colour-range diagnostic filter.
// The filter table the host reads to list the filter and build its settings window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_records.h"

using FrameCallback = std::int32_t(HOST_CALL*)(FilterInstance* instance, FrameInfo* frame);

// The information field carries the module's own information text.
inline constexpr std::uint32_t FlagHasInformation = 0x00040000;

// 35 little-endian 32-bit fields; every field this module does not fill is zero.
struct FilterTable {
    std::uint32_t flags;                  // 0x00
    std::uint32_t reserved04{};             // 0x04
    std::uint32_t reserved08{};             // 0x08
    const char* name;                     // 0x0C display name
    std::int32_t sliderCount;             // 0x10
    const char* const* sliderLabels;      // 0x14
    const std::int32_t* sliderDefaults;   // 0x18
    const std::int32_t* sliderMinimums;   // 0x1C
    const std::int32_t* sliderMaximums;   // 0x20
    std::int32_t checkCount;              // 0x24
    const char* const* checkLabels;       // 0x28
    const std::int32_t* checkDefaults;    // 0x2C
    FrameCallback frameCallback;          // 0x30
    std::uint32_t reserved34[4]{};          // 0x34..0x43
    const void* reserved44{};               // 0x44 sliderValues in the host's FilterInstance
    const void* reserved48{};               // 0x48 checkValues in the host's FilterInstance
    std::uint32_t reserved4C[2]{};          // 0x4C..0x53
    const char* information;              // 0x54 information text
    std::uint32_t reserved58[13]{};         // 0x58..0x8B
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(FilterTable) == 140);
static_assert(offsetof(FilterTable, name) == 0x0C);
static_assert(offsetof(FilterTable, sliderCount) == 0x10);
static_assert(offsetof(FilterTable, sliderLabels) == 0x14);
static_assert(offsetof(FilterTable, sliderDefaults) == 0x18);
static_assert(offsetof(FilterTable, sliderMinimums) == 0x1C);
static_assert(offsetof(FilterTable, sliderMaximums) == 0x20);
static_assert(offsetof(FilterTable, checkCount) == 0x24);
static_assert(offsetof(FilterTable, checkLabels) == 0x28);
static_assert(offsetof(FilterTable, checkDefaults) == 0x2C);
static_assert(offsetof(FilterTable, frameCallback) == 0x30);
static_assert(offsetof(FilterTable, reserved44) == 0x44);
static_assert(offsetof(FilterTable, reserved48) == 0x48);
static_assert(offsetof(FilterTable, information) == 0x54);
static_assert(offsetof(FilterTable, reserved58) == 0x58);
#endif

// The host's way into the module: the address of the one static table, the same on every call.
extern "C" const FilterTable* HOST_CALL GetFilterTable();
