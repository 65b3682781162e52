/* The 8-bit indexed format: the colour table with its inverse map, and the span writer with its
 * ordered and error-diffusion dithers. */
#include "zovsurface.h"

#include "zovport.h"

#include <string.h>

// Indexed by [y & 7][x & 7]. The thresholds 0 to 15 are added to an 8-bit channel before it is cut
// to four bits: 76 becomes level 5 with threshold 8 (84 >> 4) and level 4 with threshold 3 (79 >>
// 4).
const uint8_t ZovDither8[8][8] = {
    {0, 8, 0, 8, 1, 9, 15, 7},    {10, 6, 2, 14, 11, 7, 3, 13}, {4, 14, 10, 2, 5, 15, 11, 1},
    {12, 4, 12, 6, 13, 3, 5, 9},  {1, 9, 15, 7, 2, 10, 0, 6},   {11, 7, 3, 13, 12, 8, 4, 12},
    {5, 15, 9, 1, 6, 14, 10, 0},  {13, 3, 11, 5, 14, 2, 4, 8}};
// Noise of 0 or 7 for error diffusion. It sways the choice of entry but is left out of the error,
// so neighbouring pixels pay back what it shifts.
static const uint8_t N8[8][8] = {
    {7, 0, 0, 7, 0, 7, 7, 0}, {0, 7, 0, 7, 0, 7, 0, 7}, {0, 7, 7, 0, 7, 0, 7, 7}, {0, 7, 7, 0, 7, 0, 7, 7},
    {7, 0, 7, 0, 0, 7, 0, 7}, {0, 7, 0, 7, 7, 0, 7, 0}, {7, 7, 0, 7, 0, 7, 0, 0}, {0, 7, 7, 0, 7, 0, 7, 7}};

/* The error rows of the diffusion: two rows of R, G, B errors with a pixel of margin each side. */
typedef struct {
    int32_t width;     /* pixels per row, margins excluded */
    int32_t lastY;     /* the row written last, -1 before the first */
    // Both point into the block behind this header and trade places at each new row, so either may
    // be the lower one.
    int32_t *cur, *next;
} DitherRows;

// Fills the 4096 cells, keyed by four bits each of red, green and blue, with a close palette
// entry. If the scratch array can't be allocated, the cells keep the zeros from
// ZovColorTableCreate and each maps to entry 0.
static void buildInverse(ZovColorTable *t)
{
    uint8_t *dist = (uint8_t *)ZovPortMalloc(4096);
    if (!dist) return;
    // 255 marks a cell not reached yet; real distances are capped at 254 so that they stay
    // distinct from it.
    memset(dist, 255, 4096);
    int empty = 4096;
    // Each colour offers itself to a box of cells around its own, and the box grows until no cell
    // is empty. At k = 15 it spans the whole cube from any colour. A cell is compared just with
    // entries whose box reaches it.
    for (int k = 3; k <= 15 && empty > 0; ++k) {
        for (int j = 0; j < t->count; ++j) {
            const uint32_t c = t->colors[j];
            const int R = c >> 16 & 0xFF, G = c >> 8 & 0xFF, B = c & 0xFF;
            const int cr = R >> 4, cg = G >> 4, cb = B >> 4;
            for (int i = cr - k < 0 ? 0 : cr - k; i <= (cr + k > 15 ? 15 : cr + k); ++i)
                for (int g = cg - k < 0 ? 0 : cg - k; g <= (cg + k > 15 ? 15 : cg + k); ++g)
                    for (int l = cb - k < 0 ? 0 : cb - k; l <= (cb + k > 15 ? 15 : cb + k); ++l) {
                        // The top level stands for 255 rather than 240, so pure white has distance
                        // 0 in its cell.
                        const int rr = i == 15 ? 255 : i * 16, rg = g == 15 ? 255 : g * 16, rb = l == 15 ? 255 : l * 16;
                        int d = (rr > R ? rr - R : R - rr) + (rg > G ? rg - G : G - rg) + (rb > B ? rb - B : B - rb);
                        if (d > 254) d = 254;
                        const int cell = i << 8 | g << 4 | l;
                        // On a tie the entry that got there first stays, so duplicate colours
                        // don't displace each other.
                        if (d < dist[cell]) {
                            if (dist[cell] == 255) --empty;
                            dist[cell] = (uint8_t)d;
                            t->inverse[cell] = (uint8_t)j;
                        }
                    }
        }
    }
    ZovPortFree(dist);
}

// list[0] is the count, 1 to 256, and the colours follow it; their top byte is dropped. The caller
// receives the first reference.
ZovColorTable *ZovColorTableCreate(const uint32_t *list)
{
    if (!list || list[0] < 1 || list[0] > 256) return NULL;
    ZovColorTable *t = (ZovColorTable *)ZovPortMalloc(sizeof *t);
    if (!t) return NULL;
    ZovPortMemZero(t, sizeof *t);
    static uint32_t made = 0;
    t->refCount = 1;
    t->serial = ++made ? made : ++made;   /* 0 stands for no palette */
    t->count = (int32_t)list[0];
    for (int i = 0; i < t->count; ++i) t->colors[i] = list[1 + i] & 0xFFFFFF;
    buildInverse(t);
    return t;
}

void ZovColorTableRelease(ZovColorTable *t)
{
    if (t && --t->refCount <= 0) ZovPortFree(t);
}

void ZovSurfaceAttachColorTable(ZovSurface *s, ZovColorTable *t)
{
    // The new reference is taken before the old one is dropped; otherwise attaching the same table
    // again could free it.
    if (t) ++t->refCount;
    ZovColorTableRelease((ZovColorTable *)s->colorTable);
    s->colorTable = t;
}

static int clamp15(int v) { return v < 0 ? 0 : v > 15 ? 15 : v; }

// Rows are made on first use and remade when the width changes. The surface's pointer is
// overwritten even when allocation fails, so it can't keep the freed block.
static DitherRows *ditherRows(const ZovSurface *s)
{
    DitherRows *rows = (DitherRows *)s->ditherRows;
    const int off = s->firstPixel < 0 ? -s->firstPixel : s->firstPixel;
    const int width = s->width + off;
    if (rows && rows->width == width) return rows;
    ZovPortFree(rows);
    /* Both rows in one allocation after the header: (width + 2) pixels of three errors each. */
    const size_t rowWords = (size_t)(width + 2) * 3;
    rows = (DitherRows *)ZovPortMalloc(sizeof(DitherRows) + 2 * rowWords * sizeof(int32_t));
    ((ZovSurface *)s)->ditherRows = rows;
    if (!rows) return NULL;
    rows->width = width;
    rows->lastY = -1;
    rows->cur = (int32_t *)(rows + 1);
    rows->next = rows->cur + rowWords;
    memset(rows->cur, 0, 2 * rowWords * sizeof(int32_t));
    return rows;
}

void ZovSpanWrite8(const ZovSurface *s, int y, int x0, int x1, const ZovRgba *c, int dither)
{
    const ZovColorTable *t = (const ZovColorTable *)s->colorTable;
    if (!s->pixels || y < 0 || y >= s->height) return;
    // The colours start at x0, so those cut off at the left are skipped to keep c in step with x.
    if (x0 < 0) { c += -x0; x0 = 0; }
    if (x1 > s->width) x1 = s->width;
    if (x0 >= x1) return;
    const int row = s->bottomUp ? s->height - y - 1 : y;
    uint8_t *out = s->pixels + (intptr_t)row * s->bytesPerRow + s->firstPixel;
    if (!t) {
        /* No palette from the host: the bytes are RGB 3-3-2. */
        for (int x = x0; x < x1; ++x, ++c) out[x] = ZovPack332(c);
        return;
    }
    if (dither == 0 || dither == 1) {
        for (int x = x0; x < x1; ++x, ++c) {
            int r = c->r, g = c->g, b = c->b;
            if (dither == 1) {
                const int d = ZovDither8[y & 7][x & 7];
                r = clamp15((r + d) >> 4);
                g = clamp15((g + d) >> 4);
                b = clamp15((b + d) >> 4);
            } else {
                r >>= 4;
                g >>= 4;
                b >>= 4;
            }
            out[x] = t->inverse[r << 8 | g << 4 | b];
        }
        return;
    }
    DitherRows *rows = ditherRows(s);
    if (!rows) {
        ZovPortReportError(NULL, 0x300, 0x306);
        return;
    }
    const size_t rowWords = (size_t)(rows->width + 2) * 3;
    if (y != rows->lastY) {
        // Spans of one row share its errors, so they must arrive from left to right.
        if (y < rows->lastY) {
            /* A new frame starts without the last frame's errors. */
            memset(rows + 1, 0, 2 * rowWords * sizeof(int32_t));
        } else {
            int32_t *swap = rows->cur;
            rows->cur = rows->next;
            rows->next = swap;
            memset(rows->next, 0, rowWords * sizeof(int32_t));
        }
        rows->lastY = y;
    }
    for (int x = x0; x < x1; ++x, ++c) {
        // The extra pixel skips the left margin, which takes the error that x = 0 sends below and
        // to the left.
        int32_t *cur = rows->cur + (size_t)(x + 1) * 3, *next = rows->next + (size_t)(x + 1) * 3;
        const int v[3] = {c->r + cur[0], c->g + cur[1], c->b + cur[2]};
        const int n = N8[y & 7][x & 7];
        const int index = t->inverse[clamp15((v[0] + n) >> 4) << 8 | clamp15((v[1] + n) >> 4) << 4 |
                                     clamp15((v[2] + n) >> 4)];
        out[x] = (uint8_t)index;
        const uint32_t chosen = t->colors[index];
        const int ch[3] = {(int)(chosen >> 16 & 0xFF), (int)(chosen >> 8 & 0xFF), (int)(chosen & 0xFF)};
        for (int k = 0; k < 3; ++k) {
            // Half goes right, a quarter below left and a quarter below. Shifts round down: an
            // error of 10 spreads as 5, 2, 2 and one of -3 as -2, -1, -1.
            const int e = v[k] - ch[k];
            cur[3 + k] += e >> 1;
            next[k - 3] += e >> 2;
            next[k] += e >> 2;
        }
    }
}
