// TAMBRIL — colour-range diagnostic filter.
#include "host/filter_declaration.h"

#include "clip/clip_test.h"

#ifndef TAMBRIL_VERSION
#error "the build passes the project's version as TAMBRIL_VERSION"
#endif

namespace {

// Texts are zero-terminated code page 932. "許容幅" (tolerance) in code page 932:
constexpr char ToleranceLabel[] = "\x8B\x96\x97\x65\x95\x9D";

// The four slider arrays run in parallel and hold one entry each, matching sliderCount = 1 in
// Table; a second slider needs an entry in all four and a higher count.
constexpr const char* SliderLabels[1] = {ToleranceLabel};
constexpr std::int32_t SliderDefaults[1] = {16};
constexpr std::int32_t SliderMinimums[1] = {0};
constexpr std::int32_t SliderMaximums[1] = {32};

// Declaration order fixes the indices in CheckBox.
constexpr const char* CheckLabels[CheckBoxCount] = {"R", "G", "B", "lower", "upper"};
// In the order of CheckLabels; 1 starts a box checked, since ReadClipSettings takes any nonzero
// value as on.
constexpr std::int32_t CheckDefaults[CheckBoxCount] = {1, 1, 1, 1, 1};

constexpr char Information[] = "TAMBRIL version " TAMBRIL_VERSION;

// Fields not named here take their zero initialisers from FilterTable, and the designators must
// keep that struct's declaration order.
constexpr FilterTable Table = {
    .flags = FlagHasInformation,
    .name = "TAMBRIL",
    .sliderCount = 1,
    .sliderLabels = SliderLabels,
    .sliderDefaults = SliderDefaults,
    .sliderMinimums = SliderMinimums,
    .sliderMaximums = SliderMaximums,
    .checkCount = CheckBoxCount,
    .checkLabels = CheckLabels,
    .checkDefaults = CheckDefaults,
    .frameCallback = ProcessFrame,
    .information = Information,
};

}  // namespace

extern "C" const FilterTable* HOST_CALL GetFilterTable() { return &Table; }
