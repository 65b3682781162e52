/*
 * Sets up the antialiased mesh and changes its state between shapes. GMesh_Create allocates the
 * object and GMesh_Init the storage for its extent; GMesh_BeginShape then gives each shape fresh
 * cells and renderers. Fill records become style objects that the mesh owns, while the line
 * styles, the clip record and the transform are borrowed pointers that must outlive their use. The
 * transform and the line styles together decide the stroke margins, from which the clip boxes are
 * rebuilt. The table at the end offers these operations through the mesh's ops pointer.
 */
#include "gmesh.h"

#include <string.h>

enum {
    /* block columns are kept in 16-bit words by the span bookkeeping */
    GMESH_MAX_EXTENT = 32767,
};

// Copies the style and its dash table into one block, so a single GLineStyle_Free releases both.
// Null means a null style, a negative count or no memory; a pattern with an entry of zero or less,
// too many entries or a sum beyond INT32_MAX gives a solid line instead.
GLineStyle *GCanvas_NewLineStyle(const GLineStyle *s)
{
    if (!s || s->dashCount < 0)
        return NULL;
    int32_t n = s->dashCount;
    int64_t total = 0;
    int entries = 0;
    if (n > 0 && s->dashes && n <= GLINESTYLE_MAX_DASH_ENTRIES / 2) {
        int usable = 1;
        for (int32_t i = 0; i < n; ++i) {
            if (s->dashes[i] <= 0)
                usable = 0;
            total += s->dashes[i];
        }
        // An odd pattern is stored twice, so a trip round the table has an even number of dashes:
        // {3, 1, 2} becomes 12, 3, 1, 2, 3, 1, 2, total length first, with dashCount 7.
        entries = n % 2 ? 2 * n : n;
        if (n % 2)
            total *= 2;
        if (!usable || total <= 0 || total > INT32_MAX)
            entries = 0;
    }
    size_t bytes = sizeof(GLineStyle) + (entries ? sizeof(int32_t) * (size_t)(entries + 1) : 0);
    GLineStyle *made = (GLineStyle *)GMem_Alloc(bytes);
    if (!made)
        return NULL;
    *made = *s;
    /* the caller's record stays as it was: scaling it in place would scale it again next time */
    made->miter = GFix_Mul(s->width, s->miter) >> 1;
    if (entries) {
        int32_t *table = (int32_t *)(made + 1);
        table[0] = (int32_t)total;
        for (int i = 0; i < entries; ++i)
            table[1 + i] = s->dashes[i % n];
        made->dashes = table;
        made->dashCount = entries + 1;
    } else {
        made->dashes = NULL;
        made->dashCount = 0;
    }
    return made;
}

void GLineStyle_Free(GLineStyle *style) { GMem_Free(style); }

// Offset pointers are stepped back to the start of their blocks, and only when set, since null
// minus one is no longer null. Everything is nulled afterwards because this can run again on the
// same mesh, from GMesh_Init or GMesh_Destroy.
static void freeStorage(GMeshAa *m)
{
    /* what a shape left behind goes back before the pools go */
    GMesh_DropShape(m);
    if (m->columnBuckets)
        GMem_Free(m->columnBuckets - 1);
    if (m->cells)
        GMem_Free(m->cells - 16);
    if (m->columnFlags)
        GMem_Free(m->columnFlags - 1);
    GMem_Free(m->rowBuckets);
    GMem_Free(m->leftWinding);
    GMem_Free(m->windingNotes);
    GMem_Free(m->flattenStack);
    GRecordPool_Destroy(m->straightOutlinePool);
    GRecordPool_Destroy(m->curvedOutlinePool);
    GRecordPool_Destroy(m->linePool);
    GRecordPool_Destroy(m->quadPool);
    GRecordPool_Destroy(m->cubicPool);
    m->columnBuckets = m->rowBuckets = NULL;
    m->windingNotes = NULL;
    m->cells = m->leftWinding = NULL;
    m->columnFlags = NULL;
    m->flattenStack = NULL;
    m->straightOutlinePool = m->curvedOutlinePool = m->linePool = m->quadPool = m->cubicPool = NULL;
}

/* The steppers are made by the row stepping; the pools only need their sizes. */
enum { GMESH_STEPPER_BYTES = 96 };

// Replaces the storage for a new extent. On failure it returns 0 with the bounds already stored
// but no buffers; GMesh_ResetCells recognises that state by the null rowBuckets.
int GMesh_Init(GMeshAa *m, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    freeStorage(m);
    m->colLeft = x0;
    m->colRight = x1;
    m->rowTop = y0;
    m->rowBottom = y1;
    int64_t w = (int64_t)x1 - x0, h = (int64_t)y1 - y0;
    if (w < 0 || h < 0 || w > GMESH_MAX_EXTENT || h > GMESH_MAX_EXTENT)
        return 0;
    m->straightOutlinePool = GRecordPool_Create(sizeof(GOutlineEdge), GMESH_STEPPER_BYTES);
    m->curvedOutlinePool = GRecordPool_Create(sizeof(GQuadOutlineEdge), GMESH_STEPPER_BYTES);
    m->linePool = GRecordPool_Create(sizeof(GSegment), GMESH_STEPPER_BYTES);
    m->quadPool = GRecordPool_Create(sizeof(GQuadSegment), GMESH_STEPPER_BYTES);
    m->cubicPool = GRecordPool_Create(sizeof(GCubicSegment), GMESH_STEPPER_BYTES);
    // Rows run from 0 to h + 1. The column block has one bucket more and its pointer is moved on
    // by one, so columns -1 to w + 1 are valid.
    size_t rows = (size_t)h + 2, cols = (size_t)w + 2;
    m->rowBuckets = (GSegmentBucket *)GMem_Alloc(rows * sizeof(GSegmentBucket));
    GSegmentBucket *colBlock = (GSegmentBucket *)GMem_Alloc((cols + 1) * sizeof(GSegmentBucket));
    m->columnBuckets = colBlock ? colBlock + 1 : NULL;
    m->flattenStack = (int32_t *)GMem_Alloc(GMESH_FLATTEN_STACK * 3 * sizeof(int32_t));
    m->leftWinding = (int16_t *)GMem_Alloc(rows * 4 * sizeof(int16_t));
    m->windingNotes = (GWindingNote **)GMem_Alloc(rows * 4 * sizeof(GWindingNote *));
    if (!m->straightOutlinePool || !m->curvedOutlinePool || !m->linePool || !m->quadPool || !m->cubicPool ||
        !m->rowBuckets || !colBlock || !m->flattenStack || !m->leftWinding || !m->windingNotes) {
        freeStorage(m);
        return 0;
    }
    GMem_Set(m->rowBuckets, 0, rows * sizeof(GSegmentBucket));
    GMem_Set(colBlock, 0, (cols + 1) * sizeof(GSegmentBucket));
    GMem_Set(m->leftWinding, 0, rows * 4 * sizeof(int16_t));
    GMem_Set(m->windingNotes, 0, rows * 4 * sizeof(GWindingNote *));
    m->fills = NULL;
    m->fillCount = 0;
    return 1;
}

// The result of GMesh_Init is not passed on: a mesh whose extent was refused still comes back, and
// GMesh_BeginShape returns 0 for it.
GMeshAa *GMesh_Create(int32_t x, int32_t y, int32_t w, int32_t h, GClipRecord *clip)
{
    GMeshAa *m = (GMeshAa *)GMem_Alloc(sizeof(GMeshAa));
    if (!m)
        return NULL;
    // GMesh_Init begins by releasing old storage, so the pointers must be null before it runs.
    GMem_Set(m, 0, sizeof *m);
    m->ops = &GMesh_AaOps;
    GMatrix_Init(&m->matrix);
    GPointInShape_Init(&m->hitTester);
    m->layerMode = 1;
    m->fillRule = 1;
    GSlope_Init(&m->directions);
    m->clip = clip;
    m->needsClip = 1;
    m->aaLevel = 1;
    m->dashIndex = -1;
    m->spanPendingLo = m->spanPendingHi = -32768;
    GMesh_Init(m, x, (int32_t)((int64_t)x + w), y, (int32_t)((int64_t)y + h));
    return m;
}

void GMesh_FreeFillStyles(GMeshAa *m)
{
    if (!m->fills)
        return;
    for (int i = 0; i < m->fillCount; ++i)
        if (m->fills[i])
            m->fills[i]->ops->destroy(m->fills[i]);
    GMem_Free(m->fills);
    m->fills = NULL;
    m->fillCount = 0;
}

void GMesh_Destroy(GMeshAa *m)
{
    if (!m)
        return;
    GPointInShape_Finish(&m->hitTester);
    GMesh_FreeFillStyles(m);
    freeStorage(m);
    GMem_Free(m->gradientTables);
    GMem_Free(m->penMatrix);
    GMem_Free(m->penInverse);
    GMem_Free(m);
}

// Call this before GMesh_SelectFills, which reads fillMode. If the cells cannot be allocated the
// result is 0, yet the renderers are still chosen and a hit test still starts.
int GMesh_BeginShape(GMeshAa *m, int fillRule, int fillMode)
{
    m->fillRule = fillRule;
    m->fillMode = fillMode;
    int ok = GMesh_ResetCells(m);
    GMesh_ChooseRenderers(m);
    if (m->hitTest) {
        /* a hit test needs no cells */
        GPointInShape_Start(&m->hitTester, m, m->hitX, m->hitY, fillRule);
        GMesh_UpdateHitMargins(m);
    }
    return ok;
}

// Gives the shape zeroed cells, 16 words to a column, and one flag per column. Both pointers are
// moved on by one column, so column -1 is valid. The old pointers are nulled before allocating, so
// a failure leaves nothing to be freed twice.
int GMesh_ResetCells(GMeshAa *m)
{
    if (m->cells)
        GMem_Free(m->cells - 16);
    if (m->columnFlags)
        GMem_Free(m->columnFlags - 1);
    m->cells = NULL;
    m->columnFlags = NULL;
    if (!m->rowBuckets)
        return 0;
    size_t cols = (size_t)(m->colRight - m->colLeft) + 2;
    int16_t *cells = (int16_t *)GMem_Alloc(cols * 16 * sizeof(int16_t));
    if (!cells)
        return 0;
    uint8_t *flags = (uint8_t *)GMem_Alloc(cols);
    if (!flags) {
        GMem_Free(cells);
        return 0;
    }
    GMem_Set(cells, 0, cols * 16 * sizeof(int16_t));
    GMem_Set(flags, 0, cols);
    m->cells = cells + 16;
    m->columnFlags = flags + 1;
    return 1;
}

/* A fill style object for a record, or null; the mesh's transform moved to its origin. */
GFillStyle *GMesh_MakeFillStyle(GMeshAa *m, const GFillRecord *record)
{
    // In coverage mode the record is not read, so it may be null.
    if (m->layerMode == GLAYER_COVERAGE) {
        GFillStyle *clip = GFillStyle_NewClip();
        if (clip && !clip->ops->setup(clip, NULL, NULL, NULL, GLAYER_COVERAGE)) {
            clip->ops->destroy(clip);
            return NULL;
        }
        return clip;
    }
    if (!record)
        return NULL;
    // Starts from m->matrix, which GMesh_SetMatrix leaves unscaled by the level. With colLeft 10 a
    // tx of 12.0 becomes 2.0. The matrix is read now, so it has to be set before the fill styles
    // are made.
    GMatrix working = m->matrix;
    working.tx = (int32_t)((uint32_t)working.tx - (uint32_t)m->colLeft * 32768u);
    working.ty = (int32_t)((uint32_t)working.ty - (uint32_t)m->rowTop * 32768u);
    GFillStyle *fill = NULL;
    if (record->kind == GFILL_SOLID) {
        fill = GFillStyle_NewSolid();
    } else if (record->kind == GFILL_LINEAR || record->kind == GFILL_RADIAL) {
        if (!m->gradientTables && !(m->gradientTables = (GGradientTables *)GMem_Alloc(sizeof(GGradientTables))))
            return NULL;
        fill = GFillStyle_NewGradient();
    }
    if (!fill)
        return NULL;
    fill->swapRedBlue = m->swapRedBlue;
    if (!fill->ops->setup(fill, record, record->colourTransform, &working, m->layerMode)) {
        fill->ops->destroy(fill);
        return NULL;
    }
    return fill;
}

// The old styles go first, so an empty list leaves the mesh without fills. Counts are cut to 65535
// because fillCount is stored as 16 bits.
void GMesh_SetFillStyles(GMeshAa *m, GFillRecord *const *records, int count)
{
    GMesh_FreeFillStyles(m);
    if (count < 1 || !records)
        return;
    if (count > 65535)
        count = 65535;
    m->fills = (GFillStyle **)GMem_Alloc((size_t)count * sizeof(GFillStyle *));
    if (!m->fills)
        return;
    m->fillCount = (uint16_t)count;
    for (int i = 0; i < count; ++i) {
        // In coverage mode a null record still gets a clip style, except at index 0, which stays
        // null.
        if (records[i])
            m->fills[i] = GMesh_MakeFillStyle(m, records[i]);
        else if (i > 0 && m->layerMode == GLAYER_COVERAGE)
            m->fills[i] = GMesh_MakeFillStyle(m, NULL);
        else
            m->fills[i] = NULL;
    }
}

// Fill mode 1 needs a style at index 1; without it both selections fall back to 0. Otherwise
// indices are clamped to the list: with three fills, -1 and 7 become 0 and 2.
void GMesh_SelectFills(GMeshAa *m, int index0, int index1)
{
    if (!m->fills || m->fillCount == 0 || (m->fillMode == 1 && m->fillCount > 1 && !m->fills[1]) ||
        (m->fillMode == 1 && m->fillCount <= 1)) {
        m->fill0 = m->fill1 = 0;
        return;
    }
    int last = m->fillCount - 1;
    m->fill0 = (uint16_t)(index0 < 0 ? 0 : index0 > last ? last : index0);
    m->fill1 = (uint16_t)(index1 < 0 ? 0 : index1 > last ? last : index1);
}

// Keeps the caller's array, not a copy. The clip boxes take in the new extent at the next margin
// update.
void GMesh_SetLineStyles(GMeshAa *m, GLineStyle **records, int count)
{
    m->lineStyles = records;
    m->lineStyleCount = (uint16_t)(count < 0 ? 0 : count > 65535 ? 65535 : count);
    int32_t widest = 0;
    for (int i = 0; records && i < m->lineStyleCount; ++i) {
        const GLineStyle *s = records[i];
        if (!s)
            continue;
        if (s->width > widest)
            widest = s->width;
        // GCanvas_NewLineStyle stored half of width times miter, so the value is doubled to
        // compare with a full width.
        if (s->join == GJOIN_MITER && s->miter > 0 && (int64_t)s->miter * 2 > widest)
            widest = s->miter > INT32_MAX / 2 ? INT32_MAX : s->miter * 2;
    }
    // This is widest times 23170 / 32768, about 0.7071, half the diagonal of a square that wide.
    // Whole and fractional parts are multiplied apart to fit 32 bits: 2.0 gives 46340, about
    // 1.414.
    m->lineExtent = (int32_t)((((uint32_t)widest & 0x7FFF) * 23170u >> 15) + (uint32_t)(widest >> 15) * 23170u);
}

// The selected style must exist. The walk starts at index 1, as entry 0 of the table holds the
// total length.
void GMesh_RestartDash(GMeshAa *m)
{
    const GLineStyle *s = m->lineStyles[m->lineStyle];
    m->dashIndex = 1;
    m->dashDone = 0;
    m->dashing = 1;
    if (s->dashCount < 2 || !s->dashes || s->dashes[0] <= 0) {
        /* not a pattern that can be walked: the line is solid */
        m->dashing = 0;
        m->dashIndex = -1;
        return;
    }
    int32_t o = s->dashOffset;
    int32_t advance = 0;
    if (o < 0) {
        // The remainder keeps the sign of the offset, so adding the total turns it into a forward
        // distance: with a total of 12, -15 leaves -3 and advances 9.
        o = o % s->dashes[0];
        if (o != 0)
            advance = s->dashes[0] + o;
    } else if (o > 0) {
        advance = o;
    }
    if (advance > 0)
        GMesh_AdvanceDash(m, advance, &m->dashIndex, &m->dashDone);
}

// Starts from the mesh's dash state but stores the outcome only through index and done, so a
// caller can look ahead without moving the mesh. With the table 12, 3, 1, 2, 3, 1, 2, a distance
// of 4 from the start uses up 3 and 1 and ends at index 3, done 0.
void GMesh_AdvanceDash(const GMeshAa *m, int32_t distance, int32_t *index, int32_t *done)
{
    int32_t i = m->dashIndex, d = m->dashDone;
    const GLineStyle *s = m->lineStyle < m->lineStyleCount && m->lineStyles ? m->lineStyles[m->lineStyle] : NULL;
    if (!s || !s->dashes || s->dashCount < 2 || s->dashes[0] <= 0 || i < 1 || i >= s->dashCount) {
        *index = i;
        *done = d;
        return;
    }
    const int32_t *dash = s->dashes;
    int wrapped = 0;
    while (distance > 0) {
        int32_t rest = dash[i] - d;
        if (distance < rest) {
            d += distance;
            break;
        }
        distance -= rest;
        d = 0;
        if (++i == s->dashCount) {
            i = 1;
            /* whole patterns change nothing: a long segment costs one pass, not one per pattern */
            if (!wrapped) {
                distance %= dash[0];
                wrapped = 1;
            }
        }
    }
    *index = i;
    *done = d;
}

// Index 0 means no line, and so does a style without width or with zero alpha. The layer mode and
// the line styles must be set first, as both are tested here.
void GMesh_SelectLineStyle(GMeshAa *m, int index)
{
    if (m->layerMode == GLAYER_PAINT && index >= 0 && index < m->lineStyleCount) {
        if (m->hitTest)
            GPointInShape_ContourEnd(&m->hitTester);
        const GLineStyle *s = m->lineStyles ? m->lineStyles[index] : NULL;
        m->lineStyle = (uint16_t)(index != 0 && s && s->width != 0 && s->colour[3] != 0 ? index : 0);
        if (m->lineStyle != 0 && s->dashCount > 0) {
            GMesh_RestartDash(m);
        } else {
            m->dashing = 0;
            m->dashIndex = -1;
            m->dashDone = 0;
        }
        m->firstSegment = m->lastSegment = m->prevSegment = NULL;
        m->joinsActive = m->lineStyle != 0;
        /* the next segment opens a run of joined segments, as after a move */
        m->subpathPending = 1;
        return;
    }
    m->lineStyle = 0;
    m->dashing = 0;
    m->dashIndex = -1;
    m->dashDone = 0;
    m->joinsActive = 0;
    m->firstSegment = m->lastSegment = NULL;
}

// Scales the caller's matrix in place and keeps a pointer to it as m->transform. So mat must stay
// alive and unchanged, and at levels 2 and 3 it must be filled anew before it is passed again.
void GMesh_SetMatrix(GMeshAa *m, GMatrix *mat)
{
    GMesh_CloseJoin(m);
    m->matrix = *mat;
    int shift = GMesh_LevelShift(m);
    if (shift) {
        mat->a >>= shift;
        mat->b >>= shift;
        mat->tx >>= shift;
        mat->c >>= shift;
        mat->d >>= shift;
        mat->ty >>= shift;
    }
    m->transform = GMatrix_IsIdentity(mat) ? NULL : mat;
    // A pen offset is not affected by translation, so only the linear part is kept, and null pen
    // matrices stand for the identity. At level 2 an identity input is 0.5 here and its inverse
    // 2.0.
    GMatrix linear = *mat;
    linear.tx = linear.ty = 0;
    if (GMatrix_IsIdentity(&linear)) {
        GMem_Free(m->penMatrix);
        GMem_Free(m->penInverse);
        m->penMatrix = m->penInverse = NULL;
    } else {
        if (!m->penMatrix && !(m->penMatrix = (GMatrix *)GMem_Alloc(sizeof(GMatrix))))
            return;
        *m->penMatrix = linear;
        if (!m->penInverse && !(m->penInverse = (GMatrix *)GMem_Alloc(sizeof(GMatrix))))
            return;
        *m->penInverse = linear;
        GMatrix_Invert(m->penInverse);
    }
    GMesh_UpdateHitMargins(m);
}

int GMesh_LevelShift(const GMeshAa *m) { return m->aaLevel == 2 ? 1 : m->aaLevel == 3 ? 2 : 0; }

// At level 3 with colLeft 10, an x of 12.0 leaves the transform as 3.0 and the origin becomes 2.5;
// the result 0.5 is the distance of two pixels over four.
void GMesh_MapPoint(const GMeshAa *m, int32_t x, int32_t y, int32_t *mx, int32_t *my)
{
    if (m->transform)
        GMatrix_MapPoint(m->transform, x, y, &x, &y);
    /* the scaled transform already gives mesh units; the origin is scaled alike */
    int shift = GMesh_LevelShift(m);
    *mx = (int32_t)((uint32_t)x - (uint32_t)(((int64_t)m->colLeft * 32768) >> shift));
    *my = (int32_t)((uint32_t)y - (uint32_t)(((int64_t)m->rowTop * 32768) >> shift));
}

// Maps a square of the stroke extent and takes the size of its bounds, so the translation cancels
// out.
void GMesh_LineMargins(const GMeshAa *m, int32_t *mx, int32_t *my)
{
    int32_t e = m->lineExtent;
    if (!m->transform) {
        *mx = *my = e;
        return;
    }
    const int32_t box[4] = {0, 0, e, e};
    int32_t out[4];
    GMatrix_BoundRect(out, m->transform, box);
    int64_t w = (int64_t)out[2] - out[0], h = (int64_t)out[3] - out[1];
    *mx = (int32_t)(w > INT32_MAX ? INT32_MAX : w);
    *my = (int32_t)(h > INT32_MAX ? INT32_MAX : h);
}

static int32_t sat(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// The outer box is the clip grown by the stroke margins, the inner one the clip shrunk by them: in
// x, 0 to 100.0 with a margin of 2.0 gives -2.0 to 102.0 and 2.0 to 98.0. A wide margin makes the
// inner edges cross, which leaves that box empty. Without a clip nothing is updated, the hit
// tester's margins included.
static void updateBoxes(GMeshAa *m)
{
    GClipRecord *c = m->clip;
    if (!c)
        return;
    int32_t mx, my;
    GMesh_LineMargins(m, &mx, &my);
    if (mx > 0) {
        c->outX0 = sat((int64_t)c->clipX0 - mx);
        c->outX1 = sat((int64_t)c->clipX1 + mx);
        c->inX0 = sat((int64_t)c->clipX0 + mx);
        c->inX1 = sat((int64_t)c->clipX1 - mx);
    } else {
        c->outX0 = c->inX0 = c->clipX0;
        c->outX1 = c->inX1 = c->clipX1;
    }
    /* clipY1 is the top of the last row drawn, and the whole of that row counts: a piece that
     * lies only in it is no more outside than one above it */
    const int64_t lastRow = (int64_t)c->clipY1 + 32767;
    if (my > 0) {
        c->outY0 = sat((int64_t)c->clipY0 - my);
        c->outY1 = sat(lastRow + my);
        c->inY0 = sat((int64_t)c->clipY0 + my);
        c->inY1 = sat((int64_t)c->clipY1 - my);
    } else {
        c->outY0 = c->inY0 = c->clipY0;
        c->outY1 = sat(lastRow);
        c->inY1 = c->clipY1;
    }
    if (m->hitTest) {
        m->hitTester.marginX = mx;
        m->hitTester.marginY = my;
    }
}

// Call this after the clip changes: besides the boxes it refreshes the clip columns, rounded down,
// so 10.5 gives column 10. GMesh_UpdateHitMargins leaves the columns alone.
void GMesh_UpdateClipMargins(GMeshAa *m)
{
    updateBoxes(m);
    if (m->clip) {
        m->clipCol0 = m->clip->clipX0 >> 15;
        m->clipCol1 = m->clip->clipX1 >> 15;
    }
}

void GMesh_UpdateHitMargins(GMeshAa *m) { updateBoxes(m); }

GSegmentPools GMesh_Pools(const GMeshAa *m)
{
    GSegmentPools p = {m->linePool, m->quadPool, m->cubicPool, m->straightOutlinePool, m->curvedOutlinePool};
    return p;
}

/* the width of the selected line style, 0 when none is selected */
static int32_t selectedWidth(const GMeshAa *m)
{
    const GLineStyle *s = m->lineStyles && m->lineStyle < m->lineStyleCount ? m->lineStyles[m->lineStyle] : NULL;
    return s ? s->width : 0;
}

void GMesh_UnitNormal(const GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *nx, int32_t *ny)
{
    GSlope_UnitNormal(&m->directions, x0, y0, x1, y1, nx, ny);
}

void GMesh_PenOffset(const GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *ox, int32_t *oy)
{
    GSlope_PenOffset(&m->directions, selectedWidth(m), x0, y0, x1, y1, ox, oy);
}

// penInverse is null while the linear part of the transform is the identity.
void GMesh_PenOffsetXf(const GMeshAa *m, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *ox, int32_t *oy)
{
    GSlope_PenOffsetXf(&m->directions, selectedWidth(m), m->penInverse, x0, y0, x1, y1, ox, oy);
}

// Entries are matched to GMeshOps by position alone, and some share a signature, such as the two
// margin updates, so swapping those would still compile.
const GMeshOps GMesh_AaOps = {
    GMesh_Destroy,       GMesh_Init,          GMesh_BeginShape,      GMesh_Render,          GMesh_SetMatrix,
    GMesh_SetFillStyles, GMesh_SelectFills,   GMesh_SetLineStyles,   GMesh_SelectLineStyle, GMesh_UpdateClipMargins,
    GMesh_UpdateHitMargins, GMesh_MoveTo,     GMesh_LineTo,          GMesh_QuadTo,          GMesh_CubicTo,
    GMesh_AddQuadSegment, GMesh_AddCubicSegment, GMesh_AddLineSegment, GMesh_SetCurrentPoint, GMesh_ArcTo,
};
