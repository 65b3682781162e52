/* The fill span renderers: after the fill segments of a block row have left their deltas in
 * the cell grid, one of these sweeps each pixel row of it from the clip's left edge to its right
 * edge, accumulating the deltas into the sample sums, and paints every partly covered pixel
 * through its fill style and every run of pixels no segment crosses with one span call. One per
 * anti-aliasing level (16, 4 or 1 samples a pixel) and fill interpretation (even-odd, non-zero
 * with one fill, non-zero with fill indices). Coverage is carried in sixteenths of a pixel. */
#include "gmesh.h"

enum { RULE_ODD, RULE_NONZERO, RULE_INDEX };

/* The fill index of an accumulated value in fill-index mode: min(|v|, fillCount - 1). */
static int fillIndex(const GMeshAa *m, int32_t v)
{
    int32_t a = v < 0 ? -v : v;
    int32_t last = m->fillCount > 0 ? m->fillCount - 1 : 0;
    return a < last ? (int)a : (int)last;
}

static int inside(const GMeshAa *m, int rule, int32_t v)
{
    if (rule == RULE_ODD)
        return v & 1;
    if (rule == RULE_NONZERO)
        return v != 0;
    return fillIndex(m, v) != 0;
}

static GFillStyle *fillOf(const GMeshAa *m, int index)
{
    return index > 0 && index < m->fillCount && m->fills ? m->fills[index] : NULL;
}

/* The fill a run with this sum is painted with, or null. */
static GFillStyle *runFill(const GMeshAa *m, int rule, int32_t v)
{
    if (rule == RULE_INDEX)
        return fillOf(m, m->fillCount >= 2 ? fillIndex(m, v) : 0);
    return inside(m, rule, v) ? fillOf(m, 1) : NULL;
}

/* The cursor pixel may be written: inside the buffer and the bitmap's clip box. */
static int writable(const GBitmap *bm)
{
    return bm->cursorOffset >= 0 && bm->cursorOffset <= bm->size - bm->bytesPerPixel &&
           bm->cursorX >= bm->clipLeft && bm->cursorX <= bm->clipRight && bm->cursorY >= bm->clipTop &&
           bm->cursorY <= bm->clipBottom;
}

static int maskByte(const GBitmap *bm)
{
    return GLayerMask_ByteAt(bm->mask, bm->cursorOffset, bm->cursorX, bm->cursorY);
}

/* One pixel (the cursor's) from a colour and the alpha its coverage gives. */
static void paintColour(GMeshAa *m, GBitmap *bm, const uint8_t c[4], int alpha, int layerValue)
{
    if (alpha > 255)
        alpha = 255;
    switch (m->layerMode) {
    case GLAYER_PAINT:
        if (bm->mask)
            alpha = (alpha * maskByte(bm)) >> 8;
        GBitmap_Blend(bm, c[0], c[1], c[2], alpha, bm->pixels + bm->cursorOffset);
        break;
    case GLAYER_COVERAGE:
    case GLAYER_GREY: {
        if (bm->mask && maskByte(bm) == 0)
            break;
        uint8_t *l = GBitmap_LayerByte(bm);
        if (!l)
            break;
        const int old = *l;
        if (m->layerMode == GLAYER_COVERAGE)
            *l = (uint8_t)(old - ((old + layerValue * (old - 255)) >> 8));
        else
            *l = (uint8_t)(old + (((c[0] - old) * (alpha + 1)) >> 8));
        break;
    }
    default:
        break;
    }
}

/* The cursor pixel covered n16 sixteenths by one fill. */
static void paintCoverage(GMeshAa *m, GBitmap *bm, GFillStyle *fill, int32_t x, int32_t p, int n16)
{
    if (!fill || n16 <= 0 || !writable(bm))
        return;
    uint8_t c[4] = {255, 255, 255, 255}; /* a coverage fill gives only an alpha */
    if (m->layerMode != GLAYER_COVERAGE && !fill->ops->colorAt(fill, c, x, p, 0))
        return;
    paintColour(m, bm, c, (n16 * c[3]) >> 4, ((n16 * 16) - 1) & 255);
}

/* Fill-index mode: the fills counted under a pixel mixed by their weights (sixteenths times
 * alpha); the counts are cleared as they are read. */
static void paintMixed(GMeshAa *m, GBitmap *bm, int32_t x, int32_t p, uint16_t (*counts)[2], const int *used,
                       int nUsed, int weight16)
{
    int covered = 0, colours = 0;
    uint8_t only[4] = {0, 0, 0, 0};
    int64_t r = 0, g = 0, b = 0, w = 0;
    for (int k = 0; k < nUsed; ++k) {
        const int d = used[k];
        const int h = counts[d][0];
        counts[d][0] = 0;
        covered += h;
        GFillStyle *fill = fillOf(m, d);
        uint8_t c[4] = {0, 0, 0, 0};
        if (!fill || m->layerMode == GLAYER_COVERAGE || !fill->ops->colorAt(fill, c, x, p, 0))
            continue;
        const int64_t wd = (int64_t)h * weight16 * c[3];
        if (wd > 0 && colours++ == 0)
            GMem_Copy(only, c, 4);
        r += c[0] * wd;
        g += c[1] * wd;
        b += c[2] * wd;
        w += wd;
    }
    if (!writable(bm))
        return;
    if (m->layerMode == GLAYER_COVERAGE) {
        const int v = covered * weight16 * 16;
        paintColour(m, bm, NULL, 0, v > 255 ? 255 : v);
        return;
    }
    uint8_t c[4] = {0, 0, 0, 0};
    int alpha = 0;
    if (w >= 16) {
        alpha = w > 4079 ? 255 : (int)(w >> 4);
        const int64_t f = 4194304 / w;
        c[0] = (uint8_t)((r * f) >> 22);
        c[1] = (uint8_t)((g * f) >> 22);
        c[2] = (uint8_t)((b * f) >> 22);
        /* the truncated reciprocal takes a level off every channel: one colour stays itself */
        if (colours == 1)
            GMem_Copy(c, only, 3);
    }
    paintColour(m, bm, c, alpha, 0);
}

static void paintRun(GMeshAa *m, GBitmap *bm, int rule, int32_t sum, int32_t from, int32_t to, int32_t p)
{
    if (to < from)
        return;
    GFillStyle *fill = runFill(m, rule, sum);
    GBitmap_MoveCursorTo(bm, from);
    if (!fill)
        return;
    int32_t x = from;
    fill->ops->fillSpan(fill, bm, &x, p, to);
}

/* The family: shift 0, 1, 2 for levels 1, 2, 3 (a pixel is 4 >> shift sub-rows high and as
 * many quarter columns wide). */
static void sweep(GMeshAa *m, int shift, int rule, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm,
                  uint16_t (*counts)[2])
{
    const GClipRecord *clip = m->clip;
    const int per = 4 >> shift, pixelMask = (1 << shift) - 1;
    const int sample16 = 16 / (per * per), sum16 = 16 / per;
    int32_t colStart = clip->clipX0 >> (15 - shift), colEnd = clip->clipX1 >> (15 - shift);
    const int32_t columns = m->colRight - m->colLeft + 2;
    if (colStart < 0)
        colStart = 0;
    /* the grid's last block is the one behind the box */
    if (colEnd > (columns - 2) << shift)
        colEnd = (columns - 2) << shift;
    uint8_t *flags = m->columnFlags;
    if (rule == RULE_INDEX && (!counts || m->fillCount < 2))
        return;
    for (int32_t p = p0; p < p1; ++p) {
        const int sub0 = (p & pixelMask) * per;
        int32_t s[4] = {0, 0, 0, 0};
        for (int t = 0; t < per; ++t)
            s[t] = sums[sub0 + t];
        /* a block the clip's left edge cuts at level 2 is read cell by cell */
        if (shift == 1 && (clip->clipX0 & 16384) && colStart < colEnd && !flags[colStart >> 1])
            flags[colStart >> 1] = 1;
        GBitmap_StartRow(bm, p - bm->placementY);
        int32_t runStart = colStart, x = colStart;
        while (x < colEnd) {
            const int32_t block = x >> shift;
            if (flags[block]) {
                paintRun(m, bm, rule, s[0], runStart, x - 1, p);
                GBitmap_MoveCursorTo(bm, x);
                int16_t *cells = m->cells + block * 16;
                const int q0 = (x & pixelMask) * per;
                int n = 0, nUsed = 0, used[16];
                for (int t = 0; t < per; ++t)
                    for (int qc = q0; qc < q0 + per; ++qc) {
                        int16_t *cell = &cells[(sub0 + t) * 4 + qc];
                        s[t] += *cell;
                        *cell = 0;
                        if (rule != RULE_INDEX) {
                            n += inside(m, rule, s[t]);
                            continue;
                        }
                        const int d = fillIndex(m, s[t]);
                        if (d != 0 && counts[d][0]++ == 0)
                            used[nUsed++] = d;
                    }
                if (rule != RULE_INDEX)
                    paintCoverage(m, bm, fillOf(m, 1), x, p, n * sample16);
                else if (shift == 2 && nUsed) {
                    /* one sample: the pixel takes its fill's own colour */
                    counts[used[0]][0] = 0;
                    paintCoverage(m, bm, fillOf(m, used[0]), x, p, 16);
                } else if (nUsed)
                    paintMixed(m, bm, x, p, counts, used, nUsed, sample16);
                /* the block is read again on each pixel row still to come of the block row */
                if (((x + 1) & pixelMask) == 0 || x + 1 == colEnd)
                    flags[block] = (uint8_t)(shift == 0 ? 0 : p1 - p - 1);
                runStart = ++x;
                continue;
            }
            int equal = 1;
            for (int t = 1; t < per; ++t)
                equal &= s[t] == s[0];
            if (equal) {
                /* nothing crosses these pixels: they join the pending run */
                while (x < colEnd && !flags[x >> shift])
                    ++x;
                continue;
            }
            /* a boundary of the left-edge winding passes through the pixel's sub-rows */
            paintRun(m, bm, rule, s[0], runStart, x - 1, p);
            GBitmap_MoveCursorTo(bm, x);
            if (rule != RULE_INDEX) {
                int g = 0;
                for (int t = 0; t < per; ++t)
                    g += inside(m, rule, s[t]);
                paintCoverage(m, bm, fillOf(m, 1), x, p, g * sum16);
            } else {
                int nUsed = 0, used[4];
                for (int t = 0; t < per; ++t) {
                    const int d = fillIndex(m, s[t]);
                    if (d != 0 && counts[d][0]++ == 0)
                        used[nUsed++] = d;
                }
                if (nUsed)
                    paintMixed(m, bm, x, p, counts, used, nUsed, sum16);
            }
            runStart = ++x;
        }
        paintRun(m, bm, rule, s[0], runStart, x - 1, p);
    }
}

#define GSPANS(name, shift, rule)                                                                                     \
    void name(GMeshAa *m, int32_t p0, int32_t p1, const int32_t sums[4], GBitmap *bm, uint16_t (*counts)[2])          \
    {                                                                                                                  \
        sweep(m, shift, rule, p0, p1, sums, bm, counts);                                                              \
    }

GSPANS(GFillSpans1Odd, 0, RULE_ODD)
GSPANS(GFillSpans1NonZero, 0, RULE_NONZERO)
GSPANS(GFillSpans1Index, 0, RULE_INDEX)
GSPANS(GFillSpans2Odd, 1, RULE_ODD)
GSPANS(GFillSpans2NonZero, 1, RULE_NONZERO)
GSPANS(GFillSpans2Index, 1, RULE_INDEX)
GSPANS(GFillSpans3Odd, 2, RULE_ODD)
GSPANS(GFillSpans3NonZero, 2, RULE_NONZERO)
GSPANS(GFillSpans3Index, 2, RULE_INDEX)

void GMesh_ChooseRenderers(GMeshAa *m)
{
    static const GFillRenderer renderers[3][3] = {
        {GFillSpans1Odd, GFillSpans1NonZero, GFillSpans1Index},
        {GFillSpans2Odd, GFillSpans2NonZero, GFillSpans2Index},
        {GFillSpans3Odd, GFillSpans3NonZero, GFillSpans3Index},
    };
    static const GFillSelector selectors[3] = {GMesh_SelectOddFill, GMesh_SelectNonZeroFill, GMesh_SelectIndexFill};
    if (m->aaLevel < 1 || m->aaLevel > 3)
        return;
    /* the even-odd rule ignores the fill mode */
    const int rule = m->fillRule != 1 ? RULE_ODD : m->fillMode == 1 ? RULE_NONZERO : RULE_INDEX;
    static const GStrokeRenderer strokes[3] = {GStrokeSpans1, GStrokeSpans2, GStrokeSpans3};
    m->fillRenderer = renderers[m->aaLevel - 1][rule];
    m->fillSelector = selectors[rule];
    m->strokeRenderer = strokes[m->aaLevel - 1];
}

/* The stroke span renderers: one line style's outlines have left their deltas in the cell grid
 * of the block row, in the block columns the stroke span list holds. The list is walked from
 * its tail (the leftmost run): the pixels between runs take the style's left-edge windings
 * (a stroke that reaches past the clip's left edge), the pixels of a run their cells. A sample
 * is inside a stroke when its winding is not zero: the strokes of one style paint as one union.
 * shift 0, 1, 2 for levels 1, 2, 3. */
static void strokeSweep(GMeshAa *m, int shift, int32_t sums[4], uint32_t colour, GBitmap *bm, int32_t colStart,
                        int32_t p0, int32_t colEnd, int32_t p1)
{
    const int per = 4 >> shift, pixelMask = (1 << shift) - 1;
    const int alpha = (int)(colour >> 24);
    const uint8_t c[4] = {(uint8_t)colour, (uint8_t)(colour >> 8), (uint8_t)(colour >> 16), (uint8_t)alpha};
    const int32_t columns = m->colRight - m->colLeft + 2;
    if (colStart < 0)
        colStart = 0;
    if (colEnd > (columns - 2) << shift)
        colEnd = (columns - 2) << shift;
    uint8_t *flags = m->columnFlags;
    if (m->spanHead || sums[0] || sums[1] || sums[2] || sums[3]) {
        for (int32_t p = p0; p < p1; ++p) {
            const int sub0 = (p & pixelMask) * per;
            int32_t s[4] = {0, 0, 0, 0};
            for (int t = 0; t < per; ++t)
                s[t] = sums[sub0 + t];
            GBitmap_StartRow(bm, p - bm->placementY);
            int32_t x = colStart;
            for (GStrokeSpan *node = m->spanTail;; node = node->prev) {
                int32_t e = node ? node->lo * (1 << shift) : colEnd;
                if (e < x)
                    e = x;
                if (e > colEnd)
                    e = colEnd;
                if (x < e) {
                    /* between strokes: the sub-rows inside by the left edge's winding */
                    int j = 0;
                    for (int t = 0; t < per; ++t)
                        j += s[t] != 0;
                    GBitmap_MoveCursorTo(bm, x);
                    if (j) {
                        const uint8_t run[4] = {c[0], c[1], c[2], (uint8_t)((j * alpha) >> (2 - shift))};
                        int32_t from = x;
                        GBitmap_SolidSpan(bm, &from, p, e - 1, run);
                    }
                    x = e;
                }
                if (!node)
                    break;
                int32_t hi = node->hi * (1 << shift);
                if (hi > colEnd)
                    hi = colEnd;
                for (; x < hi; ++x) {
                    const int32_t block = x >> shift;
                    int count = 0;
                    GBitmap_MoveCursorTo(bm, x);
                    if (flags[block]) {
                        int16_t *cells = m->cells + block * 16;
                        const int q0 = (x & pixelMask) * per;
                        for (int t = 0; t < per; ++t)
                            for (int qc = q0; qc < q0 + per; ++qc) {
                                int16_t *cell = &cells[(sub0 + t) * 4 + qc];
                                s[t] += *cell;
                                *cell = 0;
                                count += s[t] != 0;
                            }
                        /* the block is read again on each pixel row still to come */
                        if (((x + 1) & pixelMask) == 0 || x + 1 == colEnd)
                            flags[block] = (uint8_t)(shift == 0 ? 0 : p1 - p - 1);
                    } else {
                        for (int t = 0; t < per; ++t)
                            count += per * (s[t] != 0);
                    }
                    int a = (alpha * count) >> (2 * (2 - shift));
                    if (a > 255)
                        a = 255;
                    if (count && writable(bm)) {
                        if (bm->mask)
                            a = (a * maskByte(bm)) >> 8;
                        GBitmap_Blend(bm, c[0], c[1], c[2], a, bm->pixels + bm->cursorOffset);
                    }
                }
            }
        }
    }
    /* the runs are used up; cells the clip's columns do not reach are cleared unread */
    const int32_t firstBlock = colStart >> shift, lastBlock = (colEnd - 1) >> shift;
    while (GStrokeSpan *node = m->spanHead) {
        for (int32_t b = node->lo; b < node->hi; ++b) {
            if (b >= -1 && b < columns - 1 && (b < firstBlock || b > lastBlock || colStart >= colEnd)) {
                GMem_Set(m->cells + b * 16, 0, 16 * sizeof(int16_t));
                flags[b] = 0;
            }
        }
        m->spanHead = node->next;
        GMem_Free(node);
    }
    m->spanTail = NULL;
}

void GStrokeSpans1(GMeshAa *m, int32_t sums[4], uint32_t colour, GBitmap *bm, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1)
{
    strokeSweep(m, 0, sums, colour, bm, colStart, p0, colEnd, p1);
}

void GStrokeSpans2(GMeshAa *m, int32_t sums[4], uint32_t colour, GBitmap *bm, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1)
{
    strokeSweep(m, 1, sums, colour, bm, colStart, p0, colEnd, p1);
}

void GStrokeSpans3(GMeshAa *m, int32_t sums[4], uint32_t colour, GBitmap *bm, int32_t colStart, int32_t p0,
                   int32_t colEnd, int32_t p1)
{
    strokeSweep(m, 2, sums, colour, bm, colStart, p0, colEnd, p1);
}
