// The bare-metal run: maps the DLL that the run script placed in memory with this program's
// own loader, checks its table, and plays the case file through its frame callback under
// every operating-system state this CPU has, as a host calls it: the stack and the caller's
// floating-point state change from call to call, the records are read-only, the frame sits
// against an unmapped page. Prints what it finds on the console; run_model.sh judges it.
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "baremetal/case_file.h"
#include "baremetal/layout.h"
#include "baremetal/machine.h"
#include "baremetal/pe_image.h"
#include "baremetal/row_probe.h"
#include "baremetal/run_record.h"
#include "host/filter_declaration.h"

namespace {

// ---- The CPU and the states the operating system may put it in ----

struct Cpu {
    char vendor[13];
    std::uint32_t family, model;
    bool fxsr, sse, sse2, xsave, avx, avx2, avx512;  // avx512: F, BW and VL
    std::uint64_t xcr0Supported;
    std::uint32_t mxcsrMask;
};

Cpu DescribeCpu() {
    Cpu cpu{};
    const CpuidResult zero = Cpuid(0);
    std::memcpy(cpu.vendor, &zero.ebx, 4);
    std::memcpy(cpu.vendor + 4, &zero.edx, 4);
    std::memcpy(cpu.vendor + 8, &zero.ecx, 4);
    const CpuidResult one = Cpuid(1);
    cpu.family = (one.eax >> 8) & 15;
    cpu.model = (one.eax >> 4) & 15;
    if (cpu.family == 6 || cpu.family == 15) cpu.model |= ((one.eax >> 16) & 15) << 4;
    if (cpu.family == 15) cpu.family += (one.eax >> 20) & 0xFF;
    cpu.fxsr = (one.edx >> 24) & 1;
    cpu.sse = (one.edx >> 25) & 1;
    cpu.sse2 = (one.edx >> 26) & 1;
    cpu.xsave = (one.ecx >> 26) & 1;
    cpu.avx = (one.ecx >> 28) & 1;
    if (zero.eax >= 7) {
        const CpuidResult seven = Cpuid(7, 0);
        cpu.avx2 = (seven.ebx >> 5) & 1;
        cpu.avx512 = ((seven.ebx >> 16) & 1) && ((seven.ebx >> 30) & 1) && ((seven.ebx >> 31) & 1);
    }
    if (cpu.xsave && zero.eax >= 0xD) {
        const CpuidResult d = Cpuid(0xD, 0);
        cpu.xcr0Supported = std::uint64_t(d.edx) << 32 | d.eax;
    }
    return cpu;
}

// x87 and SSE ready as an operating system leaves them: no emulation, native x87 errors
// (#MF), SIMD exceptions as #XM.
void EnableFloatingPoint(Cpu& cpu) {
    WriteCr0((ReadCr0() & ~(cr0::EM | cr0::TS)) | cr0::MP | cr0::NE);
    ResetX87();
    if (cpu.fxsr && cpu.sse) {
        WriteCr4(ReadCr4() | cr4::OSFXSR | cr4::OSXMMEXCPT);
        cpu.mxcsrMask = MxcsrMask();
        WriteMxcsr(0x1F80);
    }
}

struct OsState {
    char name[24];
    bool osxsave;
    std::uint64_t xcr0;
};

// The states in the order they run: everything this CPU has, then less and less, then no
// XSAVE at all, then everything again (XCR0 takes only these: the AVX state needs the SSE
// state, and the three AVX-512 parts go together). Each change comes between two calls.
int OsStates(const Cpu& cpu, OsState* states) {
    if (!cpu.xsave) {
        states[0] = {"no-xsave", false, 0};
        return 1;
    }
    std::uint64_t top = 0x3;  // x87 and SSE
    if (cpu.avx && (cpu.xcr0Supported & 0x7) == 0x7) top = 0x7;
    if (cpu.avx512 && (cpu.xcr0Supported & 0xE7) == 0xE7) top = 0xE7;  // opmask, ZMM0-15 upper, ZMM16-31
    int n = 0;
    const auto add = [&](bool osxsave, std::uint64_t xcr0) {
        OsState& s = states[n++];
        s.osxsave = osxsave;
        s.xcr0 = xcr0;
        if (!osxsave) {
            std::memcpy(s.name, "osxsave-off", 12);
            return;
        }
        std::memcpy(s.name, "xcr0=0x", 7);
        char* p = s.name + 7;
        if (xcr0 >= 16) *p++ = "0123456789abcdef"[(xcr0 >> 4) & 15];
        *p++ = "0123456789abcdef"[xcr0 & 15];
        *p = 0;
    };
    add(true, top);
    if (top == 0xE7) add(true, 0x7);
    if (top != 0x3) add(true, 0x3);
    add(true, 0x1);  // x87 alone: SSE still runs (CR4.OSFXSR), but XSAVE keeps no vector state
    add(false, 0);
    add(true, top);
    return n;
}

void ApplyOsState(const OsState& s) {
    if (!s.osxsave) {
        WriteCr4(ReadCr4() & ~cr4::OSXSAVE);
        return;
    }
    WriteCr4(ReadCr4() | cr4::OSXSAVE);
    WriteXcr0(s.xcr0);
}

// ---- The caller's floating-point state ----

// The host may call with any x87 and MXCSR setting; the decisions must not change, nothing
// may trap, and both must come back as they were. The settings that trap on a mistake come
// last, so that a decision that changes with the rounding is seen before a trap ends the run.
struct CallerState {
    const char* name;
    std::uint16_t x87;
    std::uint32_t mxcsr;
};

constexpr CallerState CallerStates[] = {
    {"default", 0x037F, 0x1F80},
    {"x87 24-bit", 0x007F, 0x1F80},
    {"x87 toward zero", 0x0F7F, 0x1F80},
    {"MXCSR toward zero", 0x037F, 0x7F80},
    {"MXCSR toward zero, FTZ and DAZ", 0x037F, 0xFFC0},
    {"MXCSR down", 0x037F, 0x3F80},
    {"MXCSR up", 0x037F, 0x5F80},
    {"x87 exceptions unmasked", 0x0340, 0x1F80},
    {"MXCSR exceptions unmasked", 0x037F, 0x0000},
    {"24-bit, toward zero, unmasked", 0x0C40, 0xE040},
};
constexpr std::uint32_t CallerStateCount = sizeof CallerStates / sizeof CallerStates[0];

struct FloatingPoint {
    std::uint16_t control, status;
    std::uint32_t mxcsr;
};

// The status word's parts that only this caller changes: exception flags, stack fault,
// error summary and the stack top.
constexpr std::uint16_t StatusKept = 0x38FF;

// ---- Where a call's frame and records lie ----

enum Placement : std::uint32_t { EndsAtGuardPage, StartsAfterGuardPage, Inside, PlacementCount };
const char* const PlacementNames[] = {"frame ends at an unmapped page", "frame starts after an unmapped page",
                                      "frame between guard bytes"};
constexpr std::uint32_t GuardBytes = 64;

// The host's records on a page of their own, read-only while the DLL runs.
struct alignas(4096) RecordPage {
    std::uint8_t instance[0x100];
    std::uint8_t frame[0x80];
    std::int32_t sliders[3];
    std::int32_t checks[7];
    std::uint8_t rest[4096 - 0x100 - 0x80 - 40];
};
static_assert(sizeof(RecordPage) == 4096);
RecordPage records;

// The stack the DLL runs on, with an unmapped page below it.
alignas(4096) std::uint8_t callStack[4096 + 65536];
constexpr std::uint32_t StackOffsets = 16;  // every 4-byte offset modulo 64

std::uint8_t GuardByte(std::uint32_t i) { return std::uint8_t(0xA5 ^ (i * 29)); }

// ---- The run ----

struct Context {
    const char* what = "starting";
    const OsState* state = nullptr;
    const CaseRecord* record = nullptr;
    std::uint32_t call = 0;
    const CallerState* caller = nullptr;
    std::uint32_t stackOffset = 0;
    Placement placement = Inside;
};
Context context;

void DescribeContext() {
    Print("  during: %s", context.what);
    if (context.state) Print(", state %s", context.state->name);
    if (context.record) {
        Print(", call %u, case \"%s\" (%s, stack +%u, %s)", context.call, context.record->name, context.caller->name,
              context.stackOffset, PlacementNames[context.placement]);
    }
    Print("\n");
}

template <typename Visit>
void ForEachCase(const CaseFileHeader& file, Visit visit) {
    const auto* c = reinterpret_cast<const CaseRecord*>(&file + 1);
    for (std::uint32_t i = 0; i < file.caseCount; ++i) {
        visit(*c);
        c = reinterpret_cast<const CaseRecord*>(reinterpret_cast<const std::uint8_t*>(c) + c->recordBytes);
    }
}

class Runner {
public:
    Runner(const Cpu& cpu, const MappedDll& dll, FrameCallback callback)
        : cpu_(cpu), dll_(dll), callback_(reinterpret_cast<std::uint32_t>(callback)) {}

    // One call of the frame callback with the case's frame, as the host makes it.
    void Call(const CaseRecord& c, const CallerState& caller, bool trace) {
        const std::uint32_t n = context.call = calls_++;
        context.record = &c;
        context.caller = &caller;
        context.stackOffset = 4 * ((n / CallerStateCount) % StackOffsets);
        context.placement = Placement((n / (CallerStateCount * StackOffsets)) % PlacementCount);

        const std::uint32_t spanBytes = c.spanPixels * 6;
        const auto* input = reinterpret_cast<const std::uint8_t*>(&c + 1);
        const std::uint8_t* expected = input + spanBytes;
        std::uint8_t* span = PlaceSpan(spanBytes, n);
        std::memcpy(span, input, spanBytes);
        std::uint8_t* pixels = spanBytes != 0 ? span + 6 * c.firstRow : span;

        WriteRecords(c, pixels, n);
        FloatingPoint before = SetCallerState(caller);
        HostCall call{};
        call.function = callback_;
        call.argCount = 2;
        call.args[0] = reinterpret_cast<std::uint32_t>(records.instance);
        call.args[1] = reinterpret_cast<std::uint32_t>(records.frame);
        call.stackPointer = (reinterpret_cast<std::uint32_t>(callStack + sizeof callStack) - 1024) + context.stackOffset;
        call.trace = trace;
        SetPage(reinterpret_cast<std::uint32_t>(&records), true, false);
        if (trace) StartRowProbe(dll_.base, dll_.base + dll_.imageSize);
        CallAsHost(&call);
        if (trace) probe_ = StopRowProbe();
        const FloatingPoint after = ReadFloatingPoint();
        ResetX87();
        if (HasMxcsr()) WriteMxcsr(0x1F80);
        SetPage(reinterpret_cast<std::uint32_t>(&records), true, true);

        // Every check runs: a call reports each thing it got wrong, a flag left in MXCSR and
        // the pixels it decided otherwise alike.
        bool ok = Check(call.result == 1, "the callback returned %d", int(call.result));
        ok &= Check(call.kept == 1, "ebx, esi, edi, ebp or esp did not come back");
        ok &= Check((call.flagsAfter & 0x400) == 0, "the direction flag is set after the call");
        ok &= Check(after.control == before.control, "the x87 control word changed from %#x to %#x", before.control,
                    after.control);
        ok &= Check((after.status & StatusKept) == (before.status & StatusKept),
                    "the x87 status word changed from %#x to %#x", before.status, after.status);
        ok &= Check(after.mxcsr == before.mxcsr, "MXCSR changed from %#x to %#x", before.mxcsr, after.mxcsr);
        ok &= CompareSpan(c, span, input, expected);
        ok &= CheckGuards(span, spanBytes);
        ++(ok ? passed_ : failed_);
    }

    // Every case: those marked for it under each caller state in turn (so all of them meet
    // the rounding settings before the settings that trap), the others each under one.
    void PlayCases(const CaseFileHeader& file) {
        for (const CallerState& caller : CallerStates) {
            ForEachCase(file, [&](const CaseRecord& c) {
                if (c.flags & CaseEveryCallerState) Call(c, caller, false);
            });
        }
        ForEachCase(file, [&](const CaseRecord& c) {
            if (!(c.flags & CaseEveryCallerState)) Call(c, CallerStates[next_++ % CallerStateCount], false);
        });
    }

    // The probe case single-stepped: which row ran, and how many instructions a pixel.
    void ProbeRow(const CaseRecord& probe) {
        Call(probe, CallerStates[0], true);
        const InstructionClasses& p = probe_;
        const std::uint32_t pixels = std::uint32_t(probe.width) * std::uint32_t(probe.height);
        const std::uint32_t tenths = pixels ? (p.steps * 10 + pixels / 2) / pixels : 0;
        Print("state %s: row %s (%u instructions, %u.%u a pixel; x87 %u, sse %u, vex128 %u, vex256 %u, evex %u, "
              "evex512 %u)\n",
              context.state->name, RowThatRan(p), p.steps, tenths / 10, tenths % 10, p.x87, p.sse, p.vex128,
              p.vex256, p.evex, p.evex512);
    }

    std::uint32_t passed() const { return passed_; }
    std::uint32_t failed() const { return failed_; }

private:
    bool HasMxcsr() const { return cpu_.fxsr && cpu_.sse; }

    FloatingPoint SetCallerState(const CallerState& caller) {
        ResetX87();
        WriteX87ControlWord(caller.x87);
        if (HasMxcsr()) WriteMxcsr(caller.mxcsr & cpu_.mxcsrMask);
        return ReadFloatingPoint();
    }

    FloatingPoint ReadFloatingPoint() const {
        return {ReadX87ControlWord(), ReadX87StatusWord(), HasMxcsr() ? ReadMxcsr() : 0};
    }

    // The span where this call's placement puts it, with its guard bytes written.
    std::uint8_t* PlaceSpan(std::uint32_t spanBytes, std::uint32_t n) {
        std::uint8_t* span;
        switch (context.placement) {
        case EndsAtGuardPage: span = reinterpret_cast<std::uint8_t*>(layout::FrameGuardPage) - spanBytes; break;
        case StartsAfterGuardPage:
            span = reinterpret_cast<std::uint8_t*>(layout::FrameGuardPage + layout::PageSize);
            break;
        default: span = reinterpret_cast<std::uint8_t*>(layout::FrameArea + layout::PageSize) + 2 * (n % 32); break;
        }
        // No pixels: the pointer itself lies in the unmapped page, so any access faults.
        if (spanBytes == 0) return reinterpret_cast<std::uint8_t*>(layout::FrameGuardPage) + 6 * (n % 600);
        guardBefore_ = context.placement != StartsAfterGuardPage;
        guardAfter_ = context.placement != EndsAtGuardPage;
        for (std::uint32_t i = 0; i < GuardBytes; ++i) {
            if (guardBefore_) span[-std::int32_t(GuardBytes) + std::int32_t(i)] = GuardByte(i);
            if (guardAfter_) span[spanBytes + i] = GuardByte(i + GuardBytes);
        }
        return span;
    }

    bool CheckGuards(const std::uint8_t* span, std::uint32_t spanBytes) {
        if (spanBytes == 0) return true;
        for (std::uint32_t i = 0; i < GuardBytes; ++i) {
            if (guardBefore_ && span[-std::int32_t(GuardBytes) + std::int32_t(i)] != GuardByte(i))
                return Check(false, "the guard byte %u before the frame changed", GuardBytes - i);
            if (guardAfter_ && span[spanBytes + i] != GuardByte(i + GuardBytes))
                return Check(false, "the guard byte %u after the frame changed", i);
        }
        return true;
    }

    // Junk in every host field, the settings where the module reads them; any nonzero
    // number is a checked box.
    void WriteRecords(const CaseRecord& c, std::uint8_t* pixels, std::uint32_t n) {
        for (std::uint32_t i = 0; i < sizeof records.instance; ++i) records.instance[i] = std::uint8_t(0x5C ^ (i * 7 + n));
        for (std::uint32_t i = 0; i < sizeof records.frame; ++i) records.frame[i] = std::uint8_t(0xC3 ^ (i * 13 + n));
        static const std::int32_t onValues[] = {1, 2, -1, 7, INT_MIN, 1000};
        records.sliders[0] = c.tolerance;
        records.sliders[1] = records.sliders[2] = 0x0BADF00D;
        for (int i = 0; i < 5; ++i) records.checks[i] = (c.switches >> i) & 1 ? onValues[n % 6] : 0;
        records.checks[5] = records.checks[6] = 0x0BADF00D;
        auto* instance = reinterpret_cast<FilterInstance*>(records.instance);
        auto* frame = reinterpret_cast<FrameInfo*>(records.frame);
        instance->sliderValues = records.sliders;
        instance->checkValues = records.checks;
        frame->pixels = reinterpret_cast<YCbCrPixel*>(pixels);
        frame->width = c.width;
        frame->height = c.height;
        frame->pitch = c.pitch;
    }

    bool CompareSpan(const CaseRecord& c, const std::uint8_t* got, const std::uint8_t* input,
                     const std::uint8_t* expected) {
        const std::uint32_t bytes = c.spanPixels * 6;
        std::uint32_t i = 0;
        while (i < bytes && got[i] == expected[i]) ++i;
        if (i == bytes) return true;
        const std::int32_t pixel = std::int32_t(i / 6), offset = pixel - std::int32_t(c.firstRow);
        std::int32_t row, column;
        if (c.pitch > 0) {
            row = offset / c.pitch, column = offset - row * c.pitch;
        } else {
            const std::int32_t stride = -c.pitch;
            row = offset >= 0 ? 0 : (-offset + stride - 1) / stride, column = offset + row * stride;
        }
        const auto value = [](const std::uint8_t* p, int k) { return int(std::int16_t(p[2 * k] | p[2 * k + 1] << 8)); };
        const std::uint8_t *g = got + 6 * pixel, *e = expected + 6 * pixel, *in = input + 6 * pixel;
        return Check(false, "pixel at row %d, column %d is (%d, %d, %d), expected (%d, %d, %d), was (%d, %d, %d)", row,
                     column, value(g, 0), value(g, 1), value(g, 2), value(e, 0), value(e, 1), value(e, 2), value(in, 0),
                     value(in, 1), value(in, 2));
    }

    bool Check(bool ok, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        if (ok) return true;
        if (FirstOfItsKind(format)) {
            Print("FAIL: state %s, call %u, case \"%s\" (%s, stack +%u, %s): ", context.state->name, context.call,
                  context.record->name, context.caller->name, context.stackOffset, PlacementNames[context.placement]);
            va_list args;
            va_start(args, format);
            PrintList(format, args);
            va_end(args);
            Print("\n");
        }
        return false;
    }

    // A few lines of each kind of failure (each check's message), so that a flag left in
    // MXCSR on every call cannot hide the one pixel decided otherwise.
    bool FirstOfItsKind(const char* format) {
        for (Kind& kind : kinds_) {
            if (kind.format == nullptr) kind.format = format;
            if (kind.format == format) return ++kind.printed <= 4;
        }
        return false;
    }

    const Cpu& cpu_;
    const MappedDll& dll_;
    std::uint32_t callback_;
    std::uint32_t calls_ = 0, next_ = 0, passed_ = 0, failed_ = 0;
    struct Kind {
        const char* format;
        std::uint32_t printed;
    } kinds_[16] = {};
    bool guardBefore_ = false, guardAfter_ = false;
    InstructionClasses probe_;
};

[[noreturn]] void Stop(const char* why) {
    Print("FAIL: %s\n", why);
    DescribeContext();
    Print("tambril-baremetal: end\n");
    PowerOff();
}

// The files as run_model.sh laid them out on the disk.
struct Files {
    const std::uint8_t* dll;
    std::uint32_t dllBytes;
    const CaseFileHeader* cases;
};

Files ReadFiles() {
    context.what = "reading the disk";
    alignas(4) static std::uint8_t sector[layout::SectorSize];
    if (!ReadSectors(layout::RunRecordSector, 1, sector)) Stop("the disk cannot be read");
    const auto& run = *reinterpret_cast<const RunRecord*>(sector);
    if (std::memcmp(run.magic, RunRecordMagic, sizeof run.magic) != 0) Stop("no run record on the disk");
    if (run.dllBytes > layout::DllFileLimit - layout::DllFile) Stop("the DLL file is larger than its room");
    if (run.casesBytes > layout::CaseFileLimit - layout::CaseFile) Stop("the case file is larger than its room");
    const auto sectors = [](std::uint32_t bytes) { return (bytes + layout::SectorSize - 1) / layout::SectorSize; };
    auto* dll = reinterpret_cast<std::uint8_t*>(layout::DllFile);
    auto* cases = reinterpret_cast<std::uint8_t*>(layout::CaseFile);
    if (!ReadSectors(run.dllSector, sectors(run.dllBytes), dll) ||
        !ReadSectors(run.casesSector, sectors(run.casesBytes), cases))
        Stop("the disk cannot be read");
    if (Fnv1a(dll, run.dllBytes) != run.dllFnv1a) Stop("the DLL file did not arrive whole");

    const auto& file = *reinterpret_cast<const CaseFileHeader*>(cases);
    if (std::memcmp(file.magic, CaseFileMagic, sizeof file.magic) != 0 || file.fileBytes != run.casesBytes)
        Stop("the disk holds no case file");
    if (Fnv1a(cases + sizeof file, file.fileBytes - sizeof file) != file.bodyFnv1a)
        Stop("the case file did not arrive whole");
    Print("files: dll %u bytes (FNV-1a %#08x), %u cases (seed %#x)\n", run.dllBytes, run.dllFnv1a, file.caseCount,
          file.seed);
    return {dll, run.dllBytes, &file};
}

const CaseRecord& RowProbeCase(const CaseFileHeader& file) {
    const CaseRecord* probe = nullptr;
    ForEachCase(file, [&](const CaseRecord& c) {
        if (!probe && (c.flags & CaseRowProbe)) probe = &c;
    });
    if (!probe) Stop("the case file has no row probe");
    return *probe;
}

MappedDll LoadDll(const Files& files) {
    context.what = "mapping the DLL";
    MappedDll dll = MapDll(files.dll, files.dllBytes, layout::DllImage, layout::DllImageLimit);
    if (dll.error) Stop(dll.error);
    SetDllRange(dll.base, dll.base + dll.imageSize);
    Print("dll: linked for %#08x, mapped at %#08x, %u relocations applied\n", dll.preferredBase, dll.base,
          dll.relocations);
    return dll;
}

// Calls a function of the DLL on this program's stack, checking what a callee must keep.
std::uint32_t CallDll(std::uint32_t function, std::uint32_t argCount, const std::uint32_t* args, bool calleePops) {
    HostCall call{};
    call.function = function;
    call.argCount = argCount;
    for (std::uint32_t i = 0; i < argCount; ++i) call.args[i] = args[i];
    call.stackPointer = reinterpret_cast<std::uint32_t>(callStack + sizeof callStack) - 64;
    call.calleePops = calleePops;
    CallAsHost(&call);
    if (!call.kept) Stop("the DLL did not keep ebx, esi, edi, ebp or esp");
    return call.result;
}

// The table as the host reads it: its pointers lead to the right texts at the new base.
FrameCallback ReadTable(const MappedDll& dll, std::uint32_t getFilterTable) {
    context.what = "calling GetFilterTable";
    const std::uint32_t address = CallDll(getFilterTable, 0, nullptr, false);
    if (CallDll(getFilterTable, 0, nullptr, false) != address) Stop("GetFilterTable returns different addresses");
    if (!dll.Contains(address, sizeof(FilterTable))) Stop("the table does not lie in the image");
    const auto& table = *reinterpret_cast<const FilterTable*>(address);
    const auto text = [&](const char* p, const char* want) {
        const std::uint32_t n = std::uint32_t(std::strlen(want)) + 1;
        return dll.Contains(reinterpret_cast<std::uint32_t>(p), n) && std::memcmp(p, want, n) == 0;
    };
    if (table.flags != FlagHasInformation || table.sliderCount != 1 || table.checkCount != 5)
        Stop("the table's flags or counts are wrong");
    if (!text(table.name, "TAMBRIL")) Stop("the display name is not \"TAMBRIL\" at the new base");
    if (!dll.Contains(reinterpret_cast<std::uint32_t>(table.sliderLabels), 4) ||
        !text(table.sliderLabels[0], "\x8B\x96\x97\x65\x95\x9D"))
        Stop("the slider label is wrong at the new base");
    const char* const checkLabels[5] = {"R", "G", "B", "lower", "upper"};
    if (!dll.Contains(reinterpret_cast<std::uint32_t>(table.checkLabels), 20)) Stop("the check-box labels are outside");
    for (int i = 0; i < 5; ++i)
        if (!text(table.checkLabels[i], checkLabels[i])) Stop("a check-box label is wrong at the new base");
    if (!dll.Contains(reinterpret_cast<std::uint32_t>(table.sliderDefaults), 4) || table.sliderDefaults[0] != 16)
        Stop("the slider default is wrong");
    const auto callback = reinterpret_cast<std::uint32_t>(table.frameCallback);
    if (!dll.InExecutableSection(callback)) Stop("the frame callback is not in the DLL's code");
    Print("table: at dll+%#x, frame callback at dll+%#x\n", address - dll.base, callback - dll.base);
    return table.frameCallback;
}

}  // namespace

extern "C" [[noreturn]] void BareMetalMain() {
    Print("tambril-baremetal: start\n");
    InstallExceptionHandlers();
    SetFaultContext(DescribeContext);
    Cpu cpu = DescribeCpu();
    EnableFloatingPoint(cpu);
    Print("cpu: %s family %u model %u:%s%s%s%s%s%s%s; XCR0 may hold %#llx\n", cpu.vendor, cpu.family, cpu.model,
          cpu.fxsr ? " fxsr" : "", cpu.sse ? " sse" : "", cpu.sse2 ? " sse2" : "", cpu.xsave ? " xsave" : "",
          cpu.avx ? " avx" : "", cpu.avx2 ? " avx2" : "", cpu.avx512 ? " avx512f/bw/vl" : "", cpu.xcr0Supported);
    EnablePaging();
    SetPage(reinterpret_cast<std::uint32_t>(callStack), false, false);

    const Files files = ReadFiles();
    const CaseFileHeader& file = *files.cases;
    const MappedDll dll = LoadDll(files);
    std::uint32_t ordinal = 0;
    const std::uint32_t getFilterTable = FindExport(dll, "GetFilterTable", &ordinal);
    if (getFilterTable == 0 || !dll.InExecutableSection(getFilterTable)) Stop("GetFilterTable is not exported as code");
    if (ordinal != 1) Stop("GetFilterTable is not ordinal 1");
    if (dll.entryPoint) {
        context.what = "calling the entry point (process attach)";
        const std::uint32_t attach[3] = {dll.base, 1, 0};
        if (CallDll(dll.entryPoint, 3, attach, true) == 0) Stop("the entry point refused to load");
    }
    const FrameCallback callback = ReadTable(dll, getFilterTable);

    Runner runner(cpu, dll, callback);
    const CaseRecord& probe = RowProbeCase(file);
    OsState states[8];
    const int stateCount = OsStates(cpu, states);
    for (int s = 0; s < stateCount; ++s) {
        context.state = &states[s];
        context.what = "calling the frame callback";
        ApplyOsState(states[s]);
        const std::uint32_t passed = runner.passed(), failed = runner.failed();
        runner.ProbeRow(probe);
        runner.PlayCases(file);
        Print("state %s: %u calls passed, %u failed\n", states[s].name, runner.passed() - passed,
              runner.failed() - failed);
        context.record = nullptr;
    }
    context.state = nullptr;

    context.what = "after the last frame";
    if (ReadTable(dll, getFilterTable) != callback) Stop("the table changed");
    if (dll.entryPoint) {
        const std::uint32_t detach[3] = {dll.base, 0, 0};
        CallDll(dll.entryPoint, 3, detach, true);
    }
    Print("tambril-baremetal: %u passed, %u failed\n", runner.passed(), runner.failed());
    Print("tambril-baremetal: end\n");
    PowerOff();
}
