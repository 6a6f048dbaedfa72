// This program's own loader for a 32-bit Windows DLL that imports nothing: maps the
// sections at a base of our choosing, applies the base relocations, finds an export by
// name, and protects the pages as the sections ask.
#pragma once

#include <cstdint>

struct MappedDll {
    const char* error = nullptr;       // why it could not be mapped; null when it was
    std::uint32_t base = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t preferredBase = 0;   // the base the file was linked for
    std::uint32_t relocations = 0;     // 32-bit fixups applied
    std::uint32_t entryPoint = 0;      // address of the entry point, 0 when there is none
    std::uint32_t sectionCount = 0;
    struct Section {
        std::uint32_t begin, end;      // addresses
        bool executable, writable;
    } sections[16];

    bool Contains(std::uint32_t address, std::uint32_t bytes) const {
        return address >= base && address - base <= imageSize && bytes <= imageSize - (address - base);
    }
    bool InExecutableSection(std::uint32_t address) const;
};

// Maps the file at base (page-aligned; [base, limit) is free memory). The page before the
// image and the one after it are left unmapped.
MappedDll MapDll(const std::uint8_t* file, std::uint32_t fileBytes, std::uint32_t base, std::uint32_t limit);

// The address of the export of that name, 0 when there is none (or it is forwarded).
// ordinal receives its ordinal.
std::uint32_t FindExport(const MappedDll& dll, const char* name, std::uint32_t* ordinal);
