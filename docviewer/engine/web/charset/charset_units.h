#pragma once
// UTF-16 code units as the converters keep them (native order, unaligned), shared by the
// single-byte and multi-byte converters.
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    uint32_t c = get16(src, in);
    *used = 1;
    if (c >= 0xD800 && c < 0xDC00) {
        if (in + 1 >= units)
            return false;
        const uint16_t low = get16(src, in + 1);
        if (low >= 0xDC00 && low < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            *used = 2;
        } else {
            c = 0xFFFD;
        }
    } else if (c >= 0xDC00 && c < 0xE000) {
        c = 0xFFFD;
    }
    *cp = c;
    return true;
}
