// TAMBRIL — colour-range diagnostic filter.
// The filter module as the stand-in host sees it: loaded by the Windows loader, its image
// described by its own PE headers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "host/filter_declaration.h"
#include "standin_host/checks.h"

struct LoadedModule {
    HMODULE handle = nullptr;
    const std::uint8_t* base = nullptr;
    std::uint32_t imageSize = 0;
    using GetFilterTableFn = const FilterTable*(HOST_CALL*)();
    GetFilterTableFn getFilterTable = nullptr;

    bool Contains(const void* p, std::size_t bytes) const;
    bool InExecutableSection(const void* p) const;
};

// Loads the module by file name and finds GetFilterTable by name and as ordinal 1.
// Every step is a check; on failure getFilterTable stays null.
LoadedModule LoadFilterModule(const char* path, Tally& tally);

// Checks the version resource that Windows shows in the file's properties.
void CheckVersionResource(const char* path, Tally& tally);

// Checks the 140 bytes of the table and everything they point to.
void CheckFilterTable(const LoadedModule& module, Tally& tally);

// The table's bytes followed by every string and array it points to, to compare before
// and after the module has run.
struct TableImage {
    std::uint8_t bytes[4096];
    std::size_t size;
};
TableImage CaptureTable(const FilterTable* table);
bool SameTable(const TableImage& a, const TableImage& b);
