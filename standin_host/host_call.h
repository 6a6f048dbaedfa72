// TAMBRIL — colour-range diagnostic filter.
// Calls into the module the way a 32-bit Windows program may: with whatever stack alignment
// and floating-point settings it happens to have.
#pragma once

#include <cstdint>

#include "host/filter_declaration.h"

struct CallOutcome {
    std::int32_t result;
    bool registersKept;  // ebx, esi, edi, ebp and the stack pointer came back as they were
};

// Calls callback(instance, frame) with the stack pointer at the call instruction
// misaligned by stackOffset bytes (0, 4, 8 or 12) from a 16-byte boundary.
CallOutcome CallWithStackOffset(FrameCallback callback, FilterInstance* instance, FrameInfo* frame,
                                unsigned stackOffset);

std::uint16_t ReadX87ControlWord();
void WriteX87ControlWord(std::uint16_t word);
std::uint16_t ReadX87StatusWord();
void ClearX87Exceptions();
bool CpuHasSse();  // MXCSR exists
std::uint32_t ReadMxcsr();
void WriteMxcsr(std::uint32_t value);
std::uint32_t MxcsrMask();  // the MXCSR bits this CPU has: without DAZ, setting it faults
