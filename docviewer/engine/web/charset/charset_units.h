#pragma once
// UTF-16 code units as the converters keep them (native order, unaligned), shared by the
// single-byte and multi-byte converters.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf16.h"

inline void put16(uint8_t *dst, size_t at, uint16_t v) { std::memcpy(dst + at * 2, &v, 2); }
inline uint16_t get16(const uint8_t *src, size_t at)
{
    uint16_t v;
    std::memcpy(&v, src + at * 2, 2);
    return v;
}

// The code point at unit `in` of `units`: a surrogate pair is joined, a lone surrogate becomes
// U+FFFD. False when a high surrogate is the last unit (the pair may come with more input).
inline bool readCodePoint(const uint8_t *src, size_t in, size_t units, uint32_t *cp, size_t *used)
{
    const int32_t next = in + 1 < units ? int32_t(get16(src, in + 1)) : -1;
    const int n = Plat_utf16Read(get16(src, in), next, PLAT_SURROGATE_WAIT, cp);
    *used = size_t(n);
    return n != 0;
}
