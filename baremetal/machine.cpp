// The bare machine: console, power, registers, exceptions and paging.
#include "baremetal/machine.h"

#include <cstdarg>

#include "baremetal/layout.h"

namespace {

void OutByte(std::uint16_t port, std::uint8_t value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

std::uint8_t InByte(std::uint16_t port) {
    std::uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PutChar(char c) { OutByte(0xE9, static_cast<std::uint8_t>(c)); }

void PutString(const char* s) {
    while (*s) PutChar(*s++);
}

// One number, right-aligned in width, padded with zeros or spaces.
void PutNumber(std::uint64_t value, unsigned base, bool negative, int width, bool zeros, const char* prefix) {
    // The longest number fits: 16 hex digits for 64 bits, 10 decimal digits for 32.
    char digits[24];
    int n = 0;
    // Digits come out lowest first, so they are stored and later printed backwards; the loop runs
    // at least once, so zero prints as "0".
    do {
        const unsigned digit = base == 16 ? unsigned(value & 15) : unsigned(std::uint32_t(value) % 10);
        digits[n++] = "0123456789abcdef"[digit];
        value = base == 16 ? value >> 4 : std::uint32_t(value) / 10;  // decimals are 32-bit here
    } while (value != 0);
    int length = n + (negative ? 1 : 0);
    for (const char* p = prefix; *p; ++p) ++length;
    // Spaces go before the sign and prefix, zeros after them: 0x1234 with "%#08x" has length 6 and
    // prints as 0x001234, while -5 in width 4 without the 0 flag prints as two spaces and -5.
    if (!zeros)
        for (; width > length; --width) PutChar(' ');
    if (negative) PutChar('-');
    PutString(prefix);
    if (zeros)
        for (; width > length; --width) PutChar('0');
    while (n > 0) PutChar(digits[--n]);
}

struct [[gnu::packed]] IdtGate {
    std::uint16_t offsetLow, selector;
    std::uint8_t zero, kind;
    std::uint16_t offsetHigh;
};
// The operand of lidt is exactly six bytes. Without the packing, two bytes of padding would
// precede base and the CPU would load a wrong table address.
struct [[gnu::packed]] TablePointer {
    std::uint16_t limit;
    std::uint32_t base;
};

alignas(8) IdtGate idt[32];
void (*singleStep)(const ExceptionFrame&) = nullptr;
void (*faultContext)() = nullptr;
// Equal until SetDllRange is called, so the range is empty and no earlier fault is given as an
// offset into the DLL.
std::uint32_t dllBegin = 0, dllEnd = 0;

// One page table maps 1024 * 4096 bytes = 4 MiB, so 0x06000000 bytes take 24 tables. Directory
// entries beyond these stay zero, which means not present.
constexpr std::uint32_t PageTables = layout::MappedTop / (1024 * layout::PageSize);
alignas(4096) std::uint32_t pageDirectory[1024];
// The alignment is required: the low 12 bits of a directory entry hold flags, not address bits.
alignas(4096) std::uint32_t pageTables[PageTables][1024];
constexpr std::uint32_t Present = 1, Writable = 2;

const char* VectorName(std::uint32_t vector) {
    static const char* const names[] = {
        "#DE divide error", "#DB debug", "NMI", "#BP breakpoint", "#OF overflow", "#BR bound range",
        "#UD invalid opcode", "#NM device not available", "#DF double fault", "coprocessor segment overrun",
        "#TS invalid TSS", "#NP segment not present", "#SS stack fault", "#GP general protection",
        "#PF page fault", "reserved", "#MF x87 floating-point error", "#AC alignment check",
        "#MC machine check", "#XM SIMD floating-point exception", "#VE virtualisation",
        "#CP control protection"};
    return vector < sizeof names / sizeof names[0] ? names[vector] : "reserved";
}

}  // namespace

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintList(format, args);
    va_end(args);
}

// Flags are taken in one order only: #, then 0, then the width, then any l. A new conversion must
// fetch its argument here, or the ones after it would read the wrong values.
void PrintList(const char* format, va_list args) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            PutChar(*p);
            continue;
        }
        ++p;
        bool alternate = false, zeros = false;
        if (*p == '#') alternate = true, ++p;
        if (*p == '0') zeros = true, ++p;
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int longs = 0;
        while (*p == 'l') ++longs, ++p;
        switch (*p) {
        case 'd': {
            const std::int32_t v = va_arg(args, std::int32_t);
            // Negating as unsigned also works for the lowest value: -2147483648 gives 2147483648,
            // where a signed negation would overflow.
            const std::uint32_t magnitude = v < 0 ? 0u - std::uint32_t(v) : std::uint32_t(v);
            PutNumber(magnitude, 10, v < 0, width, zeros, "");
            break;
        }
        case 'u': PutNumber(va_arg(args, std::uint32_t), 10, false, width, zeros, ""); break;
        case 'x': {
            // Only two or more l's fetch 64 bits; %d and %u fetch 32 bits whatever the count.
            const std::uint64_t v = longs >= 2 ? va_arg(args, std::uint64_t) : va_arg(args, std::uint32_t);
            PutNumber(v, 16, false, width, zeros, alternate ? "0x" : "");
            break;
        }
        case 's': {
            const char* s = va_arg(args, const char*);
            PutString(s ? s : "(null)");
            break;
        }
        case 'c': PutChar(static_cast<char>(va_arg(args, int))); break;
        case '%': PutChar('%'); break;
        default: PutChar('?'); break;
        }
    }
}

void PowerOff() {
    for (const char* p = "Shutdown"; *p; ++p) OutByte(0x8900, static_cast<std::uint8_t>(*p));
    // An NMI can wake the CPU from hlt even with interrupts disabled, hence the loop.
    for (;;) __asm__ volatile("cli; hlt");
}

namespace {

// The primary ATA channel's command block and its status bits.
constexpr std::uint16_t AtaData = 0x1F0, AtaCount = 0x1F2, AtaLba0 = 0x1F3, AtaLba1 = 0x1F4, AtaLba2 = 0x1F5,
                        AtaDrive = 0x1F6, AtaCommand = 0x1F7, AtaControl = 0x3F6;
constexpr std::uint8_t AtaBusy = 0x80, AtaFault = 0x20, AtaDataReady = 0x08, AtaError = 0x01;
constexpr std::uint8_t AtaReadSectors = 0x20;

// The status once the drive is no longer busy; 0xFF when it never gets there.
std::uint8_t AtaWait() {
    for (std::uint32_t i = 0; i < 10000000; ++i) {
        const std::uint8_t status = InByte(AtaCommand);
        if (!(status & AtaBusy)) return status;
    }
    // 0xFF has the error and fault bits set, so the callers' ordinary status tests treat a timeout
    // as a disk error.
    return 0xFF;
}

}  // namespace

// Splits the request into commands of at most 256 sectors: 300 become 256 and 44. The destination
// needs room for count * 512 bytes, and sector numbers must fit 28 bits, since only four bits go
// into the drive register. After a failure, sectors already read stay in the destination.
bool ReadSectors(std::uint32_t firstSector, std::uint32_t count, void* destination) {
    auto* out = static_cast<std::uint16_t*>(destination);
    OutByte(AtaControl, 0x02);  // no interrupts: this program polls
    while (count > 0) {
        const std::uint32_t n = count > 256 ? 256 : count;  // a count of 0 means 256
        if (AtaWait() & (AtaError | AtaFault)) return false;
        OutByte(AtaDrive, std::uint8_t(0xE0 | ((firstSector >> 24) & 0x0F)));  // master, LBA
        OutByte(AtaCount, std::uint8_t(n));
        OutByte(AtaLba0, std::uint8_t(firstSector));
        OutByte(AtaLba1, std::uint8_t(firstSector >> 8));
        OutByte(AtaLba2, std::uint8_t(firstSector >> 16));
        // Writing the command register starts the read, so the drive, count and address registers
        // must be complete by now.
        OutByte(AtaCommand, AtaReadSectors);
        for (std::uint32_t s = 0; s < n; ++s) {
            // The drive offers the data one sector at a time, so its status is checked again
            // before every 256 words.
            const std::uint8_t status = AtaWait();
            if ((status & (AtaError | AtaFault)) || !(status & AtaDataReady)) return false;
            std::uint32_t words = 256;
            // The instruction leaves out just past the sector, ready for the next one. It needs
            // the direction flag clear.
            __asm__ volatile("rep insw" : "+D"(out), "+c"(words) : "d"(AtaData) : "memory");
        }
        firstSector += n;
        count -= n;
    }
    return true;
}

CpuidResult Cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidResult r;
    __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(subleaf));
    return r;
}

std::uint32_t ReadCr0() {
    std::uint32_t v;
    __asm__ volatile("movl %%cr0, %0" : "=r"(v));
    return v;
}
void WriteCr0(std::uint32_t value) { __asm__ volatile("movl %0, %%cr0" : : "r"(value) : "memory"); }
std::uint32_t ReadCr2() {
    std::uint32_t v;
    __asm__ volatile("movl %%cr2, %0" : "=r"(v));
    return v;
}
std::uint32_t ReadCr4() {
    std::uint32_t v;
    __asm__ volatile("movl %%cr4, %0" : "=r"(v));
    return v;
}
void WriteCr4(std::uint32_t value) { __asm__ volatile("movl %0, %%cr4" : : "r"(value) : "memory"); }
std::uint64_t ReadXcr0() {
    std::uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t(high) << 32 | low;
}
// Raises #UD while CR4.OSXSAVE is clear, and #GP for a combination the CPU does not accept, so
// ApplyOsState sets the CR4 bit first.
void WriteXcr0(std::uint64_t value) {
    __asm__ volatile("xsetbv" : : "a"(std::uint32_t(value)), "d"(std::uint32_t(value >> 32)), "c"(0) : "memory");
}

// The flags are cleared first because a flag left pending when its exception is unmasked would
// raise #MF at a following x87 instruction.
void WriteX87ControlWord(std::uint16_t word) { __asm__ volatile("fnclex; fldcw %0" : : "m"(word) : "memory"); }
std::uint16_t ReadX87ControlWord() {
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
// The form without a wait does not raise a pending x87 exception, so OnException can use it while
// reporting #MF.
std::uint16_t ReadX87StatusWord() {
    std::uint16_t word;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}
void ResetX87() { __asm__ volatile("fninit" : : : "memory"); }
// A bit the CPU does not have raises #GP, so values from a table must first be masked with
// MxcsrMask.
void WriteMxcsr(std::uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory"); }
std::uint32_t ReadMxcsr() {
    std::uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
// FXSAVE writes 512 bytes to a 16-byte aligned area and puts the mask in bytes 28 to 31, lowest
// byte first.
std::uint32_t MxcsrMask() {
    alignas(16) static std::uint8_t area[512];
    __asm__ volatile("fxsave %0" : "=m"(area));
    const std::uint32_t mask = std::uint32_t(area[28]) | std::uint32_t(area[29]) << 8 |
                               std::uint32_t(area[30]) << 16 | std::uint32_t(area[31]) << 24;
    return mask != 0 ? mask : 0xFFBF;  // zero: a CPU from before the mask, without DAZ
}

extern "C" const std::uint32_t ExceptionStubs[32];

void InstallExceptionHandlers() {
    for (int v = 0; v < 32; ++v) {
        const std::uint32_t stub = ExceptionStubs[v];
        // The handler address is split in two: 0x00101234 gives 0x1234 low and 0x0010 high.
        // Selector 0x08 must name a code segment when an exception arrives.
        idt[v] = {std::uint16_t(stub & 0xFFFF), 0x08, 0, 0x8E, std::uint16_t(stub >> 16)};  // interrupt gate
    }
    // The limit is the offset of the last valid byte: 32 gates of 8 bytes give 255.
    const TablePointer pointer{sizeof idt - 1, reinterpret_cast<std::uint32_t>(idt)};
    __asm__ volatile("lidt %0" : : "m"(pointer));
}

void SetSingleStepHandler(void (*handler)(const ExceptionFrame&)) { singleStep = handler; }
void SetDllRange(std::uint32_t begin, std::uint32_t end) { dllBegin = begin, dllEnd = end; }
void SetFaultContext(void (*describe)()) { faultContext = describe; }

// Returns only for a single-step trap with a handler set, so that the interrupted code resumes.
// The CPU clears the trap flag on entry through the gate, so the handler is not itself stepped.
extern "C" void OnException(ExceptionFrame* frame) {
    if (frame->vector == 1 && singleStep != nullptr) {
        singleStep(*frame);
        return;
    }
    Print("FAULT: %s (vector %u) at eip %#08x", VectorName(frame->vector), frame->vector, frame->eip);
    if (frame->eip >= dllBegin && frame->eip < dllEnd) Print(" = dll+%#x", frame->eip - dllBegin);
    Print(", error code %#x", frame->errorCode);
    // CR2 holds the address of the latest page fault only, so another one before this point would
    // replace it.
    if (frame->vector == 14) Print(", address %#08x", ReadCr2());
    // An exception without a change of privilege pushes no esp. The interrupted code's esp is
    // therefore the address just past eflags, not espAtPushal.
    Print("\n  eax %08x ebx %08x ecx %08x edx %08x esi %08x edi %08x ebp %08x esp %08x eflags %08x\n", frame->eax,
          frame->ebx, frame->ecx, frame->edx, frame->esi, frame->edi, frame->ebp,
          reinterpret_cast<std::uint32_t>(&frame->eflags + 1), frame->eflags);
    if (frame->vector == 16) Print("  x87 status word %#x\n", ReadX87StatusWord());
    if (frame->vector == 19) Print("  MXCSR %#x\n", ReadMxcsr());
    if (faultContext) faultContext();
    Print("tambril-baremetal: stopped by a fault\ntambril-baremetal: end\n");
    PowerOff();
}

// Rewrites every entry, so SetPage changes must come after it. Each page maps to itself, as table
// 1, entry 2 gives 0x00402000, so execution carries on at the same addresses once paging is on.
void EnablePaging() {
    for (std::uint32_t t = 0; t < PageTables; ++t) {
        for (std::uint32_t i = 0; i < 1024; ++i) pageTables[t][i] = ((t * 1024 + i) * layout::PageSize) | Present | Writable;
        pageDirectory[t] = reinterpret_cast<std::uint32_t>(pageTables[t]) | Present | Writable;
    }
    pageTables[0][0] = 0;  // a null pointer faults
    // The top ten address bits choose the table and the next ten the entry: 0x04800000 is table
    // 18, entry 0.
    pageTables[layout::FrameGuardPage >> 22][(layout::FrameGuardPage >> 12) & 1023] = 0;
    __asm__ volatile("movl %0, %%cr3" : : "r"(pageDirectory) : "memory");
    // CR3 must already hold the directory when PG is set. Without WP, ring 0 code could write to
    // pages marked read-only, and the host's records would not be protected during a call.
    WriteCr0(ReadCr0() | cr0::PG | cr0::WP);
}

// Takes any address within the page, which must lie below layout::MappedTop, as the table index is
// not checked. The page keeps its identity mapping.
void SetPage(std::uint32_t address, bool present, bool writable) {
    std::uint32_t& entry = pageTables[address >> 22][(address >> 12) & 1023];
    entry = (address & ~(layout::PageSize - 1)) | (present ? Present : 0) | (writable ? Writable : 0);
    // The CPU may still hold the old translation; until it is dropped, the new rights might not
    // take effect.
    __asm__ volatile("invlpg (%0)" : : "r"(address) : "memory");
}
