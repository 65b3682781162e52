#pragma once
// Little-endian reads and bounds-checked slices of a stream's bytes.
#include <cstddef>
#include <cstdint>

#include "word_reader.h"

static inline uint16_t WordBytes_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t WordBytes_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The bytes [position, position + length) of a stream, or 0 when they are not all in it.
static inline int WordBytes_slice(const WordBytes *s, int64_t position, uint64_t length, const uint8_t **out,
                                  size_t *count)
{
    if (position < 0 || (uint64_t)position > s->size || length > s->size - (uint64_t)position || !s->data)
        return 0;
    *out = s->data + position;
    *count = (size_t)length;
    return 1;
}
