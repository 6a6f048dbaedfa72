// TAMBRIL — colour-range diagnostic filter.
#pragma once

struct CpuFeatures {
    bool sse2;  // the CPU has it (every Windows that runs the host saves its registers)
    bool avx2;  // the CPU has it and the operating system saves the 256-bit registers
    bool avx512;  // F, BW and VL, and the operating system saves the mask and 512-bit registers
};

// Asks the CPU each time; nothing is cached.
CpuFeatures DetectCpuFeatures();
