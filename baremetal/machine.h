// The bare machine the payload runs on: the console, power, CPU registers, exceptions,
// paging and the trampoline that calls into the DLL as a host does.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---- Console and power ----

// Bytes to port 0xE9, which the emulator copies to its standard output. Knows %s %c %d %u
// %x with a width, a 0 flag and #.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintList(const char* format, va_list args);

// Ends the emulator (the eight bytes "Shutdown" to port 0x8900).
[[noreturn]] void PowerOff();

// ---- Disk ----

// Reads sectors of the primary ATA disk by LBA (polled PIO, interrupts off). False on a
// disk error.
bool ReadSectors(std::uint32_t firstSector, std::uint32_t count, void* destination);

// ---- CPU ----

struct CpuidResult {
    std::uint32_t eax, ebx, ecx, edx;
};
CpuidResult Cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0);

std::uint32_t ReadCr0();
void WriteCr0(std::uint32_t value);
std::uint32_t ReadCr2();
std::uint32_t ReadCr4();
void WriteCr4(std::uint32_t value);
std::uint64_t ReadXcr0();    // needs CR4.OSXSAVE
void WriteXcr0(std::uint64_t value);

namespace cr0 {
constexpr std::uint32_t MP = 1u << 1, EM = 1u << 2, TS = 1u << 3, NE = 1u << 5, WP = 1u << 16, PG = 1u << 31;
}
namespace cr4 {
constexpr std::uint32_t OSFXSR = 1u << 9, OSXMMEXCPT = 1u << 10, OSXSAVE = 1u << 18;
}

// The caller's floating-point state: the x87 control and status words and MXCSR.
void WriteX87ControlWord(std::uint16_t word);  // also clears the x87's exception flags
std::uint16_t ReadX87ControlWord();
std::uint16_t ReadX87StatusWord();
void ResetX87();                               // fninit: masked, extended precision, empty
void WriteMxcsr(std::uint32_t value);
std::uint32_t ReadMxcsr();
std::uint32_t MxcsrMask();                     // the MXCSR bits this CPU has (FXSAVE's mask)

// ---- Exceptions ----

// What the exception stubs (start.S) leave on the stack: pushal's registers, the vector,
// the error code (0 where the CPU gives none), then what the CPU pushed.
struct ExceptionFrame {
    std::uint32_t edi, esi, ebp, espAtPushal, ebx, edx, ecx, eax;
    std::uint32_t vector, errorCode;
    std::uint32_t eip, cs, eflags;
};

// Installs an interrupt gate for each of the 32 exception vectors. Every exception is a
// finding: it is reported (with FaultContext) and the machine powers off, except a
// single-step trap while a SingleStepHandler is set.
void InstallExceptionHandlers();
void SetSingleStepHandler(void (*handler)(const ExceptionFrame&));

// Where the DLL lies, so that a fault's address is given as an offset into it.
void SetDllRange(std::uint32_t begin, std::uint32_t end);
// Prints what was running, after a fault's registers.
void SetFaultContext(void (*describe)());

// ---- Paging ----

// Identity-maps everything below layout::MappedTop with 4 KiB pages, writable, all but
// page 0 and the frame guard page, and turns paging on with write protection for ring 0.
void EnablePaging();
// Changes one page: present or not, and writable or read-only.
void SetPage(std::uint32_t address, bool present, bool writable);

// ---- Calling the DLL ----

// One call into the DLL as a host makes it (start.S): the arguments are pushed on a stack
// of the caller's choosing, ebx, esi, edi and ebp hold marks that must come back.
struct HostCall {
    std::uint32_t function;
    std::uint32_t argCount;       // up to 3
    std::uint32_t args[3];
    std::uint32_t stackPointer;   // esp at the call instruction, the arguments above it
    std::uint32_t calleePops;     // stdcall: the callee removes the arguments
    std::uint32_t trace;          // nonzero: a single-step trap after every instruction
    std::uint32_t result;         // eax
    std::uint32_t kept;           // 1: ebx, esi, edi, ebp and esp came back as they must
    std::uint32_t flagsAfter;     // EFLAGS as the callee returned them
};
static_assert(sizeof(HostCall) == 44, "start.S knows the offsets");

extern "C" std::uint32_t CallAsHost(HostCall* call);
