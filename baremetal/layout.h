// Where everything lies on the bare-metal machine's disk and in its memory. Addresses are
// physical and, once paging is on, the same virtual ones.
//
// The disk, as run_model.sh writes it (512-byte sectors):
//   0         the boot sector
//   1..128    the payload (at most 64 KiB), which the boot sector loads
//   129       the run record (run_record.h): where the DLL and the case file lie
//   130..     the DLL file, then the case file, each from a sector of its own
#pragma once

#include <cstdint>

namespace layout {

constexpr std::uint32_t SectorSize = 512;
constexpr std::uint32_t RunRecordSector = 129;

constexpr std::uint32_t PageSize = 4096;
constexpr std::uint32_t Payload = 0x00100000;      // this program: code, data, tables, stacks
constexpr std::uint32_t PayloadLimit = 0x00300000;
constexpr std::uint32_t DllFile = 0x00400000;      // the DLL file, byte for byte as on disk
constexpr std::uint32_t DllFileLimit = 0x00800000;
constexpr std::uint32_t DllImage = 0x00900000;     // where the loader maps it: never its preferred base
constexpr std::uint32_t DllImageLimit = 0x00F00000;
constexpr std::uint32_t CaseFile = 0x01000000;     // the case file (case_file.h)
constexpr std::uint32_t CaseFileLimit = 0x03F00000;
constexpr std::uint32_t FrameArea = 0x04000000;    // each call's frame is copied in here
constexpr std::uint32_t FrameGuardPage = 0x04800000;  // never mapped: frames end or start at it
constexpr std::uint32_t FrameAreaLimit = 0x05000000;
constexpr std::uint32_t MappedTop = 0x06000000;    // nothing above is mapped (the BIOS's tables)

}  // namespace layout
