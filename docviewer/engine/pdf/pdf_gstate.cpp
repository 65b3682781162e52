// The graphics state and its operators, paths and their painting into the recorded path list,
// clips, and the node-emitting routines every operator shares (style changes, the text and
// path flushes, the per-page shape cache).
#include "pdf_content.h"
#include "pdf_crypto.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "path.h"

#include <cmath>
#include <cstring>

// Turns path, clip and graphics state operators into style changes and shape nodes appended under
// ctx->parent, whose child order is the drawing order. Path operators transform points as they
// arrive and build ctx->path; a painting operator moves that path, with its style, into
// ctx->pathList, which is later flushed as one shape node. Text and paths are both held back, so
// code that emits a node or changes a style first flushes what is pending, or the earlier content
// would land after the change. A clip requested by W or W* only takes effect at the next painting
// operator, and is undone by the Q that ends its level. Identical shape data is shared through a
// hash table hung on the document.
struct PdfShapeCache {
    // The capacity is a power of two, since probing wraps with capacity - 1 as a mask. An entry
    // whose node is null is free.
    int32_t capacity, count;
    struct Entry {
        Edr_Node *node;
        uint8_t digest[16];
    } *entries;
};

namespace {

// Single-precision machine epsilon, the gap between 1 and the next float. Matrix entries no larger
// than this count as zero, and a diagonal closer than this to 1 counts as unscaled.
const float kEpsilon = 1.1920928955078125e-7f;

bool nonZero(float v) { return std::fabs(v) > kEpsilon; }

// Operands come off the stack last first, so the array is filled from the end: for "1 0 0 1 50 20
// cm" the 20 goes into v[5] first and v ends up in written order. On failure the lower elements
// stay unset, so callers must return before reading v.
int popNumbers(PdfDocument *pdf, PdfContentContext *ctx, float *v, int n)
{
    for (int i = n; i-- > 0;) {
        const int e = Pdf_popNumber(pdf, ctx, &v[i]);
        if (e)
            return e;
    }
    return 0;
}

uint32_t wordsOf(const Edr_PathList *list) { return uint32_t(list->used); }

// Adds without looking for a duplicate; Pdf_flushPaths calls it only after cacheFind has missed. A
// failure to allocate leaves the existing table as it was, and the caller still holds the node.
int cacheInsert(PdfDocument *pdf, Edr_Node *node, const uint8_t digest[16])
{
    PdfShapeCache *c = pdf->shapeCache;
    if (!c) {
        c = static_cast<PdfShapeCache *>(Pal_Mem_calloc(1, sizeof(PdfShapeCache)));
        if (!c)
            return PDF_NO_MEMORY;
        c->capacity = 256;
        c->entries = static_cast<PdfShapeCache::Entry *>(Pal_Mem_calloc(256, sizeof(PdfShapeCache::Entry)));
        if (!c->entries) {
            Pal_Mem_free(c);
            return PDF_NO_MEMORY;
        }
        pdf->shapeCache = c;
    }
    // Keeps the table at most half full, so a probe is sure to meet a free slot and end. With 256
    // slots the 128th entry still fits (128 * 2 = 256), while the 129th doubles the table to 512.
    if ((c->count + 1) * 2 > c->capacity) {
        const int32_t cap = c->capacity * 2;
        auto *g = static_cast<PdfShapeCache::Entry *>(Pal_Mem_calloc(size_t(cap), sizeof(PdfShapeCache::Entry)));
        if (!g)
            return PDF_NO_MEMORY;
        for (int32_t i = 0; i < c->capacity; i++) {
            if (!c->entries[i].node)
                continue;
            // Slots depend on the capacity, so each entry must be placed again under the new mask;
            // copying the array across would make entries unfindable.
            uint32_t h;
            memcpy(&h, c->entries[i].digest, 4);
            for (uint32_t j = h & uint32_t(cap - 1);; j = (j + 1) & uint32_t(cap - 1))
                if (!g[j].node) {
                    g[j] = c->entries[i];
                    break;
                }
        }
        Pal_Mem_free(c->entries);
        c->entries = g;
        c->capacity = cap;
    }
    uint32_t h;
    memcpy(&h, digest, 4);
    for (uint32_t j = h & uint32_t(c->capacity - 1);; j = (j + 1) & uint32_t(c->capacity - 1)) {
        if (!c->entries[j].node) {
            c->entries[j].node = node;
            memcpy(c->entries[j].digest, digest, 16);
            c->count++;
            return 0;
        }
    }
}

// Probes from the slot given by the first four digest bytes and stops at the first free one. A
// matching digest is not enough: the shape data itself is compared too, so two different shapes
// with one digest are never merged.
Edr_Node *cacheFind(PdfDocument *pdf, const uint8_t digest[16], const uint32_t *words, uint32_t count)
{
    PdfShapeCache *c = pdf->shapeCache;
    if (!c)
        return nullptr;
    uint32_t h;
    memcpy(&h, digest, 4);
    for (uint32_t j = h & uint32_t(c->capacity - 1); c->entries[j].node; j = (j + 1) & uint32_t(c->capacity - 1)) {
        Edr_Node *n = c->entries[j].node;
        // The node's copy carries packed bounds in its reserved words; the records are compared
        // without them.
        if (memcmp(c->entries[j].digest, digest, 16) == 0 && Edr_ShapeData_equalsNode(words, count, n))
            return n;
    }
    return nullptr;
}

// Closing comes first because Pdf_paintPath empties ctx->path. A failed close is deferred, not
// returned, so the path is still painted.
int paint(PdfDocument *pdf, PdfContentContext *ctx, int stroke, int fill, int evenOdd, int close)
{
    if (close) {
        PdfGraphicsState *gs = ctx->gstate;
        gs->currentX = ctx->subpathStartX;
        gs->currentY = ctx->subpathStartY;
        const int e = Path_close(ctx->path);
        if (e)
            Pdf_deferError(pdf, e);
    }
    return Pdf_paintPath(pdf, ctx, stroke, fill, evenOdd);
}

} // namespace

// Sums up which matrix terms matter, so that Pdf_transformPoint can skip the rest: 16 for a unit
// diagonal, 32 for any other non-zero diagonal, 8 for off-diagonal terms, 2 for a translation. For
// example [2 0 0 2 10 0] gives 32 + 2 = 34, the identity gives 16, and a quarter turn [0 1 -1 0 0
// 0] gives 8 alone.
uint32_t Pdf_classifyMatrix(const float m[6])
{
    uint32_t c = 0;
    if (nonZero(m[0]) || nonZero(m[3]))
        c |= (std::fabs(m[0] - 1) < kEpsilon && std::fabs(m[3] - 1) < kEpsilon) ? 16 : 32;
    if (nonZero(m[1]) || nonZero(m[2]))
        c |= 8;
    if (nonZero(m[4]) || nonZero(m[5]))
        c |= 2;
    return c;
}

// Relies on ctmClass matching ctm, so whoever writes the matrix must classify it again. With [2 0
// 0 2 10 0], class 34, the point (3, 4) becomes (2 * 3 + 10, 2 * 4) = (16, 8).
void Pdf_transformPoint(const PdfGraphicsState *gs, float x, float y, int32_t *ox, int32_t *oy)
{
    const float *m = gs->ctm;
    const uint32_t c = gs->ctmClass;
    float tx = (c & 2) ? m[4] : 0, ty = (c & 2) ? m[5] : 0;
    if (c & 32) {
        tx += m[0] * x;
        ty += m[3] * y;
    } else if (c & 16) {
        tx += x;
        ty += y;
    }
    if (c & 8) {
        tx += m[2] * y;
        ty += m[1] * x;
    }
    *ox = Pdf_toInt(tx);
    *oy = Pdf_toInt(ty);
}

// Puts m in front of the current matrix, so m applies to coordinates first. Under a scale of 2, a
// translation by (10, 0) gives e = 10 * 2 = 20. All six results are worked out before any is
// stored, since each needs the old values.
void Pdf_concatMatrix(PdfContentContext *ctx, const float m[6])
{
    float *o = ctx->gstate->ctm;
    const float a = m[0] * o[0] + m[1] * o[2], b = m[0] * o[1] + m[1] * o[3];
    const float c = m[2] * o[0] + m[3] * o[2], d = m[2] * o[1] + m[3] * o[3];
    const float e = m[4] * o[0] + m[5] * o[2] + o[4], f = m[4] * o[1] + m[5] * o[3] + o[5];
    o[0] = a;
    o[1] = b;
    o[2] = c;
    o[3] = d;
    o[4] = e;
    o[5] = f;
    ctx->gstate->ctmClass = Pdf_classifyMatrix(o);
    ctx->renderMatrixSet = 0;
}

int Pdf_saveGraphicsState(PdfDocument *, PdfContentContext *ctx)
{
    // Real pages nest a few dozen levels; a stream of nothing but "q" must not take all memory.
    if (ctx->gstateDepth >= PDF_MAX_GSTATE_DEPTH)
        return PDF_ERR_TOO_DEEP;
    auto *gs = static_cast<PdfGraphicsState *>(Pal_Mem_malloc(sizeof(PdfGraphicsState)));
    if (!gs)
        return PDF_NO_MEMORY;
    *gs = *ctx->gstate;
    // Clips are counted per level, so the matching Q undoes only those set after this q and leaves
    // the outer ones in force.
    gs->clipCount = 0;
    gs->saved = ctx->gstate;
    ctx->gstate = gs;
    ctx->gstateDepth++;
    return 0;
}

// Pops the level even when flushing or unclipping fails, so the depth and the chain of saved
// states stay in step; the first error is still returned. Only a Q without a matching q leaves
// everything untouched.
int Pdf_restoreGraphicsState(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfGraphicsState *gs = ctx->gstate;
    if (!gs->saved)
        return PDF_ERR_NO_SAVED_STATE;
    // Saving copies the font pointer as it is, so an equal pointer still belongs to the outer
    // level and must not be released here. When the font does go, lastFont is cleared as well so
    // that it does not keep a stale pointer.
    if (gs->font != gs->saved->font) {
        if (ctx->lastFont == gs->font)
            ctx->lastFont = nullptr;
        Pdf_releaseFont(gs->font);
        gs->font = nullptr;
    }
    // Pending text and paths were drawn inside this level's clips, so they must become nodes
    // before the unclip styles are inserted.
    int e = Pdf_flushText(pdf, ctx);
    if (!e)
        e = Pdf_flushPaths(pdf, ctx);
    // One unclip for each clip that Pdf_emitClip recorded at this level.
    while (!e && gs->clipCount > 0) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PDF_PROP_CLIP, PDF_KW_UNCLIP);
        e = Pdf_insertStyle(pdf, ctx, &v);
        if (!e)
            gs->clipCount--;
    }
    ctx->gstate = gs->saved;
    ctx->gstateDepth--;
    Pal_Mem_free(gs);
    ctx->renderMatrixSet = 0;
    return e;
}

int Pdf_insertStyle(PdfDocument *pdf, PdfContentContext *ctx, const Edr_StyleValue *value)
{
    return Edr_Obj_insertNewStyleChange(pdf->doc, ctx->parent, EDR_POS_LAST_CHILD, nullptr, value);
}

// The pending flag is dropped before the flush, so a flush that fails is not tried again by the
// next caller.
int Pdf_flushText(PdfDocument *pdf, PdfContentContext *ctx)
{
    if (!ctx->textPending)
        return 0;
    ctx->textPending = 0;
    return Edr_WordBuffer_flushToNode(pdf->doc, ctx->parent, &ctx->words, 1);
}

// Emits all collected paths as a single shape node, reusing an existing node's data when the words
// are identical.
int Pdf_flushPaths(PdfDocument *pdf, PdfContentContext *ctx)
{
    if (ctx->pathList.used == 0)
        return 0;
    // Path points have already been through the current matrix, so any transform or offset left by
    // other content must be cancelled or it would apply a second time.
    int e = Pdf_emitTransform(pdf, ctx, 0, nullptr);
    if (!e)
        e = Pdf_emitOffset(pdf, ctx, 0, 0);
    if (!e) {
        const uint32_t *words = ctx->pathList.words;
        const uint32_t count = wordsOf(&ctx->pathList);
        uint8_t digest[16];
        Md5_digest(words, size_t(count) * 4, digest);
        Edr_Node *match = cacheFind(pdf, digest, words, count);
        if (match) {
            e = Edr_Obj_insertSharedShapeData(pdf->doc, ctx->parent, EDR_POS_LAST_CHILD, nullptr, match);
        } else {
            Edr_Node *node = nullptr;
            e = Edr_Obj_insertNewShapeData(pdf->doc, ctx->parent, EDR_POS_LAST_CHILD, &node, words, int32_t(count), 4);
            if (!e && node) {
                if (cacheInsert(pdf, node, digest) != 0) {
                    // The cache could not take the node, so the references it would have held are
                    // given up here, with the same pair of calls that Pdf_freeShapeCache makes for
                    // each entry.
                    Edr_Obj_adjustShapeDataRefs(pdf->doc, node, -1);
                    Edr_Obj_release(pdf->doc, node);
                    e = PDF_NO_MEMORY;
                }
            }
        }
    }
    // The list is emptied on failure too, so its records cannot be emitted twice.
    Edr_PathList_finalise(&ctx->pathList);
    Edr_PathList_init(&ctx->pathList);
    return e;
}

// Gives back the reference held on each cached node, so it has to run while pdf->doc still exists.
// Clearing the pointer lets a later cacheInsert start a new table.
void Pdf_freeShapeCache(PdfDocument *pdf)
{
    PdfShapeCache *c = pdf->shapeCache;
    if (!c)
        return;
    for (int32_t i = 0; i < c->capacity; i++) {
        if (c->entries[i].node) {
            Edr_Obj_adjustShapeDataRefs(pdf->doc, c->entries[i].node, -1);
            Edr_Obj_release(pdf->doc, c->entries[i].node);
        }
    }
    Pal_Mem_free(c->entries);
    Pal_Mem_free(c);
    pdf->shapeCache = nullptr;
}

// Inserts a style only when the transform really changes. With set at 0 the words are not read and
// may be null.
int Pdf_emitTransform(PdfDocument *pdf, PdfContentContext *ctx, int set, const int32_t words[6])
{
    if (set && ctx->transformSet && memcmp(words, ctx->lastTransform, sizeof ctx->lastTransform) == 0)
        return 0;
    if (!set && !ctx->transformSet)
        return 0;
    // Words still in the buffer belong to the old transform and must be emitted before the new
    // one.
    int e = Pdf_flushText(pdf, ctx);
    if (e)
        return e;
    ctx->transformSet = set;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    if (set) {
        memcpy(ctx->lastTransform, words, sizeof ctx->lastTransform);
        Edr_Style_initMatrix(&v, PDF_PROP_TRANSFORM, ctx->lastTransform);
    } else {
        Edr_Style_initKeyword(&v, PDF_PROP_TRANSFORM, PDF_KW_NONE);
    }
    return Pdf_insertStyle(pdf, ctx, &v);
}

// Remembers the last offset and skips repeats. Until lastOffsetSet is on, even (0, 0) is written
// out, because nothing has yet established a position.
int Pdf_emitOffset(PdfDocument *pdf, PdfContentContext *ctx, int32_t x, int32_t y)
{
    if (ctx->lastOffsetSet && ctx->lastOffset[0] == x && ctx->lastOffset[1] == y)
        return 0;
    const int e = Pdf_flushText(pdf, ctx);
    if (e)
        return e;
    ctx->lastOffsetSet = 1;
    ctx->lastOffset[0] = x;
    ctx->lastOffset[1] = y;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PDF_PROP_POSITION, EDR_STYLE_PAIR, x, y);
    return Pdf_insertStyle(pdf, ctx, &v);
}

// The caller supplies the memory of the last value in *last, so each property needs a variable of
// its own; sharing one would suppress changes that are needed.
int Pdf_emitKeyword(PdfDocument *pdf, PdfContentContext *ctx, int32_t property, int32_t keyword, int32_t *last)
{
    if (*last == keyword)
        return 0;
    *last = keyword;
    const int e = Pdf_flushText(pdf, ctx);
    if (e)
        return e;
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, property, uint16_t(keyword));
    return Pdf_insertStyle(pdf, ctx, &v);
}

// Prepares the word buffer that Pdf_flushText later empties, so it must come before any text on
// the page. On failure the buffer is finalised again here; on success it stays live.
int Pdf_emitPageStart(PdfDocument *pdf, PdfContentContext *ctx)
{
    Edr_WordBuffer_init(&ctx->words);
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, PDF_PROP_PAGE_START, PDF_KW_HIDDEN);
    int e = Pdf_insertStyle(pdf, ctx, &v);
    if (!e) {
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PDF_PROP_PAGE_START2, PDF_KW_PAGE_START);
        e = Pdf_insertStyle(pdf, ctx, &v);
    }
    if (e)
        Edr_WordBuffer_finalise(&ctx->words);
    return e;
}

int Pdf_addRectangle(PdfContentContext *ctx, float x0, float y0, float x1, float y1)
{
    // The four corners each go through the matrix, so a rotated or skewed rectangle keeps
    // its shape.
    int32_t px[4], py[4];
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; i++)
        Pdf_transformPoint(ctx->gstate, xs[i], ys[i], &px[i], &py[i]);
    int e = Path_moveTo(ctx->path, px[0], py[0]);
    for (int i = 1; !e && i < 4; i++)
        e = Path_lineTo(ctx->path, px[i], py[i]);
    if (!e)
        e = Path_close(ctx->path);
    // Starts a new subpath at the first corner, so that a line following the closed rectangle
    // continues from there.
    if (!e)
        e = Path_moveTo(ctx->path, px[0], py[0]);
    return e;
}

// Records the current path with its style, then applies a pending clip. Text is flushed first so
// that it stays beneath paths painted after it.
int Pdf_paintPath(PdfDocument *pdf, PdfContentContext *ctx, int stroke, int fill, int evenOdd)
{
    int e = Pdf_flushText(pdf, ctx);
    if (e)
        return e;
    // The size is checked before appending, so the list can pass the threshold by one path.
    if (ctx->pathList.used >= PDF_PATHLIST_FLUSH && (e = Pdf_flushPaths(pdf, ctx)) != 0)
        return e;
    PdfGraphicsState *gs = ctx->gstate;
    // A Type 3 glyph drawn in a clipping mode: what it fills is its outline, which joins the text
    // object's clip; in mode 7 it paints nothing.
    if ((ctx->type3Clip == 1 || ctx->type3Clip == 2) && fill && (e = Pdf_addToTextClip(ctx, ctx->path)) != 0)
        return e;
    // With type3Clip at 1 the outline joins the clip and is still painted; at 2 it joins but is
    // not painted; above 2 it does neither.
    if (ctx->type3Clip >= 2)
        fill = stroke = 0;
    // The clip must not affect the painting that carries it, so it is applied last. The path is
    // reset before then, hence the copy.
    Path *clip = nullptr;
    if (ctx->clipMode) {
        clip = Path_copy(ctx->path);
        if (!clip)
            return PDF_NO_MEMORY;
    }
    const uint32_t fillColour = fill ? Pdf_packColourWord(&gs->fill) : 0;
    const uint32_t strokeColour = stroke ? Pdf_packColourWord(&gs->stroke) : 0;
    if (!fill && !stroke) {
        Path_reset(ctx->path);
    } else {
        Edr_PathState *st = &ctx->pathStyle;
        memset(st, 0, sizeof *st);
        st->fill = fillColour;
        st->stroke = strokeColour;
        st->fillRule = evenOdd ? 1 : 0;
        // Bit 0 marks a zero line width, bits 1-2 hold the join, and the cap is written twice, in
        // bits 3-4 and 5-6. Width 2 with join 1 and cap 2 gives 2 + 16 + 64 = 82. Join or cap
        // values other than 1 and 2 are stored as 0.
        uint32_t flags = gs->lineWidth == 0.0f ? 1 : 0;
        const int32_t join = gs->lineJoin == 1 ? 1 : gs->lineJoin == 2 ? 2 : 0;
        const int32_t cap = gs->lineCap == 1 ? 1 : gs->lineCap == 2 ? 2 : 0;
        flags |= uint32_t(join) << 1 | uint32_t(cap) << 3 | uint32_t(cap) << 5;
        st->style = flags;
        // The width is scaled by the matrix's first row and the larger result wins, with an exact
        // zero replaced by 1. Width 2 under [3 0 0 3 0 0] gives 6 and 1, so 6; a quarter turn
        // gives 1 and 2, so 2. Without rotation the second term is 1, so thinner lines come out as
        // 1.
        float w1 = std::fabs(gs->lineWidth * gs->ctm[0]), w2 = std::fabs(gs->lineWidth * gs->ctm[1]);
        if (w1 == 0)
            w1 = 1.0f;
        if (w2 == 0)
            w2 = 1.0f;
        const float w = w1 > w2 ? w1 : w2;
        st->width = Pdf_toInt(w + 0.5f);
        st->width2 = Pdf_toInt(w * gs->miterLimit);
        st->dash[0] = st->dash[1] = 1;
        st->last = 0;
        e = Edr_PathList_append(&ctx->pathList, ctx->path, st);
        Path_reset(ctx->path);
        if (e) {
            Path_destroy(clip);
            return e;
        }
    }
    if (clip)
        return Pdf_emitClip(pdf, ctx, clip);
    return 0;
}

// Takes ownership of copy and frees it whether or not the clip is emitted, so callers must not use
// it afterwards.
int Pdf_emitClip(PdfDocument *pdf, PdfContentContext *ctx, Path *copy)
{
    if (!copy) {
        ctx->clipMode = 0;
        return PDF_ERR_SYNTAX;
    }
    int e = Pdf_flushText(pdf, ctx);
    if (!e)
        e = Pdf_flushPaths(pdf, ctx);
    // Pdf_flushPaths resets these only when it had paths to emit, so they are repeated for an
    // empty list; otherwise both calls return at once.
    if (!e)
        e = Pdf_emitTransform(pdf, ctx, 0, nullptr);
    if (!e)
        e = Pdf_emitOffset(pdf, ctx, 0, 0);
    if (!e) {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initPathProperty(&v, ctx->clipMode == 1 ? PDF_STYLE_CLIP_EVENODD : PDF_STYLE_CLIP_NONZERO, copy);
        e = Pdf_insertStyle(pdf, ctx, &v);
        // Counted only once the style is in the tree, because Q inserts one unclip per count.
        if (!e)
            ctx->gstate->clipCount++;
    }
    Path_destroy(copy);
    ctx->clipMode = 0;
    return e;
}

// A value of 3 or more falls back to 0 and reports an error, so the state never keeps the rejected
// number.
int Pdf_setLineCap(PdfDocument *, PdfContentContext *ctx, int32_t cap)
{
    if (cap >= 3) {
        ctx->gstate->lineCap = 0;
        return PDF_ERR_LINE_CAP;
    }
    ctx->gstate->lineCap = cap;
    return 0;
}

int Pdf_setLineJoin(PdfDocument *, PdfContentContext *ctx, int32_t join)
{
    if (join >= 3) {
        ctx->gstate->lineJoin = 0;
        return PDF_ERR_LINE_JOIN;
    }
    ctx->gstate->lineJoin = join;
    return 0;
}

// ---- operators ----

int PdfOp_q(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_saveGraphicsState(pdf, ctx); }
int PdfOp_Q(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_restoreGraphicsState(pdf, ctx); }

int PdfOp_cm(PdfDocument *pdf, PdfContentContext *ctx)
{
    float m[6];
    const int e = popNumbers(pdf, ctx, m, 6);
    if (!e)
        Pdf_concatMatrix(ctx, m);
    return e;
}

int PdfOp_w(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popNumber(pdf, ctx, &ctx->gstate->lineWidth); }
int PdfOp_M(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_popNumber(pdf, ctx, &ctx->gstate->miterLimit); }

int PdfOp_J(PdfDocument *pdf, PdfContentContext *ctx)
{
    int32_t v;
    const int e = Pdf_popInt(pdf, ctx, &v);
    return e ? e : Pdf_setLineCap(pdf, ctx, v);
}

int PdfOp_j(PdfDocument *pdf, PdfContentContext *ctx)
{
    int32_t v;
    const int e = Pdf_popInt(pdf, ctx, &v);
    return e ? e : Pdf_setLineJoin(pdf, ctx, v);
}

int PdfOp_gs(PdfDocument *pdf, PdfContentContext *ctx) { return Pdf_applyExtGState(pdf, ctx); }

// Applies the font, line width, cap, join and miter limit from a named resource, in that order.
// The first error stops the rest, but settings already made stay. If no dictionary is found,
// nothing changes and no error is raised.
int Pdf_applyExtGState(PdfDocument *pdf, PdfContentContext *ctx)
{
    PdfObject *nameObj;
    const char *name;
    int e = Pdf_popName(pdf, ctx, &nameObj, &name);
    if (e)
        return e;
    PdfObject *dict = nullptr;
    e = Pdf_findResource(pdf, "ExtGState", name, &dict);
    if (!e && dict) {
        PdfObject *font = nullptr;
        if ((e = Pdf_dictGet(pdf, dict, "Font", &font)) == 0 && font) {
            PdfObject *f = nullptr, *size = nullptr;
            float sz = 0;
            if ((e = Pdf_arrayGet(pdf, font, 0, &f)) == 0 && (e = Pdf_arrayGet(pdf, font, 1, &size)) == 0 &&
                (e = Pdf_getNumber(pdf, size, &sz)) == 0)
                e = Pdf_selectFont(pdf, ctx, sz, f);
        }
        // Tells an absent key from one whose value is 0, so a dictionary without LC or LJ leaves
        // the current cap or join alone.
        int present = 0;
        int32_t iv = 0;
        if (!e)
            e = Pdf_dictGetNumber(pdf, dict, "LW", &ctx->gstate->lineWidth, nullptr);
        if (!e && (e = Pdf_dictGetInt(pdf, dict, "LC", &iv, &present)) == 0 && present)
            e = Pdf_setLineCap(pdf, ctx, iv);
        if (!e && (e = Pdf_dictGetInt(pdf, dict, "LJ", &iv, &present)) == 0 && present)
            e = Pdf_setLineJoin(pdf, ctx, iv);
        if (!e)
            e = Pdf_dictGetNumber(pdf, dict, "ML", &ctx->gstate->miterLimit, nullptr);
    }
    // Released only here, after the lookup by name, and on every path once the pop has succeeded.
    Pdf_freeObject(pdf, nameObj);
    return e;
}

// The current point and subpath start are kept in untransformed coordinates, while ctx->path gets
// transformed ones. PdfOp_v feeds the current point back through the matrix, so storing the
// transformed point would apply it twice.
int PdfOp_m(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v[2];
    int e = popNumbers(pdf, ctx, v, 2);
    if (e)
        return e;
    PdfGraphicsState *gs = ctx->gstate;
    gs->currentX = ctx->subpathStartX = v[0];
    gs->currentY = ctx->subpathStartY = v[1];
    int32_t x, y;
    Pdf_transformPoint(gs, v[0], v[1], &x, &y);
    return Path_moveTo(ctx->path, x, y);
}

int PdfOp_l(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v[2];
    int e = popNumbers(pdf, ctx, v, 2);
    if (e)
        return e;
    PdfGraphicsState *gs = ctx->gstate;
    gs->currentX = v[0];
    gs->currentY = v[1];
    int32_t x, y;
    Pdf_transformPoint(gs, v[0], v[1], &x, &y);
    return Path_lineTo(ctx->path, x, y);
}

// Takes two control points and the end point, untransformed; the end point becomes the current
// point.
static int curve(PdfContentContext *ctx, const float p[6])
{
    int32_t q[6];
    for (int i = 0; i < 3; i++)
        Pdf_transformPoint(ctx->gstate, p[i * 2], p[i * 2 + 1], &q[i * 2], &q[i * 2 + 1]);
    ctx->gstate->currentX = p[4];
    ctx->gstate->currentY = p[5];
    return Path_curveTo(ctx->path, q[0], q[1], q[2], q[3], q[4], q[5]);
}

int PdfOp_c(PdfDocument *pdf, PdfContentContext *ctx)
{
    float p[6];
    const int e = popNumbers(pdf, ctx, p, 6);
    return e ? e : curve(ctx, p);
}

int PdfOp_v(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v[4];
    const int e = popNumbers(pdf, ctx, v, 4);
    if (e)
        return e;
    // The current point serves as the first control point, so only the second one and the end
    // point are operands.
    const float p[6] = {ctx->gstate->currentX, ctx->gstate->currentY, v[0], v[1], v[2], v[3]};
    return curve(ctx, p);
}

int PdfOp_y(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v[4];
    const int e = popNumbers(pdf, ctx, v, 4);
    if (e)
        return e;
    // The end point doubles as the second control point: "10 20 30 40 y" gives (10, 20), (30, 40),
    // (30, 40).
    const float p[6] = {v[0], v[1], v[2], v[3], v[2], v[3]};
    return curve(ctx, p);
}

// A close that fails is deferred and 0 returned, so the operators that follow still run.
int PdfOp_h(PdfDocument *pdf, PdfContentContext *ctx)
{
    ctx->gstate->currentX = ctx->subpathStartX;
    ctx->gstate->currentY = ctx->subpathStartY;
    const int e = Path_close(ctx->path);
    if (e)
        Pdf_deferError(pdf, e);
    return 0;
}

// The operands are a corner and a size, turned into opposite corners: "10 20 30 -5 re" spans (10,
// 20) to (40, 15). A negative size needs no special case.
int PdfOp_re(PdfDocument *pdf, PdfContentContext *ctx)
{
    float v[4];
    const int e = popNumbers(pdf, ctx, v, 4);
    if (e)
        return e;
    ctx->gstate->currentX = v[0];
    ctx->gstate->currentY = v[1];
    return Pdf_addRectangle(ctx, v[0], v[1], v[0] + v[2], v[1] + v[3]);
}

// Only sets a flag; Pdf_paintPath does the clipping. If W and W* both precede one painting
// operator, the later one decides the rule.
int PdfOp_W(PdfDocument *, PdfContentContext *ctx)
{
    ctx->clipMode = 2;
    return 0;
}

int PdfOp_Wstar(PdfDocument *, PdfContentContext *ctx)
{
    ctx->clipMode = 1;
    return 0;
}

// The four flags are stroke, fill, even-odd rule and close first, so b* sets them all.
int PdfOp_S(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 0, 0, 0); }
int PdfOp_s(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 0, 0, 1); }
int PdfOp_f(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 0, 1, 0, 0); }
int PdfOp_fstar(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 0, 1, 1, 0); }
int PdfOp_B(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 1, 0, 0); }
int PdfOp_Bstar(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 1, 1, 0); }
int PdfOp_b(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 1, 0, 1); }
int PdfOp_bstar(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 1, 1, 1, 1); }
// Paints nothing, but still has to go through paint: this is where a pending W or W* takes effect
// and the path is discarded.
int PdfOp_n(PdfDocument *pdf, PdfContentContext *ctx) { return paint(pdf, ctx, 0, 0, 0, 0); }
