/*
 * Ties a mesh, a target bitmap, a clip record and a stack of layer masks into one drawing surface.
 * Clip, matrix and styles are set first; then GCanvas_BeginShape, the path calls and
 * GCanvas_EndShape build a shape in the mesh and render it into the bitmap. The mesh is driven
 * through its ops table and shares the clip record, so its margins are updated after a change of
 * clip or matrix. A pushed layer receives the drawing until it is popped, then acts as the mask
 * for later painting until it is dropped. Clip box and hit point are kept in mesh units, which
 * depend on the antialiasing level.
 */
#include "gcanvas.h"

// The topmost closed layer alone becomes the mask; closed layers further down are not combined
// with it. With layer 0 closed and layer 1 open, layer 0 masks while layer 1 is drawn.
static void recomputeMask(GCanvas *c)
{
    c->bitmap->mask = NULL;
    for (int i = c->topLayer; i >= 0; --i)
        if (c->layerClosed[i]) {
            c->bitmap->mask = c->layers[i];
            break;
        }
}

static void freeLayer(GLayerMask *l)
{
    if (l) {
        GMem_Free(l->bytes);
        GMem_Free(l);
    }
}

GCanvas *GCanvas_Create(const GBitmapInfo *info)
{
    if (!info)
        return NULL;
    GCanvas *c = (GCanvas *)GMem_Alloc(sizeof(GCanvas));
    if (!c)
        return NULL;
    // Cleared at once so that the failure path finds null for whatever was not made. The layer
    // indices need -1, since 0 is a real layer.
    GMem_Set(c, 0, sizeof *c);
    c->openLayer = c->topLayer = -1;
    c->antialiased = 1;
    c->bitmap = (GBitmap *)GMem_Alloc(sizeof(GBitmap));
    c->clip = (GClipRecord *)GMem_Alloc(sizeof(GClipRecord));
    if (c->clip)
        GMem_Set(c->clip, 0, sizeof *c->clip);
    // The far edges are computed in 64 bits. One beyond INT32_MAX means no mesh is created, and
    // the canvas fails below.
    int64_t x1 = (int64_t)info->x + info->width, y1 = (int64_t)info->y + info->height;
    if (c->bitmap && c->clip && x1 <= INT32_MAX && y1 <= INT32_MAX)
        c->mesh = GMesh_Create(info->x, info->y, info->width, info->height, c->clip);
    /* a bitmap the pixel operations cannot address, or a mesh without storage, is no canvas */
    if (!c->mesh || !c->mesh->rowBuckets || !GCanvas_AttachBitmap(c, info)) {
        GCanvas_Destroy(c);
        return NULL;
    }
    GMatrix_Init(&c->matrix);
    c->meshMatrix = c->matrix;
    // Reads both the mesh box and the bitmap, so it can only run once both are in place.
    GCanvas_SetClipRect(c, info->x, info->y, (int32_t)x1, (int32_t)y1);
    return c;
}

int GCanvas_AttachBitmap(GCanvas *c, const GBitmapInfo *info)
{
    if (!c || !c->mesh || !c->bitmap || !info)
        return 0;
    /* the mesh's pixel box starts at the bitmap's corner, so the bitmap sits at (0, 0) of it */
    GBitmapInfo relative = *info;
    relative.x = relative.y = 0;
    // The bitmap works with positive formats only; the sign, which stands for exchanged red and
    // blue, moves to the mesh.
    if (relative.format < 0)
        relative.format = -relative.format;
    // Success wipes the whole bitmap record, with its clip box and its layer and mask pointers, so
    // the clip rectangle has to be set again afterwards, as GCanvas_Create does. On failure the
    // old bitmap stays attached.
    if (!GBitmap_Init(c->bitmap, &relative))
        return 0;
    c->mesh->swapRedBlue = info->format < 0;
    return 1;
}

// The mesh goes first because it was created with the clip record freed below. Pixels, fill
// records and line styles belong to the caller and are left alone.
void GCanvas_Destroy(GCanvas *c)
{
    if (!c)
        return;
    if (c->mesh)
        c->mesh->ops->destroy(c->mesh);
    GMem_Free(c->bitmap);
    GMem_Free(c->clip);
    for (int i = 0; i <= c->topLayer; ++i)
        freeLayer(c->layers[i]);
    GMem_Free(c);
}

static int32_t clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void GCanvas_SetClipRect(GCanvas *c, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    GMeshAa *m = c->mesh;
    // The rectangle is kept as given, so that GCanvas_SetAaLevel can derive the clip box again.
    c->clipRect[0] = x0;
    c->clipRect[1] = y0;
    c->clipRect[2] = x1;
    c->clipRect[3] = y1;
    // Moves the rectangle into the mesh's pixel box and cuts it there, with exclusive right and
    // bottom edges. A box starting at column 10 turns 20 to 50 into 10 to 40.
    int64_t cx0 = x0 >= m->colLeft ? (int64_t)x0 - m->colLeft : 0;
    int64_t cy0 = y0 >= m->rowTop ? (int64_t)y0 - m->rowTop : 0;
    int64_t cx1 = (int64_t)(x1 < m->colRight ? x1 : m->colRight) - m->colLeft;
    int64_t cy1 = (int64_t)(y1 < m->rowBottom ? y1 : m->rowBottom) - m->rowTop;
    if (!(cy0 < cy1 && cx0 < cx1))
        cx0 = cy0 = cx1 = cy1 = 0;
    GBitmap *b = c->bitmap;
    // The bitmap wants inclusive edges, hence the minus one: 10 to 40 becomes columns 10 to 39.
    b->clipLeft = clampTo((int32_t)cx0 - b->placementX, 0, b->width - 1);
    b->clipRight = clampTo((int32_t)cx1 - 1 - b->placementX, 0, b->width - 1);
    b->clipTop = clampTo((int32_t)cy0 - b->placementY, 0, b->height - 1);
    b->clipBottom = clampTo((int32_t)cy1 - 1 - b->placementY, 0, b->height - 1);
    GClipRecord *r = c->clip;
    // The bitmap's inclusive edges cannot express an empty box, so rejectAll carries that case to
    // GCanvas_EndShape.
    if (cy0 >= cy1 || cx0 >= cx1) {
        r->rejectAll = 1;
        r->clipX0 = r->clipX1 = r->clipY0 = r->clipY1 = 0;
    } else {
        int shift = GMesh_LevelShift(m);
        r->rejectAll = 0;
        // One pixel is 32768 units before the level shift: column 10 is 327680 at shift 0 and
        // 163840 at shift 1. The shift left is done in 64 bits, as column 65536 would already
        // overflow 32.
        r->clipX0 = (int32_t)((cx0 << 15) >> shift);
        r->clipX1 = (int32_t)((cx1 << 15) >> shift);
        r->clipY0 = (int32_t)((cy0 << 15) >> shift);
        /* the renderer counts the whole row that starts at clipY1 */
        r->clipY1 = (int32_t)(((cy1 - 1) << 15) >> shift);
    }
    m->ops->updateClipMargins(m);
}

void GCanvas_SetAaLevel(GCanvas *c, int level)
{
    /* a level the renderers do not know would leave the mesh units undefined */
    if (level < 1 || level > 3)
        return;
    // Must be stored first, because the level shift used by the clip box is taken from the mesh.
    c->mesh->aaLevel = level;
    /* the clip box and the transform are held in mesh units, which the level scales */
    GCanvas_SetClipRect(c, c->clipRect[0], c->clipRect[1], c->clipRect[2], c->clipRect[3]);
    // Handing the canvas its own matrix changes nothing in it; the point is to have the mesh set
    // it up again for the new level.
    GCanvas_SetMatrix(c, &c->matrix);
}

void GCanvas_SetNeedsClip(GCanvas *c, int value) { c->mesh->needsClip = value; }

// Puts the corner of the active mask at pixel (x, y). The base is that pixel's byte offset, which
// the mask lookup subtracts: with two bytes a pixel and stride 200, (5, 3) gives 10 + 600 = 610.
void GCanvas_MoveMask(GCanvas *c, int32_t x, int32_t y)
{
    GLayerMask *mask = c->bitmap->mask;
    if (c->topLayer < 0 || !mask)
        return;
    mask->base = (int32_t)((int64_t)x * mask->bytesPerPixel + (int64_t)y * mask->stride);
    // The far edges move by the distance from the old corner, so they must change before left and
    // top are overwritten.
    mask->right += x - mask->left;
    mask->bottom += y - mask->top;
    mask->left = x;
    mask->top = y;
}

void GCanvas_Clear(GCanvas *c, const uint8_t *colour) { GBitmap_FillRect(c->bitmap, colour); }

// Opens a cleared layer the size of the bitmap and sends drawing to it; closed layers below go on
// masking. Other modes put nothing on the stack and still return 1. A return of 0 means the stack
// is full or the storage could not be had.
int GCanvas_PushLayer(GCanvas *c, int mode)
{
    recomputeMask(c);
    if (mode != GLAYER_COVERAGE && mode != GLAYER_GREY) {
        if (c->openLayer < 0)
            c->mesh->layerMode = GLAYER_PAINT;
        return 1;
    }
    /* the stack has room for GCANVAS_MAX_LAYERS; one more would be written past it */
    if (c->topLayer + 1 >= GCANVAS_MAX_LAYERS)
        return 0;
    GBitmap *b = c->bitmap;
    GLayerMask *l = (GLayerMask *)GMem_Alloc(sizeof(GLayerMask));
    if (!l)
        return 0;
    GMem_Set(l, 0, sizeof *l);
    l->stride = (int16_t)b->stride;
    l->bytesPerPixel = (int16_t)b->bytesPerPixel;
    l->right = b->width;
    l->bottom = b->height;
    // Sized by the same scaling as the lookup in GLayerMask_ByteAt, and the two must stay in step.
    // Stride 400 and height 10 at four bytes a pixel need 4000 >> 2 = 1000 bytes, plus one spare.
    int64_t whole = (int64_t)b->stride * b->height;
    int64_t n = b->bytesPerPixel == 3 ? (whole * 3) >> 3 : whole >> (b->bytesPerPixel >> 1);
    /* the mask keeps the stride in 16 bits */
    if (n < INT32_MAX && b->stride >= 1 && b->stride <= INT16_MAX && b->bytesPerPixel >= 1)
        l->bytes = (uint8_t *)GMem_Alloc((size_t)n + 1);
    // Covers both a refused size and a failed allocation, since the pointer was cleared above.
    if (!l->bytes) {
        GMem_Free(l);
        return 0;
    }
    l->size = (int32_t)n + 1;
    // Zero means not covered: what is not drawn into the layer later hides the painting under it.
    GMem_Set(l->bytes, 0, (size_t)n + 1);
    int i = c->topLayer + 1;
    c->layers[i] = l;
    c->layerClosed[i] = 0;
    c->layerMode[i] = mode;
    c->openLayer = c->topLayer = i;
    b->layer = l;
    c->mesh->layerMode = mode;
    return 1;
}

// Keeps the bitmap's layer pointer and the mesh's mode in agreement with openLayer.
static void applyOpenLayer(GCanvas *c)
{
    if (c->openLayer < 0) {
        c->bitmap->layer = NULL;
        c->mesh->layerMode = GLAYER_PAINT;
    } else {
        c->bitmap->layer = c->layers[c->openLayer];
        c->mesh->layerMode = c->layerMode[c->openLayer];
    }
}

// Closes the open layer without freeing it: it stays on the stack as a mask until
// GCanvas_DropLayer. Drawing returns to the next layer below that is still open, or to the bitmap
// itself when there is none.
void GCanvas_PopLayer(GCanvas *c, int mode)
{
    if (mode == GLAYER_PAINT)
        return;
    if (c->openLayer >= 0)
        c->layerClosed[c->openLayer] = 1;
    recomputeMask(c);
    c->openLayer = -1;
    for (int i = c->topLayer; i >= 0; --i)
        if (!c->layerClosed[i]) {
            c->openLayer = i;
            break;
        }
    applyOpenLayer(c);
}

void GCanvas_DropLayer(GCanvas *c)
{
    if (c->topLayer >= 0) {
        GLayerMask *l = c->layers[c->topLayer];
        /* the bitmap must not keep a layer that is gone */
        if (c->bitmap->layer == l) {
            c->bitmap->layer = NULL;
            c->openLayer = -1;
            c->mesh->layerMode = GLAYER_PAINT;
        }
        freeLayer(l);
        c->layers[c->topLayer] = NULL;
        c->topLayer -= 1;
    }
    // Until this runs, bitmap->mask may still point at the layer just freed.
    recomputeMask(c);
}

void GCanvas_BeginShape(GCanvas *c, int fillRule, int fillMode, const GHitRequest *hit)
{
    GMeshAa *m = c->mesh;
    // Hit testing is decided anew for each shape, and needs a request of kind 1 that has a point.
    m->hitTest = hit && hit->kind == 1 && hit->point;
    if (m->hitTest) {
        /* the point in mesh units, as the shape's own points are at every level */
        int shift = GMesh_LevelShift(m);
        // The point comes in 1/32768 pixel: 12.5 pixels is 409600, and with the box at column 10
        // it becomes 81920, or 2.5 pixels, before the level shift.
        m->hitX = (int32_t)(((int64_t)hit->point[0] - (int64_t)m->colLeft * 32768) >> shift);
        m->hitY = (int32_t)(((int64_t)hit->point[1] - (int64_t)m->rowTop * 32768) >> shift);
    }
    c->mesh->ops->beginShape(c->mesh, fillRule, fillMode);
}

// Returns what the renderer returns, or 1 for a shape dropped because the clip box is empty.
int GCanvas_EndShape(GCanvas *c)
{
    GClipRecord *r = c->clip;
    // The bounds start from the clip box for every shape, so nothing carries over from the shape
    // before.
    r->outX0 = r->inX0 = r->clipX0;
    r->outX1 = r->inX1 = r->clipX1;
    r->outY0 = r->inY0 = r->clipY0;
    r->inY1 = r->clipY1;
    /* the whole last row counts (clipY1 is its top) */
    r->outY1 = (int32_t)((int64_t)r->clipY1 + 32767 > INT32_MAX ? INT32_MAX : (int64_t)r->clipY1 + 32767);
    GMeshAa *m = c->mesh;
    /* a shape with no line style table still has its fills: the mesh is lent an empty one */
    GLineStyle *none[1] = {NULL};
    GLineStyle **table = m->lineStyles;
    const uint16_t count = m->lineStyleCount, current = m->lineStyle;
    if (count == 0) {
        m->lineStyles = none;
        m->lineStyleCount = 1;
        m->lineStyle = 0;
    }
    // An empty clip box drops the shape unrendered, but a hit test still goes through the
    // renderer.
    int result = r->rejectAll && !m->hitTest ? (GMesh_DropShape(m), 1) : m->ops->render(m, c->bitmap);
    // The lent table lives on this function's stack, so the mesh must have its own fields back
    // before the return.
    if (count == 0) {
        m->lineStyles = table;
        m->lineStyleCount = count;
        m->lineStyle = current;
    }
    m->ops->updateClipMargins(m);
    return result;
}

void GCanvas_SetMatrix(GCanvas *c, const GMatrix *m)
{
    if (m)
        c->matrix = *m;
    else
        GMatrix_Init(&c->matrix);
    // The mesh gets a separate copy; c->matrix stays as the caller gave it, for GCanvas_SetAaLevel
    // to send again.
    c->meshMatrix = c->matrix;
    c->mesh->ops->setMatrix(c->mesh, &c->meshMatrix);
    c->mesh->ops->updateClipMargins(c->mesh);
}

void GCanvas_SetFillStyle(GCanvas *c, GFillRecord *record)
{
    if (record) {
        // Slot 0 means no fill, so the record goes in slot 1. The table holds only the pointer,
        // and the record must live as long as shapes use it.
        c->fillTable[0] = NULL;
        c->fillTable[1] = record;
        c->mesh->ops->setFillStyles(c->mesh, c->fillTable, 2);
        c->mesh->ops->selectFills(c->mesh, 0, 1);
    } else {
        c->mesh->ops->selectFills(c->mesh, 0, 0);
    }
}

void GCanvas_SetLineStyle(GCanvas *c, GLineStyle *style)
{
    c->lineTable[0] = NULL;
    // A null style selects the canvas's own default line and not the absence of a line.
    c->lineTable[1] = style ? style : &c->defaultLine;
    c->mesh->ops->setLineStyles(c->mesh, c->lineTable, 2);
    c->mesh->ops->updateHitMargins(c->mesh);
    c->mesh->ops->selectLineStyle(c->mesh, 1);
}

void GCanvas_SetLineStyles(GCanvas *c, GLineStyle **records, int count)
{
    if (!records || count <= 0)
        c->mesh->ops->setLineStyles(c->mesh, NULL, 0);
    else
        c->mesh->ops->setLineStyles(c->mesh, records, count);
    // Hit margins depend on the line styles, so they are updated after each change of the table.
    c->mesh->ops->updateHitMargins(c->mesh);
}

void GCanvas_SelectLineStyle(GCanvas *c, int index) { c->mesh->ops->selectLineStyle(c->mesh, index); }

void GCanvas_SetFills(GCanvas *c, GFillRecord *const *records, int count) { c->mesh->ops->setFillStyles(c->mesh, records, count); }
void GCanvas_SelectFills(GCanvas *c, int index0, int index1) { c->mesh->ops->selectFills(c->mesh, index0, index1); }
// Path calls hand their coordinates and the mesh's result through unchanged; they belong between
// GCanvas_BeginShape and GCanvas_EndShape.
int GCanvas_MoveTo(GCanvas *c, int32_t x, int32_t y) { return c->mesh->ops->moveTo(c->mesh, x, y); }
int GCanvas_LineTo(GCanvas *c, int32_t x, int32_t y) { return c->mesh->ops->lineTo(c->mesh, x, y); }
int GCanvas_QuadTo(GCanvas *c, int32_t cx, int32_t cy, int32_t x, int32_t y) { return c->mesh->ops->quadTo(c->mesh, cx, cy, x, y); }
int GCanvas_CubicTo(GCanvas *c, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y)
{
    return c->mesh->ops->cubicTo(c->mesh, c1x, c1y, c2x, c2y, x, y);
}
int GCanvas_ArcTo(GCanvas *c, int32_t rx, int32_t ry, int32_t rotation, int largeArc, int sweep, int32_t x, int32_t y)
{
    return c->mesh->ops->arcTo(c->mesh, rx, ry, rotation, largeArc, sweep, x, y);
}

GFillRecord *GCanvas_NewSolidFill(uint32_t colour)
{
    // Bytes are taken from the lowest up: 0x80332211 gives 0x11, 0x22, 0x33 and 0x80, with alpha
    // last.
    const uint8_t c[4] = {(uint8_t)colour, (uint8_t)(colour >> 8), (uint8_t)(colour >> 16), (uint8_t)(colour >> 24)};
    return GFillRecord_NewSolid(c, NULL);
}

GFillRecord *GCanvas_NewGradientFill(int kind, int count, const GGradientStop *stops, int spread, int32_t focalX,
                                     int32_t focalY, const GMatrix *matrix, const GColorTransform *transform)
{
    if (!stops || count <= 0)
        return NULL;
    return GFillRecord_NewGradient(kind, stops, count, spread, focalX, focalY, matrix, transform);
}

GFillRecord *GCanvas_NewBitmapFill(int kind, const GBitmapInfo *info, int32_t word1, int32_t word2,
                                   const GMatrix *matrix, const GColorTransform *transform)
{
    return GFillRecord_NewBitmap(kind, info, word1, word2, matrix, transform);
}

// The canvas tables may still point at the record, so select another style before drawing again.
void GCanvas_FreeStyle(void *record) { GMem_Free(record); }
