/* Fill styles: what paints the inside of a shape. The mesh makes one object per installed fill
 * record; its renderers paint fully covered runs with the object's span operation and ask it
 * for the colour of partly covered pixels. A solid colour, plain coverage for layer masks, and
 * linear and radial gradients evaluated along the row from a 256-entry ramp. */
#ifndef PIXWRIGHT_GFILL_H
#define PIXWRIGHT_GFILL_H

#include <stdint.h>

#include "gbitmap.h"
#include "gfix.h"

enum {
    GFILL_SOLID = 1,
    GFILL_LINEAR = 2,
    GFILL_RADIAL = 3,
    GFILL_BITMAP = 4,
    GFILL_BITMAP_CLIPPED = 5,
    GSPREAD_PAD = 1,
    GSPREAD_REFLECT = 2,
    GSPREAD_REPEAT = 3,         /* any value other than pad and reflect repeats */
    GLAYER_PAINT = 1,
    GLAYER_COVERAGE = 2,
    GLAYER_GREY = 3,
};

typedef struct GGradientStop {
    int32_t position;           /* 0 to 255 */
    uint8_t colour[4];          /* red, green, blue, alpha */
} GGradientStop;

typedef struct GGradientData {
    int32_t stopCount;
    int32_t spread;
    int32_t focalX, focalY;     /* Q15 pixels from the mesh origin */
    GGradientStop stops[1];     /* stopCount of them */
} GGradientData;

/* Bitmap fills (kinds 4 and 5) carry two words of the caller and a copy of the bitmap's
 * description; no fill style paints them (the mesh makes none for these kinds). */
typedef struct GBitmapFillData {
    int32_t word1, word2;
    GBitmapInfo info;
} GBitmapFillData;

/* One block: this header, the kind's data, then the copies the two pointers point at. */
typedef struct GFillRecord {
    uint32_t kind;
    GMatrix *matrix;
    GColorTransform *colourTransform;
} GFillRecord;

/* Builders of fill records (the canvas's constructors call these); null without memory. */
GFillRecord *GFillRecord_NewSolid(const uint8_t colour[4], const GColorTransform *transform);
GFillRecord *GFillRecord_NewGradient(int kind, const GGradientStop *stops, int count, int spread, int32_t focalX,
                                     int32_t focalY, const GMatrix *matrix, const GColorTransform *transform);
/* Null for a null description, a kind other than 4 and 5, or without memory. */
GFillRecord *GFillRecord_NewBitmap(int kind, const GBitmapInfo *info, int32_t word1, int32_t word2,
                                   const GMatrix *matrix, const GColorTransform *transform);
void GFillRecord_Free(GFillRecord *record);
const GBitmapFillData *GFillRecord_Bitmap(const GFillRecord *record);
const uint8_t *GFillRecord_SolidColour(const GFillRecord *record);
const GGradientData *GFillRecord_Gradient(const GFillRecord *record);

typedef struct GFillStyle GFillStyle;

typedef struct GFillStyleOps {
    void (*destruct)(GFillStyle *fill);
    void (*destroy)(GFillStyle *fill);     /* destruct, then free the object */
    int (*setup)(GFillStyle *fill, const GFillRecord *record, const GColorTransform *colourTransform,
                 const GMatrix *matrix, int mode);
    void (*fillSpan)(GFillStyle *fill, GBitmap *bitmap, int32_t *x, int32_t y, int32_t xLast);
    int (*colorAt)(GFillStyle *fill, uint8_t out[4], int32_t x, int32_t y, int32_t word);
} GFillStyleOps;

struct GFillStyle {
    const GFillStyleOps *ops;
    int32_t mode;
    int32_t swapRedBlue;
};

typedef struct GFillStyleSolid {
    GFillStyle base;
    uint8_t colour[4];
    uint8_t maskValue;
} GFillStyleSolid;

typedef struct GFillStyleClip {
    GFillStyle base;
} GFillStyleClip;

typedef struct GFillStyleGradient {
    GFillStyle base;
    int32_t lastX, lastY;
    int32_t u, v;
    GMatrix matrix;
    int32_t kind;
    uint8_t *ramp;              /* 256 entries of red, green, blue, alpha */
    uint8_t *maskTable;
    int32_t spread;
    int32_t focalX, focalY;
    int32_t focalU, focalV;
    int32_t focalSq, focalRest;
    int32_t centred;
    int32_t hasAlpha;
} GFillStyleGradient;

GFillStyle *GFillStyle_NewBase(void);
GFillStyle *GFillStyle_NewSolid(void);
GFillStyle *GFillStyle_NewClip(void);
GFillStyle *GFillStyle_NewGradient(void);

/* The grey value of a colour for grey layer blends. */
static inline int GFill_Grey(int r, int g, int b)
{
    return (6963 * r + 23442 * g + 2363 * b) >> 15;
}

int GGradient_BuildRamp(GFillStyleGradient *g, const GGradientStop *stops, int count,
                        const GColorTransform *colourTransform);
int GGradient_Prepare(GFillStyleGradient *g);
int GGradient_LinearIndex(const GFillStyleGradient *g, int32_t u);
/* Paints pixels x to xLast of row y from the pixel cursor: a linear gradient, or a radial one. */
void GGradient_LinearSpan(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t y, int32_t xLast);
void GGradient_RadialSpan(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t y, int32_t xLast);
/* Pixels x to runEnd of a padded linear gradient, position r (Q15 with its half added) moving by
 * du per pixel; the position after the run. */
uint32_t GGradient_RampRun(GFillStyleGradient *g, GBitmap *bm, int32_t x, int32_t runEnd, uint32_t r, int32_t du);
int GGradient_RadialIndex(const GFillStyleGradient *g, int32_t u, int32_t v);

#endif
