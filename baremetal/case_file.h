// The case file: frames for the bare-metal runner to filter through the DLL, each with the
// settings to filter it with and the buffer as the reference leaves it. make_cases writes it
// on the build machine; the payload reads it in place. Little-endian; records 4-byte aligned.
//
//   CaseFileHeader, then caseCount records of
//   CaseRecord, spanPixels input pixels (6 bytes each), spanPixels expected pixels, zero
//   bytes up to a multiple of 4.
//
// A frame's span is every pixel from the lowest row's start to the highest row's end, the
// padding between rows included: the padding must come back as it went in. A frame with no
// rows or no columns has an empty span, and its pixel pointer points at memory that faults.
#pragma once

#include <cstdint>

inline constexpr char CaseFileMagic[8] = {'T', 'B', 'M', 'C', 'A', 'S', 'E', '1'};

struct CaseFileHeader {
    char magic[8];              // CaseFileMagic
    std::uint32_t caseCount;
    std::uint32_t fileBytes;    // the whole file, header included
    std::uint32_t bodyFnv1a;    // FNV-1a of everything after the header
    std::uint32_t seed;         // what the random frames were made from
};

enum CaseFlags : std::uint32_t {
    CaseEveryCallerState = 1,   // run under every caller floating-point state, not one in turn
    CaseRowProbe = 2,           // the frame that is single-stepped to see which row runs
};

// Switches: bit 0 R, 1 G, 2 B, 3 lower, 4 upper.
struct CaseRecord {
    char name[64];              // what the case is, zero-terminated, for messages
    std::int32_t tolerance;
    std::uint32_t switches;
    std::int32_t width, height, pitch;  // as the host's FrameInfo gives them
    std::uint32_t spanPixels;
    std::uint32_t firstRow;     // span index of row 0's first pixel: the frame's pixel pointer
    std::uint32_t flags;        // CaseFlags
    std::uint32_t recordBytes;  // this record with its pixels and padding
};
static_assert(sizeof(CaseRecord) == 100, "the record has no gaps");

inline constexpr std::uint32_t Fnv1a(const std::uint8_t* bytes, std::uint32_t count,
                                     std::uint32_t hash = 2166136261u) {
    for (std::uint32_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}
