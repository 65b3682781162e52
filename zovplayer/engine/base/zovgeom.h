/* Points, rectangles, matrices and colour transforms, all in integers. */
#ifndef ZOVGEOM_H
#define ZOVGEOM_H

#include "zovfixed.h"

enum { ZovRectEmptyValue = (int32_t)0x80000000 };

typedef struct { int32_t x, y; } ZovPoint;
typedef struct { int32_t xmin, xmax, ymin, ymax; } ZovRect;  /* empty: all 0x80000000 */
typedef struct { ZovFixed a, b, c, d; int32_t tx, ty; } ZovMatrix;
/* Multipliers 8.8 (256 = 1.0) and adds for alpha, red, green, blue in that order. */
typedef struct {
    int32_t flags;   /* 1 some multiplier not 256, 2 some add not 0 */
    int16_t mul[4];
    int16_t add[4];
} ZovColorTransform;
/* Gradient stops: ratios 0 to 255 ascending, colour words with bytes R, G, B, A (red lowest). */
typedef struct {
    int32_t  count;          /* at most 8 */
    uint8_t  ratios[8];
    uint32_t colours[8];
} ZovGradient;

void ZovRectSetEmpty(ZovRect *r);
int  ZovRectIsEmpty(const ZovRect *r);
void ZovRectSet(ZovRect *r, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
void ZovRectUnion(const ZovRect *a, const ZovRect *b, ZovRect *out);
void ZovRectIntersect(const ZovRect *a, const ZovRect *b, ZovRect *out);
int  ZovRectOverlap(const ZovRect *a, const ZovRect *b);   /* touching counts */
int  ZovRectContains(const ZovRect *r, int32_t x, int32_t y);
void ZovRectInset(ZovRect *r, int32_t n);
void ZovRectIncludePoint(ZovRect *r, int32_t x, int32_t y);
int64_t ZovRectArea(const ZovRect *r);

void ZovMatrixIdentity(ZovMatrix *m);
void ZovMatrixScale(ZovMatrix *m, ZovFixed a, ZovFixed d);
int  ZovMatrixEqual(const ZovMatrix *a, const ZovMatrix *b);
void ZovMatrixTransformPoint(const ZovMatrix *m, const ZovPoint *p, ZovPoint *out);
void ZovMatrixTransformVector(const ZovMatrix *m, const ZovPoint *p, ZovPoint *out);
void ZovMatrixTransformRect(const ZovMatrix *m, const ZovRect *r, ZovRect *out);
/* out maps a point first through m1 and then through m2. */
void ZovMatrixConcat(const ZovMatrix *m1, const ZovMatrix *m2, ZovMatrix *out);
void ZovMatrixInvert(const ZovMatrix *m, ZovMatrix *out);
int32_t ZovMatrixLineWidth(const ZovMatrix *m, int32_t w);

int32_t ZovVectorLength(int32_t x, int32_t y);

void ZovColorTransformInit(ZovColorTransform *t);
void ZovColorTransformUpdateFlags(ZovColorTransform *t);
void ZovColorTransformConcat(ZovColorTransform *t, const ZovColorTransform *inner);
int  ZovColorTransformLowersAlpha(const ZovColorTransform *t);
int  ZovColorTransformEqual(const ZovColorTransform *a, const ZovColorTransform *b);
/* Word with bytes R, G, B, A (red lowest). */
uint32_t ZovColorTransformApplyWord(const ZovColorTransform *t, uint32_t w);
int  ZovColorTransformIsSet(const ZovColorTransform *t);
/* Each stop colour through the multiplier form. */
void ZovColorTransformApplyGradient(const ZovColorTransform *t, ZovGradient *g);

#endif
