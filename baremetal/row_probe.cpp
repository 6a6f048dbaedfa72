// Instruction classes of a single-stepped call (row_probe.h).
#include "baremetal/row_probe.h"

#include "baremetal/machine.h"

namespace {

InstructionClasses counted;
std::uint32_t probeBegin = 0, probeEnd = 0;

// Decodes as far as the class, in 32-bit mode: legacy prefixes, then the first opcode byte.
// C4/C5 and 62 are VEX and EVEX only with the top two bits of the next byte set (otherwise
// LES, LDS and BOUND, which need a memory operand).
void Classify(const std::uint8_t* p, InstructionClasses& c) {
    for (;;) {
        switch (*p) {
        case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
            ++p;
            continue;
        default:
            break;
        }
        break;
    }
    const std::uint8_t op = p[0];
    if (op >= 0xD8 && op <= 0xDF) {
        ++c.x87;
    } else if ((op == 0xC4 || op == 0xC5) && (p[1] & 0xC0) == 0xC0) {
        const std::uint8_t lengthByte = op == 0xC5 ? p[1] : p[2];  // ...L pp
        ++((lengthByte & 0x04) ? c.vex256 : c.vex128);
    } else if (op == 0x62 && (p[1] & 0xC0) == 0xC0) {
        const unsigned length = (p[3] >> 5) & 3;  // L'L in the third payload byte
        ++(length == 2 ? c.evex512 : c.evex);
    } else if (op == 0x0F) {
        const std::uint8_t second = p[1];
        if ((second >= 0x10 && second <= 0x17) || (second >= 0x28 && second <= 0x2F) || second == 0x38 ||
            second == 0x3A || (second >= 0x50 && second <= 0x7F) || second == 0xC2 ||
            (second >= 0xC4 && second <= 0xC6) || second >= 0xD0)
            ++c.sse;
    }
}

void OnStep(const ExceptionFrame& frame) {
    if (frame.eip < probeBegin || frame.eip >= probeEnd) return;
    ++counted.steps;
    Classify(reinterpret_cast<const std::uint8_t*>(frame.eip), counted);
}

}  // namespace

const char* RowThatRan(const InstructionClasses& c) {
    if (c.evex512 != 0) return "avx512";
    if (c.vex256 != 0 || c.evex != 0) return "avx2";
    if (c.sse != 0 || c.vex128 != 0) return "sse2";
    if (c.x87 != 0) return "x87";
    return "none";
}

void StartRowProbe(std::uint32_t begin, std::uint32_t end) {
    counted = {};
    probeBegin = begin, probeEnd = end;
    SetSingleStepHandler(OnStep);
}

InstructionClasses StopRowProbe() {
    SetSingleStepHandler(nullptr);
    return counted;
}
