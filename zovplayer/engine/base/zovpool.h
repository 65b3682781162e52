/* Fixed-size block pools and quadratic curves: the building blocks under the renderer. */
#ifndef ZOVPOOL_H
#define ZOVPOOL_H

#include "zovgeom.h"

#include <stddef.h>

typedef struct ZovPoolChunk ZovPoolChunk;

typedef struct {
    size_t        blockSize;   /* requested size plus the header word, rounded to pointer size */
    int           perChunk;
    ZovPoolChunk *chunks;      /* most recent first */
    ZovPoolChunk *freeChunk;   /* first chunk that has a free block, or null */
} ZovBlockPool;

int   ZovBlockPoolInit(ZovBlockPool *pool, size_t size, int count);
void *ZovBlockPoolAlloc(ZovBlockPool *pool);
void  ZovBlockPoolFree(void *block);
void  ZovBlockPoolFreeAll(ZovBlockPool *pool);

typedef struct {
    int32_t x0, y0, cx, cy, x1, y1;
    int32_t line;   /* non-zero: straight, the control point is the midpoint */
} ZovCurve;

void    ZovCurveMake(const ZovPoint *s, const ZovPoint *c, const ZovPoint *e, ZovCurve *out);
void    ZovCurveMakeLine(const ZovPoint *a, const ZovPoint *b, ZovCurve *out);
int32_t ZovCurveFlatness(const ZovCurve *c);
void    ZovCurveSplitHalf(const ZovCurve *c, ZovCurve *first, ZovCurve *second);
void    ZovCurveBounds(const ZovCurve *c, ZovRect *out);
int     ZovCurveCrossings(const ZovCurve *c, const ZovPoint *p, int depth);
void    ZovCurveSplitAt(const ZovCurve *c, ZovFixed t, ZovCurve *first, ZovCurve *second);
void    ZovCurveReverse(const ZovCurve *c, ZovCurve *out);
/* 1 when the control point lies far from the chord (too bent to offset as one piece). */
int     ZovCurveIsSharp(const ZovCurve *c);
/* The curve's shape carried onto new end points. */
void    ZovCurveRefit(const ZovCurve *c, const ZovPoint *newStart, const ZovPoint *newEnd, ZovCurve *out);

/* Interpolation for morph shapes: t is 16.16, 0 the first value, 0x10000 the second. */
int32_t ZovLerp(int32_t a, int32_t b, ZovFixed t);
void    ZovLerpRect(const ZovRect *a, const ZovRect *b, ZovFixed t, ZovRect *out);
void    ZovLerpMatrix(const ZovMatrix *a, const ZovMatrix *b, ZovFixed t, ZovMatrix *out);
/* Four bytes interpolated one by one; t <= 0 gives w0, t >= 1.0 gives w1. */
uint32_t ZovLerpColorWord(uint32_t w0, uint32_t w1, ZovFixed t);

#endif
