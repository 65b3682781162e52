/* The panorama stitcher. A frame is warped in place (its rows for a vertical sweep, its columns for
 * a horizontal one); then both sweeps run one path: the warped frame is laid out in sweep order,
 * rows across the sweep following each other along it (a vertical sweep's rows as they are; a
 * horizontal sweep's columns, each from the frame's last row to its first, which is also the
 * order its output rows take). The strip is kept in that order too, at the frame's depth; rows
 * become 24-bit only on their way to the sink. */
#include "imgpano.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kMatchLimit = 100000000;

struct Geometry {
    int across, along;          /* the frame in sweep order */
    int depth;                  /* D */
    int reach;                  /* R, blocks */
    int inset, alongTrim;       /* edge-map regions: 10 and 0 (vertical), 1 and 1 (horizontal) */
};

Geometry geometryOf(const ImgPanoStitcher *st)
{
    Geometry g;
    g.across = st->direction ? st->width : st->height;
    g.along = st->direction ? st->height : st->width;
    g.depth = (st->width + st->height) * 65 / 1120;
    g.reach = (st->width + st->height) / 70;
    g.inset = st->direction ? 10 : 1;
    g.alongTrim = st->direction ? 0 : 1;
    return g;
}

int stripRows(const ImgPanoStitcher *st) { return st->direction ? st->stripHeight : st->stripWidth; }

/* A row in sweep order to the sink, 5-6-5 pixels widened to 24 bits. False when the sink refused
 * it: a row missing from the file leaves every later row out of place, so nothing more is sent. */
bool writeRow(ImgPanoStitcher *st, const uint8_t *row)
{
    if (st->outputFailed)
        return false;
    const uint8_t *out = row;
    if (st->bpp == 16) {
        const int across = st->direction ? st->width : st->height;
        for (int x = 0; x < across; ++x) {
            const unsigned v = (unsigned)row[2 * x] | (unsigned)row[2 * x + 1] << 8;
            uint8_t *o = st->wide + 3 * x;
            o[0] = (uint8_t)(v << 3);
            o[1] = (uint8_t)((v >> 5) << 2);
            o[2] = (uint8_t)((v >> 8) & 0xF8);
        }
        out = st->wide;
    }
    if (!st->write(st->handle, out)) {
        st->outputFailed = 1;
        return false;
    }
    st->rowsWritten++;
    return true;
}

/* Output row: white, with src (across pixels of bp bytes) placed at column dx. */
void placedRow(uint8_t *out, const uint8_t *src, int across, int bp, int dx)
{
    memset(out, 255, (size_t)across * bp);
    for (int x = 0; x < across; ++x) {
        int from = x - dx;
        if (from >= 0 && from < across)
            memcpy(out + (size_t)bp * x, src + (size_t)bp * from, (size_t)bp);
    }
}

/* The caller's strip buffer of a horizontal sweep gets the strip as the frame holds it: strip row
 * y is frame row y, the kept column x of the frame its pixel x. Sweep-order row x holds frame
 * column x read from the frame's last row up. */
void showStrip(ImgPanoStitcher *st)
{
    if (!st->shown)
        return;
    const int bp = st->bpp / 8, S = st->stripWidth, H = st->height;
    const size_t rb = ((size_t)H * bp + 3) & ~(size_t)3, out = ((size_t)S * bp + 3) & ~(size_t)3;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < S; ++x)
            memcpy(st->shown + (size_t)y * out + (size_t)x * bp, st->strip + (size_t)x * rb + (size_t)(H - 1 - y) * bp,
                   (size_t)bp);
}

} // namespace

/* One cylindrical projection over a frame held in place. The frame is a run of `count` lines (rows
 * for the vertical sweep, columns for the horizontal one), each of `length` pixels; a line starts
 * lineStep bytes after the one before and its pixels lie pixelStep bytes apart. Output line i
 * blends lines t and t + 1 and is then scaled along its length about its centre. Source lines only
 * move away from the output as it advances (t >= i), so a finished line is stored back as soon
 * as no line still to be read lies at or before it; until then it waits among the spare lines
 * (two in practice). */
static int warpLines(uint8_t *frame, int count, int length, ptrdiff_t lineStep, ptrdiff_t pixelStep, int bp, int F,
                     int *outCount)
{
    if (!frame || count < 2 || length < 1 || F < 1 || (bp != 2 && bp != 3))
        return 0;
    const int K = (int)(F * atan((count / 2.0) / F));
    const int lines = 2 * K + 1 < count ? 2 * K + 1 : count;
    const size_t lb = (size_t)length * bp;
    int spare = 2;
    int *scale = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    int *pos = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    uint8_t *a = (uint8_t *)malloc(lb), *b = (uint8_t *)malloc(lb), *blend = (uint8_t *)malloc(lb);
    uint8_t *pending = (uint8_t *)malloc(lb * (size_t)spare);
    int ok = scale && pos && a && b && blend && pending;
    for (int k = 0; ok && k <= K; ++k) {
        scale[k] = (int)(65536 / cos((double)k / F) + 0.5);
        pos[k] = (int)(F * 256.0 * tan((double)k / F) + 0.5);
    }
    /* the first source line and the weight of its successor for output line i */
    auto source = [&](int i, int *w) {
        int k = i - K, t;
        *w = 0;
        if (k >= 0) {
            t = count / 2 + (pos[k] >> 8);
            *w = pos[k] & 255;
        } else {
            int p = pos[-k];
            t = count / 2 - (p >> 8);
            if (p & 255) {
                t -= 1;
                *w = 256 - (p & 255);
            }
        }
        return t;
    };
    auto load = [&](uint8_t *to, int line) {
        const uint8_t *from = frame + line * lineStep;
        for (int j = 0; j < length; ++j)
            memcpy(to + (size_t)j * bp, from + j * pixelStep, (size_t)bp);
    };
    auto store = [&](int line, const uint8_t *from) {
        uint8_t *to = frame + line * lineStep;
        for (int j = 0; j < length; ++j)
            memcpy(to + j * pixelStep, from + (size_t)j * bp, (size_t)bp);
    };
    int first = 0, held = 0; /* pending lines first .. first + held - 1 */
    for (int i = 0; ok && i < lines; ++i) {
        int w, t = source(i, &w);
        uint8_t *o;
        if (held == spare) {
            uint8_t *grown = (uint8_t *)realloc(pending, lb * (size_t)(spare * 2));
            if (!grown) {
                ok = 0;
                break;
            }
            pending = grown;
            spare *= 2;
        }
        o = pending + lb * (size_t)held++;
        if (t < 0 || t >= count || (w && t + 1 >= count)) {
            memset(o, 255, lb); /* no source lines: left white */
        } else {
            load(a, t);
            if (w)
                load(b, t + 1);
            for (size_t x = 0; x < lb; ++x)
                blend[x] = w ? (uint8_t)(a[x] + ((w * (b[x] - a[x])) >> 8)) : a[x];
            const int c = length / 2, s = scale[i - K < 0 ? K - i : i - K];
            for (int j = 0; j < length; ++j) {
                int64_t off = (int64_t)s * (j - c);
                int64_t src = c + (off >> 16);
                int f = (int)(off & 0xFFFF);
                uint8_t *px = o + (size_t)j * bp;
                if (src < 0 || src >= length || (src == length - 1 && f)) {
                    memset(px, 255, (size_t)bp);
                    continue;
                }
                const uint8_t *p0 = blend + (size_t)src * bp, *p1 = f ? p0 + bp : p0;
                for (int ch = 0; ch < bp; ++ch)
                    px[ch] = (uint8_t)(p0[ch] + ((int64_t)f * (p1[ch] - p0[ch]) >> 16));
            }
        }
        /* store what no later output line reads any more */
        int nextRead = count;
        if (i + 1 < lines) {
            int nw;
            nextRead = source(i + 1, &nw);
        }
        while (held && first < nextRead) {
            store(first, pending);
            memmove(pending, pending + lb, lb * (size_t)--held);
            ++first;
        }
    }
    free(scale);
    free(pos);
    free(a);
    free(b);
    free(blend);
    free(pending);
    if (!ok)
        return 0;
    *outCount = lines;
    return 1;
}

int ImgPano_WarpRows(uint8_t *frame, int *width, int *height, int bpp, int focal)
{
    if (!width || !height || *width < 1 || *height < 2 || (bpp != 16 && bpp != 24))
        return 0;
    const int bp = bpp / 8;
    const size_t stride = ((size_t)*width * bp + 3) & ~(size_t)3;
    int rows = 0;
    if (!warpLines(frame, *height, *width, (ptrdiff_t)stride, bp, bp, focal, &rows))
        return 0;
    *height = rows;
    return 1;
}

int ImgPano_WarpColumns(uint8_t *frame, int *width, int *height, int bpp, int focal)
{
    if (!width || !height || *width < 2 || *height < 1 || (bpp != 16 && bpp != 24))
        return 0;
    const int bp = bpp / 8;
    const size_t stride = ((size_t)*width * bp + 3) & ~(size_t)3;
    int columns = 0;
    if (!warpLines(frame, *width, *height, bp, (ptrdiff_t)stride, bp, focal, &columns))
        return 0;
    *width = columns;
    return 1;
}

uint16_t *ImgPano_EdgeMap(const uint8_t *pic, int *width, int *height, int bpp, const ImgRect *r)
{
    if (!pic || !r || !width || !height || (bpp != 16 && bpp != 24))
        return NULL;
    if (r->left < 0 || r->top < 0 || r->right > *width || r->bottom > *height)
        return NULL;
    const int bp = bpp / 8;
    const size_t stride = ((size_t)*width * bp + 3) & ~(size_t)3;
    int cols = (r->right - r->left) / 4, rws = (r->bottom - r->top) / 4;
    if (cols < 1 || rws < 1)
        return NULL;
    int32_t *sums = (int32_t *)malloc(sizeof(int32_t) * (size_t)cols * rws);
    uint16_t *map = (uint16_t *)calloc((size_t)cols * rws, sizeof(uint16_t));
    if (!sums || !map) {
        free(sums);
        free(map);
        return NULL;
    }
    for (int by = 0; by < rws; ++by)
        for (int bx = 0; bx < cols; ++bx) {
            int32_t sum = 0;
            for (int y = 0; y < 4; ++y) {
                const uint8_t *p = pic + (size_t)(r->top + by * 4 + y) * stride + (size_t)(r->left + bx * 4) * bp;
                if (bp == 3) {
                    for (int i = 0; i < 12; ++i)
                        sum += p[i];
                } else {
                    for (int i = 0; i < 4; ++i) {
                        const int v = p[2 * i] | p[2 * i + 1] << 8;
                        sum += (v & 0x1F) * 8 + ((v >> 5) & 0x3F) * 4 + (v >> 11) * 8;
                    }
                }
            }
            sums[by * cols + bx] = sum;
        }
    for (int by = 1; by + 1 < rws; ++by)
        for (int bx = 1; bx + 1 < cols; ++bx) {
            int32_t c = sums[by * cols + bx];
            int32_t v = sums[(by - 1) * cols + bx] + sums[(by + 1) * cols + bx] + sums[by * cols + bx - 1] +
                        sums[by * cols + bx + 1] - 4 * c + 0x8000;
            map[by * cols + bx] = (uint16_t)v;
        }
    free(sums);
    *width = cols;
    *height = rws;
    return map;
}

int64_t ImgPano_Match(const uint16_t *strip, const uint16_t *frame, int cols, int rows, int offset[2],
                      const ImgPanoStitcher *st)
{
    int64_t best = kMatchLimit;
    if (!offset)
        return best;
    offset[0] = offset[1] = 0;
    if (!strip || !frame || !st || memcmp(st->magic, "PMK", 4) != 0)
        return best;
    const int R = (st->width + st->height) / 70;
    if (cols <= 2 * R || rows <= 2 * R)
        return best;
    for (int i = 0; i <= 2 * R; ++i)
        for (int j = 0; j <= 2 * R; ++j) {
            int64_t cost = 0;
            for (int r = 0; r < rows - 2 * R; ++r)
                for (int c = 0; c < cols - 2 * R; ++c)
                    cost += abs((int)strip[(i + r) * cols + j + c] - (int)frame[(R + r) * cols + R + c]);
            if (cost < best) {
                best = cost;
                offset[0] = j;
                offset[1] = i;
            }
        }
    return best;
}

ImgPanoStitcher *ImgPano_Create(const char *name, int width, int height, int bpp, int, int direction, int quality,
                                uint8_t *stripBuffer)
{
    /* frames arrive as 24-bit or 5-6-5 rows; the sizes keep every product below 32 bits */
    if (!name || (bpp != 24 && bpp != 16) || width < 16 || height < 16 || width > 8192 || height > 8192)
        return NULL;
    ImgPanoStitcher *st = (ImgPanoStitcher *)calloc(1, sizeof(ImgPanoStitcher));
    size_t n = strlen(name) + 1;
    if (!st || !(st->name = (char *)malloc(n))) {
        free(st);
        return NULL;
    }
    memcpy(st->name, name, n);
    memcpy(st->magic, "PMK", 4);
    st->width = width;
    st->height = height;
    st->bpp = bpp;
    st->direction = direction ? 1 : 0;
    st->quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    st->focal = width * 350 / 320;
    /* a horizontal sweep's strip is kept turned, which may not fit the caller's buffer, sized
     * for the strip as the frame holds it */
    st->strip = direction ? stripBuffer : NULL;
    st->stripOwned = st->strip == NULL;
    st->shown = direction ? NULL : stripBuffer;
    Geometry g = geometryOf(st);
    int m1 = g.along / 3 - 10, m2 = g.along / 2 - g.depth - 5;
    st->margin = m1 < m2 ? m1 : m2;
    return st;
}

int ImgPano_SetCallbacks(ImgPanoStitcher *st, ImgPanoOpenFn open, ImgPanoWriteFn write, ImgPanoCloseFn close)
{
    if (!st || memcmp(st->magic, "PMK", 4) != 0 || !open || !write || !close)
        return 0;
    st->open = open;
    st->write = write;
    st->close = close;
    return 1;
}

static int addFrame(ImgPanoStitcher *st, const uint8_t *frame)
{
    const Geometry g = geometryOf(st);
    const int bp = st->bpp / 8;
    const size_t rb = ((size_t)g.across * bp + 3) & ~(size_t)3, stride = ((size_t)st->width * bp + 3) & ~(size_t)3;
    const int M = st->margin, S = g.depth + M;
    if (M < 4 || S >= g.along)
        return 0;
    if (!st->firstDone) {
        st->handle = st->open(st->name, g.across, 3 * (st->width > st->height ? st->width : st->height), st->quality);
        if (!st->handle)
            return 0;
        if (st->direction) {
            st->stripWidth = st->width;
            st->stripHeight = S;
        } else {
            st->stripWidth = S;
            st->stripHeight = st->height;
        }
        if (!st->strip)
            st->strip = (uint8_t *)malloc(rb * (size_t)S);
        st->row = (uint8_t *)malloc(rb);
        st->work = (uint8_t *)malloc(rb * (size_t)g.along);
        if (bp == 2)
            st->wide = (uint8_t *)malloc((size_t)g.across * 3);
        if (!st->strip || !st->row || !st->work || (bp == 2 && !st->wide))
            return 0;
    }
    /* The frame is laid out in sweep order and warped there, so the caller's frame is only read.
     * A horizontal sweep's work row is a frame column read from the last row up: walked backwards
     * it is the frame column, and the warp is the column projection of the frame itself. */
    for (int a = 0; a < g.along; ++a)
        for (int c = 0; c < g.across; ++c) {
            const uint8_t *p = st->direction ? frame + (size_t)a * stride + (size_t)c * bp
                                             : frame + (size_t)(st->height - 1 - c) * stride + (size_t)a * bp;
            memcpy(st->work + (size_t)a * rb + (size_t)c * bp, p, (size_t)bp);
        }
    int Hw = 0;
    if (!(st->direction ? warpLines(st->work, g.along, g.across, (ptrdiff_t)rb, bp, bp, st->focal, &Hw)
                        : warpLines(st->work + (size_t)(g.across - 1) * bp, g.along, g.across, (ptrdiff_t)rb, -bp, bp,
                                    st->focal, &Hw)))
        return 0;
    st->warpedRows = Hw;
    if (Hw <= S)
        return 0;
    const uint8_t *w = st->work;
    if (!st->firstDone) {
        for (int r = 0; r < Hw - S; ++r)
            if (!writeRow(st, w + (size_t)r * rb))
                return 0;
        memcpy(st->strip, w + (size_t)(Hw - S) * rb, rb * (size_t)S);
        st->firstDone = 1;
        st->minCross = st->maxCross = st->cross = 0;
        showStrip(st);
        return 1;
    }
    ImgRect sr = {g.inset, S - M, g.across - g.inset, S - g.alongTrim};
    ImgRect fr = {g.inset, 0, g.across - g.inset, M - g.alongTrim};
    int sc = g.across, srows = S, fc = g.across, frows = Hw, off[2];
    uint16_t *sm = ImgPano_EdgeMap(st->strip, &sc, &srows, st->bpp, &sr);
    uint16_t *fm = ImgPano_EdgeMap(w, &fc, &frows, st->bpp, &fr);
    if (!sm || !fm || sc != fc || sc <= 2 * g.reach || (srows < frows ? srows : frows) <= 2 * g.reach) {
        free(sm);
        free(fm);
        return 0;
    }
    ImgPano_Match(sm, fm, sc, srows < frows ? srows : frows, off, st);
    free(sm);
    free(fm);
    const int dx = (off[0] - g.reach) * 4, dy = (off[1] - g.reach) * 4;
    const int overlap = M - dy;
    if (overlap < 1)
        return 0;
    int L = 1, s = 0;
    while (L * 2 <= overlap)
        L *= 2, ++s;
    const int fs = (overlap - L) / 2, ss = S - M + dy + (overlap - L) / 2;
    if (ss < 0 || ss + L > S || fs + L > Hw - S)
        return 0;
    for (int r = 0; r < ss; ++r)
        if (!writeRow(st, st->strip + (size_t)r * rb))
            return 0;
    for (int i = 0; i < L; ++i) {
        const uint8_t *f = w + (size_t)(fs + i) * rb, *p = st->strip + (size_t)(ss + i) * rb;
        for (int x = 0; x < g.across; ++x) {
            int from = x - dx;
            uint8_t *o = st->row + (size_t)bp * x;
            if (from >= 0 && from < g.across)
                for (int ch = 0; ch < bp; ++ch)
                    o[ch] = (uint8_t)((i * f[bp * from + ch] + (L - i) * p[bp * x + ch]) >> s);
            else
                memcpy(o, p + (size_t)bp * x, (size_t)bp);
        }
        if (!writeRow(st, st->row))
            return 0;
    }
    for (int r = fs + L; r < Hw - S; ++r) {
        placedRow(st->row, w + (size_t)r * rb, g.across, bp, dx);
        if (!writeRow(st, st->row))
            return 0;
    }
    for (int r = 0; r < S; ++r) {
        const uint8_t *f = w + (size_t)(Hw - S + r) * rb;
        uint8_t *p = st->strip + (size_t)r * rb;
        for (int x = 0; x < g.across; ++x) {
            int from = x - dx;
            if (from >= 0 && from < g.across)
                memcpy(p + (size_t)bp * x, f + (size_t)bp * from, (size_t)bp);
        }
    }
    st->cross = st->lastCross = dx;
    if (dx < st->minCross)
        st->minCross = dx;
    if (dx > st->maxCross)
        st->maxCross = dx;
    showStrip(st);
    return 1;
}

int ImgPano_AddFrame(ImgPanoStitcher *st, uint8_t *frame)
{
    if (!st || memcmp(st->magic, "PMK", 4) != 0 || !frame || !st->open || !st->write || !st->close)
        return 0;
    /* a failed frame ends the sweep: what follows could not be placed */
    if (st->firstDone && !st->healthy)
        return 0;
    st->healthy = 0;
    st->healthy = addFrame(st, frame);
    if (!st->healthy)
        st->firstDone = 1;
    return st->healthy;
}

int ImgPano_Finish(ImgPanoStitcher *st, ImgRect *out)
{
    if (!st || !out || memcmp(st->magic, "PMK", 4) != 0)
        return 0;
    int rc = 0;
    if (st->healthy && st->handle) {
        const Geometry g = geometryOf(st);
        const int S = stripRows(st);
        int n = (st->rowsWritten + S) / 16 * 16 - st->rowsWritten;
        n = n < 0 ? 0 : n > S ? S : n;
        const size_t rb = ((size_t)g.across * (st->bpp / 8) + 3) & ~(size_t)3;
        for (int r = 0; r < n; ++r)
            if (!writeRow(st, st->strip + (size_t)r * rb))
                break;
    }
    if (st->handle) {
        /* The sink is given back whatever happened: after a sweep that broke off too (nothing
         * more written), or the host's file and encoder would stay open for good. Only a file the
         * sink took whole, rows and close alike, gets a crop. */
        const int closed = st->close(st->name, st->handle, st->direction);
        if (!closed || st->outputFailed) {
            rc = IMG_PANO_OUTPUT_FAILED;
        } else if (st->healthy) {
            int lo = st->direction ? 17 : 22, hi = st->direction ? 17 : 20;
            int limit = st->direction ? st->width : st->height;
            out->left = st->maxCross + lo > 0 ? st->maxCross + lo : 0;
            out->right = st->minCross + limit - hi < limit ? st->minCross + limit - hi : limit;
            out->top = 0;
            out->bottom = st->rowsWritten;
        }
    }
    memset(st->magic, 0, 4);
    free(st->name);
    if (st->stripOwned)
        free(st->strip);
    free(st->row);
    free(st->work);
    free(st->wide);
    free(st);
    return rc;
}
