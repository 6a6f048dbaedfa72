// TAMBRIL — colour-range diagnostic filter.
// The floor pass with SSE2, built in a file of its own with -msse2; call it only where the
// CPU has SSE2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_records.h"

void FloorSse2(YCbCrPixel* pixels, std::size_t count, std::uint32_t key);
