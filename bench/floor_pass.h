// TAMBRIL — colour-range diagnostic filter.
// The floor of any pass over a frame: read and write every pixel once, 64 bytes at a time,
// XORed with a key that the caller keeps at zero but the compiler cannot know. No filter can
// beat it. Include it only where SSE2 is on (every x86-64 file; in the 32-bit build a file
// built with -msse2); static, so that file's copy is never the one another file calls.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "host/host_records.h"

static inline void FloorPassSse2(YCbCrPixel* pixels, std::size_t count, std::uint32_t key) {
    const __m128i key128 = _mm_set1_epi32(static_cast<int>(key));
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    const std::size_t size = count * sizeof(YCbCrPixel);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        __m128i* q = reinterpret_cast<__m128i*>(bytes + i);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1);
        const __m128i c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
        _mm_storeu_si128(q, _mm_xor_si128(a, key128));
        _mm_storeu_si128(q + 1, _mm_xor_si128(b, key128));
        _mm_storeu_si128(q + 2, _mm_xor_si128(c, key128));
        _mm_storeu_si128(q + 3, _mm_xor_si128(d, key128));
    }
    for (; i < size; ++i) bytes[i] ^= static_cast<unsigned char>(key);
}
