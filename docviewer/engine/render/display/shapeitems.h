#pragma once
// Box items (borders and backgrounds of laid-out elements) and vector-shape items, and the fills
// both paint with: a colour, a gradient or a tiled picture.
#include "displaylist.h"

struct Image;

enum {
    FILL_COLOUR = 0,
    FILL_GRADIENT = 1,
    FILL_IMAGE = 2,
    FILL_BITMAP = 3,

    SHAPE_MODE_FILL = 0,
    SHAPE_MODE_STROKE = 1,

    BORDER_NONE = 0,
    BORDER_HIDDEN = 1,
    BORDER_DOTTED = 2,
    BORDER_DASHED = 3,
    BORDER_SOLID = 4,
    BORDER_DOUBLE = 5,
    BORDER_GROOVE = 6,
    BORDER_RIDGE = 7,
    BORDER_INSET = 8,
    BORDER_OUTSET = 9,

    BORDER_LEFT = 0,
    BORDER_TOP = 1,
    BORDER_BOTTOM = 2,
    BORDER_RIGHT = 3,

    GRADIENT_RADIAL = 0,
    GRADIENT_RECTANGULAR = 1,
    GRADIENT_LINEAR = 2,
    GRADIENT_RECTANGULAR_INSET = 3, /* rings at one inset from every side, however long the sides */

    PATTERN_REPEAT_BOTH = 112,
    PATTERN_REPEAT_X = 113,
    PATTERN_REPEAT_Y = 114,

    BORDER_DOUBLE_MIN_THIRD = 100 /* a double border's third under this is drawn as one piece */
};

// A box background or a shape's paint. data: a colour word (kind 0), a Gradient (1), a Pattern (2, 3).
typedef struct FillRecord {
    int32_t kind;
    uintptr_t data;
} FillRecord;

// A gradient fill as layout builds it.
typedef struct Gradient {
    int32_t kind;        /* 0 radial, 1 rectangular, 2 linear */
    Matrix matrix;       /* gradient space (0 to 0x4000 along the ramp) to document units */
    Bitmap *ramp;        /* format 6, 256 by 1 or 2 by 1 (GradientRamp_createBitmap) */
    int32_t transparent; /* some stop is not fully opaque */
} Gradient;

// A picture repeated over a box or shape: an Image (fill kind 2) or a Bitmap (kind 3).
typedef struct Pattern {
    void *picture;
    int32_t repeat;      /* 112 both ways, 113 across, 114 down, else one tile */
    int32_t resolution;  /* pixels per inch; 0 the picture's own */
    int32_t width, height; /* image patterns: the size layout learnt, in pixels */
} Pattern;

typedef struct ShapeMode {
    int32_t mode;        /* 0 fill, 1 stroke */
    int32_t fillRule;    /* fill: 0 non-zero winding, else even-odd */
    StrokeStyle stroke;  /* stroke */
} ShapeMode;

typedef struct ShapeItem {
    DisplayItem head;
    const Path *path;    /* document units */
    const ShapeMode *mode;
    FillRecord fill;
} ShapeItem;

typedef struct BorderSide {
    int32_t style;
    uint32_t colour;
    int32_t width;       /* document units */
} BorderSide;

typedef struct BoxItem {
    DisplayItem head;
    BorderSide side[4];  /* left, top, bottom, right */
    FillRecord background;
} BoxItem;

int ShapeItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int ShapeItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int ShapeItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
int ShapeItem_hitTest(DisplayItem *item, const Matrix *drawing, const DrawContext *dc, int32_t x, int32_t y,
                      int *hit);
// The engine's hit test of shape items; the point is in device pixels.
int DisplayItem_hitShape(DisplayItem *item, const DrawContext *dc, Point point, int *hit);

int BoxItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int BoxItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                 const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
// The item's box must hold the padding rectangle; the answer is it grown by the border widths.
int BoxItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);

// Paints a fill into the shape; matrix is the shape's whole transform (for gradients).
int Render_fillShape(Engine_Context *ctx, DisplayItem *item, const FillRecord *fill, RasterPaint *paint,
                     const RasterPathShape *shape, int32_t *detail, const Matrix *matrix, int effect,
                     const DrawContext *dc, const RenderOptions *options);
// One border side; inner is the rectangle inside the borders, widths the four used widths.
int Render_drawBorderSide(Engine_Context *ctx, DisplayItem *item, int side, const BorderSide *sides,
                          const Rect *inner, const int32_t widths[4], const Matrix *matrix, int aaLevel,
                          const DrawContext *dc, const RenderOptions *options);
uint32_t Render_shadeColour(uint32_t colour, int shade);
// The anti-aliasing level of a box (quality index 0) or shape (index 2) for the pass.
int Render_aaLevel(const RenderOptions *options, int qualityIndex);
