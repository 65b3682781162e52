/* The drawing context: the engine's shape vocabulary (circles, ellipses, rounded rectangles,
 * polygons, curves) turned into canvas path commands, with an affine transform that is either
 * applied to the points here or handed to the canvas, where it also scales the pen. */
#ifndef PIXWRIGHT_GCONTEXT_H
#define PIXWRIGHT_GCONTEXT_H

#include <stdint.h>

#include "gcanvas.h"

typedef struct GContext {
    GCanvas *canvas;            /* not owned */
    int32_t canvasTransform;    /* non-zero: the canvas applies the matrix */
    GMatrix matrix;
} GContext;

typedef struct GContextPoint {
    int32_t x, y;
} GContextPoint;

GContext *GContext_Create(GCanvas *canvas);
void GContext_Destroy(GContext *context);
GCanvas *GContext_GetCanvas(const GContext *context);
void GContext_SetMatrix(GContext *context, const GMatrix *matrix);
void GContext_SetCanvasTransform(GContext *context, int flag);
void GContext_MoveTo(GContext *context, int32_t x, int32_t y);
void GContext_LineTo(GContext *context, int32_t x, int32_t y);
void GContext_QuadTo(GContext *context, int32_t cx, int32_t cy, int32_t x, int32_t y);
void GContext_CubicTo(GContext *context, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
/* A quarter ellipse from the current point (x0, y0) to (x1, y1), tangents meeting at (cx, cy). */
void GContext_QuarterArc(GContext *context, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1);
void GContext_Circle(GContext *context, int32_t cx, int32_t cy, int32_t r);
void GContext_Ellipse(GContext *context, int32_t cx, int32_t cy, int32_t rx, int32_t ry);
void GContext_RoundRect(GContext *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t rx, int32_t ry);
void GContext_Polygon(GContext *context, const GContextPoint *points, int count, int closed);
void GContext_QuadMidpoint(GContextPoint *out, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1);

#endif
