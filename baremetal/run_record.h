// The run record, sector layout::RunRecordSector of the disk: where run_model.sh put the DLL
// file and the case file. Little-endian.
#pragma once

#include <cstdint>

struct RunRecord {
    char magic[8];              // RunRecordMagic
    std::uint32_t dllSector;    // first sector of the DLL file
    std::uint32_t dllBytes;     // its size
    std::uint32_t dllFnv1a;     // FNV-1a of its bytes: the payload checks that it arrived whole
    std::uint32_t casesSector;  // first sector of the case file (its header gives its size)
    std::uint32_t casesBytes;
};

inline constexpr char RunRecordMagic[8] = {'T', 'B', 'M', 'R', 'U', 'N', '2', '\0'};
