// TAMBRIL — colour-range diagnostic filter.
#include "standin_host/loaded_module.h"

#include <cstring>

namespace {

// Loads the filter DLL through the Windows loader and checks its headers, exports, version
// resource and filter table against literal expectations, recording each result in a Tally.
// LoadFilterModule fills base and imageSize first, because Contains and InExecutableSection depend
// on them, and sets getFilterTable last. CheckFilterTable calls through that pointer, so it needs
// a module whose exports were resolved. CaptureTable and SameTable let a caller compare the table
// before and after running module code.
const IMAGE_NT_HEADERS32* NtHeaders(const std::uint8_t* base) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// Reads the 32-bit field at the given byte offset of the table.
std::uint32_t Field(const FilterTable* table, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(table) + offset, sizeof value);
    return value;
}

// Table fields are read as 32-bit numbers; turning them back into addresses works only where
// pointers are 32 bits wide.
template <typename T>
const T* Pointer(std::uint32_t address) {
    return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(address));
}

// The length includes the terminator, so a longer string with the same beginning fails: for
// "TAMBRIL" 8 bytes are compared. Contains goes first, so a pointer outside the image is never
// read.
bool SameString(const LoadedModule& module, const char* s, const char* expected) {
    const std::size_t n = std::strlen(expected) + 1;
    return module.Contains(s, n) && std::memcmp(s, expected, n) == 0;
}

}  // namespace

// Compares the size with the room left instead of adding it to the pointer, so a huge size cannot
// wrap round. With an image of 0x5000 bytes, 0x10 bytes at offset 0x4FF0 fit and 0x11 do not.
bool LoadedModule::Contains(const void* p, std::size_t bytes) const {
    const auto* q = static_cast<const std::uint8_t*>(p);
    return base != nullptr && q >= base && q <= base + imageSize && bytes <= std::size_t(base + imageSize - q);
}

// The Contains test also rules out a null base before the headers are read. An address inside the
// image but in no section, such as one in the headers, gives false.
bool LoadedModule::InExecutableSection(const void* p) const {
    if (!Contains(p, 1)) return false;
    const IMAGE_NT_HEADERS32* nt = NtHeaders(base);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const std::uint32_t rva = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->Misc.VirtualSize)
            return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    }
    return false;
}

// Returns early with a partly filled module if loading or export lookup fails. A failed header
// check is only tallied, and the work goes on.
LoadedModule LoadFilterModule(const char* path, Tally& tally) {
    LoadedModule module;
    module.handle = LoadLibraryA(path);
    if (!tally.Check(module.handle != nullptr, "the loader cannot load %s (error %lu)", path, GetLastError()))
        return module;
    // A module handle from LoadLibrary is the address at which the image is mapped, and its DOS
    // header lies there.
    module.base = reinterpret_cast<const std::uint8_t*>(module.handle);
    const IMAGE_NT_HEADERS32* nt = NtHeaders(module.base);
    tally.Check(nt->FileHeader.Machine == IMAGE_FILE_MACHINE_I386, "machine is %#x, not i386",
                nt->FileHeader.Machine);
    tally.Check(nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC, "not a PE32 image");
    tally.Check((nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0, "the image is not marked as a DLL");
    // Must be set before InExecutableSection is called below, since Contains measures against it.
    module.imageSize = nt->OptionalHeader.SizeOfImage;

    const FARPROC byName = GetProcAddress(module.handle, "GetFilterTable");
    // MAKEINTRESOURCEA passes the ordinal in place of a name pointer.
    const FARPROC byOrdinal = GetProcAddress(module.handle, MAKEINTRESOURCEA(1));
    tally.Check(byName != nullptr, "GetFilterTable is not exported by name");
    tally.Check(byOrdinal != nullptr, "nothing is exported as ordinal 1");
    tally.Check(byName == byOrdinal, "ordinal 1 is not GetFilterTable");
    // Two failed lookups compare equal, hence the separate null test. On this return
    // getFilterTable is not assigned.
    if (byName == nullptr || byName != byOrdinal) return module;
    tally.Check(module.InExecutableSection(reinterpret_cast<const void*>(byName)),
                "GetFilterTable does not lie in the module's code");
    // GetProcAddress hands out every export as one generic function type.
    module.getFilterTable = reinterpret_cast<LoadedModule::GetFilterTableFn>(reinterpret_cast<void*>(byName));
    return module;
}

// Works on the file at path through the version API, so it needs no LoadedModule.
void CheckVersionResource(const char* path, Tally& tally) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (!tally.Check(size > 0, "%s has no version resource", path)) return;
    static char data[8192];
    // The size is tested before the read, so a resource over 8192 bytes counts as a failure and is
    // not fetched.
    if (!tally.Check(size <= sizeof data && GetFileVersionInfoA(path, 0, size, data), "cannot read the version resource"))
        return;
    const struct { const char* key; const char* value; } strings[] = {
        {"ProductName", "TAMBRIL"},
        {"ProductVersion", TAMBRIL_VERSION},
        {"FileVersion", TAMBRIL_VERSION},
        {"OriginalFilename", "tambril_filter.dll"},
    };
    for (const auto& s : strings) {
        // The prefix has 25 characters and the longest key, OriginalFilename, 16; with the
        // terminator that is 42 of the 64 bytes.
        char query[64] = "\\StringFileInfo\\040904B0\\";
        std::strcat(query, s.key);
        char* value = nullptr;
        UINT length = 0;
        // On success value points into data, so there is nothing to free. The && order keeps
        // strcmp from running on a failed query or a null value.
        tally.Check(VerQueryValueA(data, query, reinterpret_cast<void**>(&value), &length) && value &&
                        std::strcmp(value, s.value) == 0,
                    "version resource %s is not \"%s\"", s.key, s.value);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query "\\" names the root block, which holds the fixed, language-independent record.
    tally.Check(VerQueryValueA(data, "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
                    fixed->dwFileType == VFT_DLL,
                "the version resource does not describe a DLL");
}

// Walks the table as 35 consecutive 32-bit fields, so reserved fields are checked as well as the
// named ones.
void CheckFilterTable(const LoadedModule& module, Tally& tally) {
    const FilterTable* table = module.getFilterTable();
    tally.Check(table == module.getFilterTable(), "GetFilterTable returns different addresses");
    // The field reads below depend on this early return: all 140 bytes must lie in the image
    // before one is touched.
    if (!tally.Check(module.Contains(table, 140), "the table does not lie in the module's image")) return;

    // Every field, by offset, as the host reads it. Pointer fields are checked by what they
    // point to; everything else, listed or not, has exactly the value below.
    enum Kind { Value, Name, SliderLabels, SliderDefaults, SliderMinimums, SliderMaximums, CheckLabels,
                CheckDefaults, Callback, Information };
    struct Expected { std::size_t offset; Kind kind; std::uint32_t value; };
    const Expected listed[] = {
        {0x00, Value, FlagHasInformation}, {0x0C, Name, 0},           {0x10, Value, 1},
        {0x14, SliderLabels, 0},           {0x18, SliderDefaults, 0}, {0x1C, SliderMinimums, 0},
        {0x20, SliderMaximums, 0},         {0x24, Value, 5},          {0x28, CheckLabels, 0},
        {0x2C, CheckDefaults, 0},          {0x30, Callback, 0},       {0x54, Information, 0},
    };
    const char* const checkLabels[5] = {"R", "G", "B", "lower", "upper"};

    for (std::size_t offset = 0; offset < 140; offset += 4) {
        const std::uint32_t field = Field(table, offset);
        const Expected* e = nullptr;
        for (const Expected& candidate : listed)
            if (candidate.offset == offset) e = &candidate;
        // A field missing from the list must be zero: 0x34 is not listed, so 0 is expected, while
        // 0x10 is listed with the value 1.
        if (e == nullptr || e->kind == Value) {
            const std::uint32_t want = e ? e->value : 0;
            tally.Check(field == want, "table field %#04x is %#x, expected %#x", unsigned(offset), field, want);
            continue;
        }
        // Two views of the same address. Forming them reads nothing; each case calls Contains
        // before it dereferences one.
        const auto* strings = Pointer<std::uint32_t>(field);
        const auto* values = Pointer<std::int32_t>(field);
        switch (e->kind) {
        case Name:
            tally.Check(SameString(module, Pointer<char>(field), "TAMBRIL"), "the display name is not \"TAMBRIL\"");
            break;
        case SliderLabels:
            // The label pointer itself is read only after its 4 bytes are known to be in the
            // image; SameString then checks where it leads.
            tally.Check(module.Contains(strings, 4) &&
                            SameString(module, Pointer<char>(strings[0]), "\x8B\x96\x97\x65\x95\x9D"),
                        "the slider label is not the code page 932 bytes 8B 96 97 65 95 9D 00");
            break;
        case SliderDefaults:
        case SliderMinimums:
        case SliderMaximums: {
            // The three slider arrays share this case and differ only in the expected entry:
            // default 16, minimum 0, maximum 32.
            const std::int32_t want = e->kind == SliderDefaults ? 16 : e->kind == SliderMinimums ? 0 : 32;
            tally.Check(module.Contains(values, 4) && values[0] == want, "slider array at %#04x does not hold %d",
                        unsigned(offset), int(want));
            break;
        }
        case CheckLabels:
            // 20 bytes are five 4-byte pointers. The break leaves the switch only, so the
            // remaining fields are still checked.
            if (!tally.Check(module.Contains(strings, 20), "the check-box labels lie outside the module")) break;
            for (int i = 0; i < 5; ++i)
                tally.Check(SameString(module, Pointer<char>(strings[i]), checkLabels[i]),
                            "check box %d is not labelled \"%s\"", i, checkLabels[i]);
            break;
        case CheckDefaults:
            if (!tally.Check(module.Contains(values, 20), "the check-box defaults lie outside the module")) break;
            for (int i = 0; i < 5; ++i) tally.Check(values[i] == 1, "check box %d defaults to %d", i, int(values[i]));
            break;
        case Callback:
            tally.Check(module.InExecutableSection(Pointer<void>(field)), "the frame callback is not in the module's code");
            break;
        case Information:
            tally.Check(SameString(module, Pointer<char>(field), "TAMBRIL version " TAMBRIL_VERSION),
                        "the information text is not \"TAMBRIL version " TAMBRIL_VERSION "\"");
            break;
        case Value:
            break;
        }
    }
}

// Copies the table and also the texts and arrays it points to, so a changed label shows up even
// when its pointer stays the same. It follows the pointers without a Contains test, so the table
// must be valid.
TableImage CaptureTable(const FilterTable* table) {
    TableImage image{};
    const auto append = [&](const void* p, std::size_t n) {
        // Cuts the copy to the room left, so once the image is full further appends add nothing.
        if (image.size + n > sizeof image.bytes) n = sizeof image.bytes - image.size;
        std::memcpy(image.bytes + image.size, p, n);
        image.size += n;
    };
    append(table, 140);
    // The strings go in with their terminators, which keeps neighbouring texts apart in the image.
    append(table->name, std::strlen(table->name) + 1);
    append(table->information, std::strlen(table->information) + 1);
    append(table->sliderLabels[0], std::strlen(table->sliderLabels[0]) + 1);
    append(table->sliderDefaults, 4);
    append(table->sliderMinimums, 4);
    append(table->sliderMaximums, 4);
    for (int i = 0; i < 5; ++i) append(table->checkLabels[i], std::strlen(table->checkLabels[i]) + 1);
    append(table->checkDefaults, 20);
    return image;
}

// Sizes are compared first, so memcmp covers just the filled part of both images.
bool SameTable(const TableImage& a, const TableImage& b) {
    return a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0;
}
