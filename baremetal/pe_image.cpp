// Maps a PE32 DLL without Windows: headers, sections, base relocations, exports.
#include "baremetal/pe_image.h"

#include "baremetal/layout.h"
#include "baremetal/machine.h"

namespace {

// Assembles the value byte by byte, low byte first, so header fields and relocation targets can
// sit at odd addresses.
std::uint16_t Read16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Stops at the first difference or at the end of a, so the names match only if both end there:
// "Add" against "AddEx" compares the terminator with 'E' and gives false.
bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Offsets in the PE format.
constexpr std::uint32_t ImageFileMachineI386 = 0x14C, Pe32Magic = 0x10B;
constexpr std::uint32_t DirectoryExport = 0, DirectoryImport = 1, DirectoryBaseRelocation = 5;
constexpr std::uint32_t SectionExecute = 0x20000000, SectionWrite = 0x80000000;
constexpr std::uint32_t RelocationAbsolute = 0, RelocationHighLow = 3;

struct Directory {
    std::uint32_t rva, size;
};

}  // namespace

// The first section holding the address decides, with end exclusive. Addresses in the headers or
// in gaps between sections count as not executable.
bool MappedDll::InExecutableSection(std::uint32_t address) const {
    for (std::uint32_t i = 0; i < sectionCount; ++i)
        if (address >= sections[i].begin && address < sections[i].end) return sections[i].executable;
    return false;
}

// Memory from base up must already be writable, because the image is built in place. After a
// failure, error holds the reason and the image may be half written, but no page permission has
// changed: every check comes before the first SetPage.
MappedDll MapDll(const std::uint8_t* file, std::uint32_t fileBytes, std::uint32_t base, std::uint32_t limit) {
    MappedDll dll;
    const auto fail = [&](const char* why) {
        dll.error = why;
        return dll;
    };
    if (fileBytes < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail("no MZ header");
    const std::uint32_t pe = Read32(file + 0x3C);
    // 24 bytes are the signature and file header, 96 the PE32 optional header up to its
    // directories. Testing pe first keeps the subtraction from wrapping.
    if (pe > fileBytes || fileBytes - pe < 24 + 96) return fail("the PE header lies outside the file");
    if (Read32(file + pe) != 0x00004550) return fail("no PE signature");
    const std::uint8_t* header = file + pe + 4;
    const std::uint8_t* optional = header + 20;
    const std::uint32_t sectionCount = Read16(header + 2), optionalSize = Read16(header + 16);
    if (Read16(header) != ImageFileMachineI386) return fail("not an i386 image");
    if (Read16(optional) != Pe32Magic) return fail("not a PE32 image");
    if ((Read16(header + 18) & 0x2000) == 0) return fail("not marked as a DLL");
    // At least six directories are needed because index 5, base relocations, is read below. With
    // the usual 16, the optional header must hold 96 + 8 * 16 = 224 bytes.
    const std::uint32_t directoryCount = Read32(optional + 92);
    if (optionalSize < 96 || directoryCount < 6 || optionalSize < 96 + 8 * directoryCount)
        return fail("the optional header is too short");
    // The section table starts where the declared optional header size ends, so its position
    // follows the file, not a fixed structure size.
    const std::uint8_t* sectionHeaders = optional + optionalSize;
    if (sectionCount == 0 || sectionCount > 16 || std::uint32_t(sectionHeaders - file) + 40 * sectionCount > fileBytes)
        return fail("the section table lies outside the file");

    dll.base = base;
    dll.preferredBase = Read32(optional + 28);
    dll.imageSize = Read32(optional + 56);
    const std::uint32_t headerBytes = Read32(optional + 60);
    if (base == dll.preferredBase) return fail("the chosen base is the preferred one: relocations would go untested");
    // One page is held back below limit for the unmapped page that is set up after the image.
    if (dll.imageSize == 0 || dll.imageSize > limit - base - layout::PageSize || headerBytes > dll.imageSize ||
        headerBytes > fileBytes)
        return fail("the image does not fit where it is mapped");
    const auto directory = [&](std::uint32_t index) {
        return Directory{Read32(optional + 96 + 8 * index), Read32(optional + 100 + 8 * index)};
    };

    // The headers, then every section; what the file does not hold stays zero.
    std::uint8_t* const image = reinterpret_cast<std::uint8_t*>(base);
    for (std::uint32_t i = 0; i < dll.imageSize; ++i) image[i] = 0;
    for (std::uint32_t i = 0; i < headerBytes; ++i) image[i] = file[i];
    dll.sectionCount = sectionCount;
    for (std::uint32_t s = 0; s < sectionCount; ++s) {
        const std::uint8_t* h = sectionHeaders + 40 * s;
        const std::uint32_t virtualSize = Read32(h + 8), rva = Read32(h + 12), rawSize = Read32(h + 16),
                            rawOffset = Read32(h + 20), characteristics = Read32(h + 36);
        // A virtual size of zero falls back to the raw size. With virtual size 0x1800 and raw size
        // 0x200, 0x200 bytes are copied and 0x1600 stay zero; with 0x123 and 0x200, only 0x123 are
        // copied and the file padding is dropped.
        const std::uint32_t size = virtualSize != 0 ? virtualSize : rawSize;
        const std::uint32_t copy = rawSize < size ? rawSize : size;
        // Sections must start on a page boundary because write permission is granted by page.
        if (rva % layout::PageSize != 0 || rva > dll.imageSize || size > dll.imageSize - rva)
            return fail("a section lies outside the image");
        if (rawOffset > fileBytes || copy > fileBytes - rawOffset) return fail("a section's data lies outside the file");
        for (std::uint32_t i = 0; i < copy; ++i) image[rva + i] = file[rawOffset + i];
        dll.sections[s] = {base + rva, base + rva + size, (characteristics & SectionExecute) != 0,
                           (characteristics & SectionWrite) != 0};
    }

    // Nothing to import: this loader has no other module to bind it to.
    const Directory imports = directory(DirectoryImport);
    // An import table may exist if it is empty: its first 20-byte descriptor is then the all-zero
    // terminator.
    if (imports.size != 0) {
        if (!dll.Contains(base + imports.rva, 20)) return fail("the import directory lies outside the image");
        for (int i = 0; i < 20; ++i)
            if (image[imports.rva + i] != 0) return fail("the DLL imports from another module");
    }

    // Base relocations: every 32-bit address in the image moves by the same amount.
    const Directory relocations = directory(DirectoryBaseRelocation);
    if (relocations.size == 0) return fail("the DLL has no base relocations");
    if (!dll.Contains(base + relocations.rva, relocations.size)) return fail("the relocations lie outside the image");
    // Unsigned wraparound makes moving down work too: from 0x10000000 to 0x00400000 delta is
    // 0xF0400000, and a stored 0x10001234 becomes 0x00401234.
    const std::uint32_t delta = base - dll.preferredBase;
    // Each block covers one page and gives its own length. The minimum of 8 guarantees that at
    // advances, so a zero length cannot loop forever.
    for (std::uint32_t at = 0; at + 8 <= relocations.size;) {
        const std::uint8_t* block = image + relocations.rva + at;
        const std::uint32_t page = Read32(block), blockSize = Read32(block + 4);
        if (blockSize < 8 || blockSize > relocations.size - at) return fail("a relocation block is damaged");
        for (std::uint32_t e = 8; e + 2 <= blockSize; e += 2) {
            const std::uint16_t entry = Read16(block + e);
            // The top four bits are the type, the low twelve the offset in the page: entry 0x3124
            // in the block for page 0x1000 is type 3 at 0x1124.
            const std::uint32_t type = entry >> 12, target = page + (entry & 0x0FFF);
            // Absolute entries are padding that keeps blocks aligned and change nothing.
            if (type == RelocationAbsolute) continue;
            if (type != RelocationHighLow) return fail("a relocation of a type other than HIGHLOW");
            if (!dll.Contains(base + target, 4)) return fail("a relocation points outside the image");
            std::uint8_t* p = image + target;
            const std::uint32_t moved = Read32(p) + delta;
            p[0] = std::uint8_t(moved), p[1] = std::uint8_t(moved >> 8), p[2] = std::uint8_t(moved >> 16),
            p[3] = std::uint8_t(moved >> 24);
            ++dll.relocations;
        }
        at += blockSize;
    }

    const std::uint32_t entry = Read32(optional + 16);
    // Zero means the DLL has no entry point, and stays zero so that it can't be mistaken for the
    // image base.
    dll.entryPoint = entry != 0 ? base + entry : 0;
    if (entry != 0 && !dll.InExecutableSection(dll.entryPoint)) return fail("the entry point is not in code");

    // Pages as the sections ask: written only where a section is writable. Writes anywhere
    // else in the image fault (CR0.WP), and so does anything just before or after it.
    for (std::uint32_t page = base; page < base + dll.imageSize; page += layout::PageSize) {
        bool writable = false;
        for (std::uint32_t s = 0; s < sectionCount; ++s)
            if (dll.sections[s].writable && page + layout::PageSize > dll.sections[s].begin && page < dll.sections[s].end)
                writable = true;
        SetPage(page, true, writable);
    }
    SetPage(base - layout::PageSize, false, false);
    // Rounds up to the first page past the image: with 4096-byte pages, size 0x5200 gives 0x6000,
    // while 0x6000 stays as it is.
    SetPage(base + ((dll.imageSize + layout::PageSize - 1) & ~(layout::PageSize - 1)), false, false);
    return dll;
}

// Works on the mapped image, not the file, so MapDll must have succeeded first. Returns the
// absolute address, or 0 if there is none to give; ordinal is written only on success.
std::uint32_t FindExport(const MappedDll& dll, const char* name, std::uint32_t* ordinal) {
    const std::uint8_t* image = reinterpret_cast<const std::uint8_t*>(dll.base);
    const std::uint8_t* optional = image + Read32(image + 0x3C) + 24;
    const std::uint32_t rva = Read32(optional + 96 + 8 * DirectoryExport), size = Read32(optional + 100 + 8 * DirectoryExport);
    if (size < 40 || !dll.Contains(dll.base + rva, 40)) return 0;
    const std::uint8_t* exports = image + rva;
    const std::uint32_t ordinalBase = Read32(exports + 16), functionCount = Read32(exports + 20),
                        nameCount = Read32(exports + 24), functions = Read32(exports + 28), names = Read32(exports + 32),
                        ordinals = Read32(exports + 36);
    // Names and ordinals are parallel tables of nameCount entries; functions has its own count and
    // is reached through the ordinals table.
    if (!dll.Contains(dll.base + names, 4 * nameCount) || !dll.Contains(dll.base + ordinals, 2 * nameCount) ||
        !dll.Contains(dll.base + functions, 4 * functionCount))
        return 0;
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        const std::uint32_t nameRva = Read32(image + names + 4 * i);
        if (!dll.Contains(dll.base + nameRva, 1) || !SameName(reinterpret_cast<const char*>(image + nameRva), name)) continue;
        // The table holds indexes without the ordinal base: with base 1, a stored 4 selects
        // functions[4] and is reported as ordinal 5.
        const std::uint32_t index = Read16(image + ordinals + 2 * i);
        if (index >= functionCount) return 0;
        const std::uint32_t function = Read32(image + functions + 4 * index);
        // An address inside the export directory itself marks a forwarder: for a directory at
        // 0x3000 of size 0x100, 0x3050 is text.
        if (function >= rva && function < rva + size) return 0;  // a forwarder: a name, not code
        *ordinal = ordinalBase + index;
        return dll.base + function;
    }
    return 0;
}
