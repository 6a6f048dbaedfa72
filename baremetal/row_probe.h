// Which row ran: the instructions the DLL executed during one call, counted by class, from a
// single-step trap after each of them. The rows differ in what they execute: only the
// AVX-512 row runs EVEX instructions on 512-bit registers, only the AVX2 row and above
// VEX instructions on 256-bit ones, the x87 row no SIMD instruction at all.
#pragma once

#include <cstdint>

struct InstructionClasses {
    std::uint32_t steps = 0;     // instructions executed inside the DLL
    std::uint32_t x87 = 0;       // D8..DF
    std::uint32_t sse = 0;       // legacy-encoded SIMD (0F map; not the MXCSR and fence group 0F AE)
    std::uint32_t vex128 = 0, vex256 = 0;
    std::uint32_t evex = 0;      // EVEX on 128- or 256-bit registers
    std::uint32_t evex512 = 0;
};

// "avx512", "avx2", "sse2", "x87" or "none": the widest class that ran.
const char* RowThatRan(const InstructionClasses& classes);

// Counts every instruction executed in [begin, end) while the trace flag is set.
void StartRowProbe(std::uint32_t begin, std::uint32_t end);
InstructionClasses StopRowProbe();
