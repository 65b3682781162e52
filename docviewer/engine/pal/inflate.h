#pragma once
#include <cstddef>
#include <cstdint>

// Inflating deflate data over zlib: one shot into a known size, or piece by piece for zlib,
// raw deflate and gzip streams. zlib's memory comes from the engine allocator.

enum {
    INFLATE_INIT_FAILED = 5632,
    INFLATE_FAILED = 5633,
    INFLATE_END_FAILED = 5634,
    INFLATE_RESET_FAILED = 5635,
    INFLATE_BAD_ARGUMENT = 5639
};

typedef struct Inflater Inflater;

// 0 only when the whole stream was inflated into dst; 1; 5633 (also for a cut-off stream).
int Pal_inflateBuffer(const uint8_t *src, size_t srcLength, uint8_t *dst, size_t dstSize);
int Inflater_createZlib(Inflater **out);
int Inflater_createRaw(Inflater **out);
int Inflater_createGzip(Inflater **out);
int Inflater_inflate(const uint8_t *src, size_t *srcLeft, uint8_t *dst, size_t *dstLeft,
                     int *finished, Inflater *inflater);
int Inflater_reset(Inflater *inflater);
int Inflater_destroy(Inflater *inflater);
// Raw deflate of any inflated size into a new buffer (Pal_Mem_free).
int Pal_inflateAll(const uint8_t *src, size_t srcLength, uint8_t **out, size_t *outLength);
int Inflate_start(void);
void Inflate_stop(void);
