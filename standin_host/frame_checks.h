// TAMBRIL — colour-range diagnostic filter.
#pragma once

#include <cstdint>

#include "standin_host/checks.h"
#include "standin_host/loaded_module.h"

// Drives the module's frame callback as the host does, on frames with known answers, and
// checks every pixel, the padding around the frame, the records, the current-value arrays,
// the table, the caller's registers and floating-point settings.
void CheckFrames(const LoadedModule& module, std::uint64_t seed, Tally& tally);
