/* The canvas: one bitmap bound to one anti-aliased mesh, with everything that outlives a shape
 * (the clip rectangle, the transform, the installed styles and a stack of layer masks) and the
 * constructors of the style records callers hand back to it. Coordinates are Q15 pixels; clip
 * rectangles and placements whole pixels. */
#ifndef PIXWRIGHT_GCANVAS_H
#define PIXWRIGHT_GCANVAS_H

#include <stdint.h>

#include "gbitmap.h"
#include "gfill.h"
#include "gmesh.h"

enum { GCANVAS_MAX_LAYERS = 30 };

typedef struct GCanvas {
    GLayerMask *layers[GCANVAS_MAX_LAYERS];
    int32_t layerClosed[GCANVAS_MAX_LAYERS];
    int32_t layerMode[GCANVAS_MAX_LAYERS];
    int32_t openLayer;          /* -1 when none */
    int32_t topLayer;           /* -1 when the stack is empty */
    GBitmap *bitmap;
    GClipRecord *clip;
    int32_t antialiased;
    GMeshAa *mesh;
    int32_t clipRect[4];
    GMatrix matrix;
    GMatrix meshMatrix;         /* the copy the mesh holds and may scale */
    GLineStyle *lineTable[2];
    GFillRecord *fillTable[2];
    GLineStyle defaultLine;
} GCanvas;

GCanvas *GCanvas_Create(const GBitmapInfo *info);
void GCanvas_Destroy(GCanvas *canvas);
/* Fills the canvas's bitmap record from info (a negative format: red and blue exchanged by the
 * fills); 1, or 0 for a bitmap the pixel operations cannot address. info is left unchanged. */
int GCanvas_AttachBitmap(GCanvas *canvas, const GBitmapInfo *info);
void GCanvas_SetClipRect(GCanvas *canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
/* Anti-aliasing level 1 (16 samples a pixel), 2 (4) or 3 (1: none); the clip rectangle and
 * the transform are applied again in the level's mesh units. */
void GCanvas_SetAaLevel(GCanvas *canvas, int level);
void GCanvas_SetNeedsClip(GCanvas *canvas, int value);
/* Places the clip mask (the top closed layer) at bitmap pixel (x, y). */
void GCanvas_MoveMask(GCanvas *canvas, int32_t x, int32_t y);
void GCanvas_Clear(GCanvas *canvas, const uint8_t *colour);
/* 1, or 0 when the mask cannot be made or the stack already holds GCANVAS_MAX_LAYERS layers. */
int GCanvas_PushLayer(GCanvas *canvas, int mode);
void GCanvas_PopLayer(GCanvas *canvas, int mode);
void GCanvas_DropLayer(GCanvas *canvas);
/* A hit-test request: kind 1 with a point (x, y in Q15 canvas units) tests instead of drawing. */
typedef struct GHitRequest {
    int32_t kind;
    const int32_t *point;
} GHitRequest;
void GCanvas_BeginShape(GCanvas *canvas, int fillRule, int fillMode, const GHitRequest *hit);
/* 1 drawn, 0 nothing could be drawn; in a hit test 1 when the point lies inside the fill. */
int GCanvas_EndShape(GCanvas *canvas);
void GCanvas_SetMatrix(GCanvas *canvas, const GMatrix *matrix);
void GCanvas_SetFillStyle(GCanvas *canvas, GFillRecord *record);
/* Installs one line style (the default, no line, when null) and selects it. */
void GCanvas_SetLineStyle(GCanvas *canvas, GLineStyle *style);
void GCanvas_SetLineStyles(GCanvas *canvas, GLineStyle **records, int count);
void GCanvas_SelectLineStyle(GCanvas *canvas, int index);
void GCanvas_SetFills(GCanvas *canvas, GFillRecord *const *records, int count);
void GCanvas_SelectFills(GCanvas *canvas, int index0, int index1);
int GCanvas_MoveTo(GCanvas *canvas, int32_t x, int32_t y);
int GCanvas_LineTo(GCanvas *canvas, int32_t x, int32_t y);
int GCanvas_QuadTo(GCanvas *canvas, int32_t cx, int32_t cy, int32_t x, int32_t y);
int GCanvas_CubicTo(GCanvas *canvas, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
int GCanvas_ArcTo(GCanvas *canvas, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x,
                  int32_t y);
/* colour: R | G << 8 | B << 16 | A << 24 */
GFillRecord *GCanvas_NewSolidFill(uint32_t colour);
GFillRecord *GCanvas_NewGradientFill(int kind, int count, const GGradientStop *stops, int spread, int32_t focalX,
                                     int32_t focalY, const GMatrix *matrix, const GColorTransform *transform);
/* A bitmap fill record (kind 4 or 5) keeping the two words and a copy of info; nothing is
 * painted with it. Null for a null info, another kind, or without memory. */
GFillRecord *GCanvas_NewBitmapFill(int kind, const GBitmapInfo *info, int32_t word1, int32_t word2,
                                   const GMatrix *matrix, const GColorTransform *transform);
void GCanvas_FreeStyle(void *record);

#endif
