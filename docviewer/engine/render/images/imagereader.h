#pragma once
// Byte reading for the decoders of this folder: whole runs of bytes from a pull stream, waiting
// for data that has not arrived yet, and little-endian fields.
#include "stream.h"

#include <cstring>

static inline size_t ImageReader_read(Stream *s, uint8_t *dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (s->cur >= s->end && Stream_waitData(s, 0) <= 0)
            break;
        size_t k = size_t(s->end - s->cur);
        if (k > n - got)
            k = n - got;
        std::memcpy(dst + got, s->cur, k);
        s->cur += k;
        got += k;
    }
    return got;
}

static inline bool ImageReader_skip(Stream *s, uint64_t n)
{
    while (n) {
        if (s->cur >= s->end && Stream_waitData(s, 0) <= 0)
            return false;
        uint64_t k = uint64_t(s->end - s->cur);
        if (k > n)
            k = n;
        s->cur += k;
        n -= k;
    }
    return true;
}

static inline int ImageReader_byte(Stream *s)
{
    if (s->cur >= s->end && Stream_waitData(s, 0) <= 0)
        return -1;
    return *s->cur++;
}

static inline uint32_t ImageReader_le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
static inline uint32_t ImageReader_le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
