#pragma once
// The display list: chains of items that layout builds and the display manager paints. Each item
// kind is a table of three routines (render, cost, bounds); the two list passes paint a chain into
// a surface and sum its cost up to a limit. Document units are 65536 to the inch, y grows upward.
#include "geom_matrix.h"
#include "geom_rect.h"
#include "pal_thread.h"
#include "renderopts.h"
#include "surface.h"

#include <cstdint>

struct Edr_Node;
struct Edr_Doc;

enum {
    DISPLAY_ERR_BAD_MODE = 4868,      /* a shape mode other than fill or stroke */
    DISPLAY_ERR_NOT_AXIS_ALIGNED = 4869, /* a picture turned by other than quarter turns, or skewed */

    DISPLAY_FLAG_HIDDEN = 0x80,
    DISPLAY_EFFECT_SHIFT = 8,
    DISPLAY_EFFECT_MASK = 0x300,
    DISPLAY_BUILDER_CLEARS = 0x380, /* what a builder clears in a new item's flags */

    DISPLAY_EFFECT_NONE = 0,
    DISPLAY_EFFECT_GREY = 1,
    DISPLAY_EFFECT_LIGHT = 2,
    DISPLAY_EFFECT_LIGHT_GREY = 3,

    DISPLAY_NULL_LIST_COST = 65536
};

// The target of a pass: the surface, an optional device clip, and where document (0, 0) lands.
typedef DrawTarget DrawContext;

typedef struct DisplayItem DisplayItem;

typedef int (*DisplayItem_RenderFn)(Engine_Context *ctx, DisplayItem *item, const Rect *visible,
                                    const Matrix *drawing, const DrawContext *dc, const RenderOptions *options,
                                    int32_t *detail);
typedef int (*DisplayItem_CostFn)(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                                  const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
typedef int (*DisplayItem_BoundsFn)(Engine_Context *ctx, DisplayItem *item, Rect *out);

typedef struct DisplayItemOps {
    DisplayItem_RenderFn render;
    DisplayItem_CostFn cost;
    DisplayItem_BoundsFn bounds;
} DisplayItemOps;

// The common head of every item; a kind's record starts with it.
struct DisplayItem {
    const DisplayItemOps *ops;
    Rect box;                  /* document units relative to the origin */
    int32_t originX, originY;  /* added to the box and to the content's transform */
    const Matrix *matrix;      /* applied to the content; null for the identity */
    struct Edr_Node *node;     /* the node the item was built from */
    DisplayItem *next;
    uint32_t flags;            /* 0x80 hidden; bits 8-9 colour effect */
};

// The kinds' tables, recognised by builders by address.
extern const DisplayItemOps DisplayItem_widgetOps;
extern const DisplayItemOps DisplayItem_textOps;
extern const DisplayItemOps DisplayItem_textStreamOps; /* a whole positioned-text stream */
extern const DisplayItemOps DisplayItem_bitmapOps;
extern const DisplayItemOps DisplayItem_imageOps;
extern const DisplayItemOps DisplayItem_boxOps;
extern const DisplayItemOps DisplayItem_shapeOps;

// One per engine (in the engine context's display-list word): the lightening table and the three
// colour-effect stage lists, and the drawing-cache lock of gradient bitmaps.
typedef struct RenderState {
    uint8_t lighten[256];
    RasterStage grey;      /* effect 1 */
    RasterStage light;     /* effect 2 */
    RasterStage lightGrey; /* effect 3: the table, then grey */
    Pal_Mutex drawCacheLock;
    int drawCacheLockMade;
    int imageCacheHeld;    /* the decoded-image cache reference taken at start */
} RenderState;

int DisplayList_render(Engine_Context *ctx, DisplayItem *first, const Rect *clip, const Matrix *drawing,
                       const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int DisplayList_estimateCost(Engine_Context *ctx, DisplayItem *first, const Rect *clip, const Matrix *drawing,
                             const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
// The surface area (less the context clip) in document units, widened by a pixel on each side
// and mapped back through the drawing matrix.
void DrawContext_visibleArea(const DrawContext *dc, const Matrix *drawing, Rect *out);

int Render_createState(Engine_Context *ctx);
void Render_destroyState(Engine_Context *ctx);
RenderState *Render_getState(Engine_Context *ctx);
// The source stage list of a colour effect (1 grey, 2 light, 3 light grey); null otherwise.
const RasterStage *Render_getTextEffect(Engine_Context *ctx, int effect);
static inline int DisplayItem_effect(const DisplayItem *item)
{
    return int((item->flags & DISPLAY_EFFECT_MASK) >> DISPLAY_EFFECT_SHIFT);
}

// The display-list defaults of the engine's start: the render state and the drawing cache.
int DisplayList_initDefaults(Engine_Context *ctx);
void DisplayList_finalDefaults(Engine_Context *ctx);

// The item matrix (or identity) with the origin added to its translation.
void DisplayItem_placedMatrix(const DisplayItem *item, Matrix *out);
// The same followed by the drawing matrix (when given).
void DisplayItem_deviceMatrix(const DisplayItem *item, const Matrix *drawing, Matrix *out);

// Gradient colour ramps: stops is a count, then count pairs {position 0-255, colour word}.
uint32_t GradientRamp_fill(uint32_t *ramp, const int32_t *stops, int forceFull);
int GradientRamp_createBitmap(Bitmap **out, const int32_t *stops, int forceFull);

// Widget items: the point is relative to the item's origin.
int WidgetItem_hitTest(DisplayItem *item, int32_t x, int32_t y, struct Edr_Node **outNode, Point *outPoint,
                       int *hit);
int DisplayItem_hitWidget(DisplayItem *item, int32_t x, int32_t y, struct Edr_Node **outNode, int32_t *outX,
                          int32_t *outY, int *hit);
