/* Byte and bit reader over an animation image, and the tag record framing. */
#ifndef ZOVSTREAM_H
#define ZOVSTREAM_H

#include "zovgeom.h"

#include <stdint.h>

typedef struct {
    const uint8_t *data;
    int32_t  pos;        /* byte index of the next read */
    uint32_t bitBuf;     /* the rest of the current byte */
    int32_t  bitCount;
    int32_t  tagStart;
    int32_t  tagEnd;
    int32_t  tagCode;
    int32_t  limit;      /* reads at or beyond this give 0: the bytes actually present */
} ZovStream;

enum { ZovStreamScanEnd = 0x20000000 };

void     ZovStreamInit(ZovStream *s, const uint8_t *data, int32_t pos, int32_t tagEnd, int32_t limit);
uint32_t ZovStreamU8(ZovStream *s);
uint32_t ZovStreamU16(ZovStream *s);
uint32_t ZovStreamU32(ZovStream *s);
void     ZovStreamSkip(ZovStream *s, int32_t n);
uint32_t ZovStreamBits(ZovStream *s, int n);
int32_t  ZovStreamSBits(ZovStream *s, int n);
void     ZovStreamAlign(ZovStream *s);
void     ZovStreamRect(ZovStream *s, ZovRect *r);
void     ZovStreamMatrix(ZovStream *s, ZovMatrix *m);
void     ZovStreamCxform(ZovStream *s, ZovColorTransform *t, int withAlpha);
/* Packed colour: red bits 0-7, green 8-15, blue 16-23, alpha 24-31 (0xFF when absent). */
uint32_t ZovStreamColour(ZovStream *s, int withAlpha);
/* Pointer to a zero-terminated string inside the data, or null when it runs past the limit. */
const char *ZovStreamString(ZovStream *s);
/* Returns the tag code, or -1 with the position unchanged when the record is not wholly
 * present before limit. */
int      ZovStreamReadTagHeader(ZovStream *s, int32_t limit);

#endif
