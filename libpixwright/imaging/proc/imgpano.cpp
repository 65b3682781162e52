/* The panorama stitcher. Both sweeps run one path: a frame is first laid out in sweep order, rows
 * across the sweep following each other along it (a vertical sweep's rows as they are; a
 * horizontal sweep's columns, each from the frame's last row to its first, which is also the
 * order its output rows take). The strip is kept in that order too. */
#include "imgpano.h"

#include <math.h>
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

void writeRow(ImgPanoStitcher *st, const uint8_t *row)
{
    st->write(st->handle, row);
    st->rowsWritten++;
}

/* Output row: white, with src (across pixels) placed at column dx. */
void placedRow(uint8_t *out, const uint8_t *src, int across, int dx)
{
    memset(out, 255, (size_t)across * 3);
    for (int x = 0; x < across; ++x) {
        int from = x - dx;
        if (from >= 0 && from < across)
            memcpy(out + 3 * x, src + 3 * from, 3);
    }
}

} // namespace

int ImgPano_WarpRows(const uint8_t *in, uint8_t *out, int W, int H, int F)
{
    if (!in || !out || W < 1 || H < 2 || F < 1)
        return 0;
    int K = (int)(F * atan((H / 2.0) / F));
    int rows = 2 * K + 1 < H ? 2 * K + 1 : H;
    int *scale = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    int *pos = (int *)malloc(sizeof(int) * (size_t)(K + 1));
    uint8_t *blend = (uint8_t *)malloc((size_t)W * 3);
    if (!scale || !pos || !blend) {
        free(scale);
        free(pos);
        free(blend);
        return 0;
    }
    for (int k = 0; k <= K; ++k) {
        scale[k] = (int)(65536 / cos((double)k / F) + 0.5);
        pos[k] = (int)(F * 256.0 * tan((double)k / F) + 0.5);
    }
    const size_t rb = (size_t)W * 3;
    for (int i = 0; i < rows; ++i) {
        int k = i - K, t, w;
        if (k >= 0) {
            t = H / 2 + (pos[k] >> 8);
            w = pos[k] & 255;
        } else {
            int p = pos[-k];
            t = H / 2 - (p >> 8);
            w = 0;
            if (p & 255) {
                t -= 1;
                w = 256 - (p & 255);
            }
        }
        uint8_t *o = out + (size_t)i * rb;
        if (t < 0 || t >= H || (w && t + 1 >= H)) {
            memset(o, 255, rb); /* no source rows: left white */
            continue;
        }
        const uint8_t *a = in + (size_t)t * rb, *b = w ? a + rb : a;
        for (size_t x = 0; x < rb; ++x)
            blend[x] = (uint8_t)(a[x] + ((w * (b[x] - a[x])) >> 8));
        const int c = W / 2, s = scale[k < 0 ? -k : k];
        for (int j = 0; j < W; ++j) {
            int64_t off = (int64_t)s * (j - c);
            int64_t src = c + (off >> 16);
            int f = (int)(off & 0xFFFF);
            uint8_t *px = o + 3 * j;
            if (src < 0 || src >= W || (src == W - 1 && f)) {
                px[0] = px[1] = px[2] = 255;
                continue;
            }
            const uint8_t *p0 = blend + 3 * src, *p1 = f ? p0 + 3 : p0;
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = (uint8_t)(p0[ch] + ((int64_t)f * (p1[ch] - p0[ch]) >> 16));
        }
    }
    free(scale);
    free(pos);
    free(blend);
    return rows;
}

int ImgPano_WarpColumns(const uint8_t *in, uint8_t *out, int W, int H, int F)
{
    /* the vertical projection on the picture turned over its diagonal, turned back */
    if (!in || !out || W < 2 || H < 1 || F < 1)
        return 0;
    uint8_t *across = (uint8_t *)malloc((size_t)W * H * 3);
    uint8_t *warped = (uint8_t *)malloc((size_t)W * H * 3);
    int Ww = 0;
    if (across && warped) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                memcpy(across + ((size_t)x * H + y) * 3, in + ((size_t)y * W + x) * 3, 3);
        Ww = ImgPano_WarpRows(across, warped, H, W, F);
        for (int x = 0; x < Ww; ++x)
            for (int y = 0; y < H; ++y)
                memcpy(out + ((size_t)y * Ww + x) * 3, warped + ((size_t)x * H + y) * 3, 3);
    }
    free(across);
    free(warped);
    return Ww;
}

uint16_t *ImgPano_EdgeMap(const uint8_t *pic, int width, const ImgRect *r, int *columns, int *rows)
{
    if (!pic || !r || !columns || !rows)
        return NULL;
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
                const uint8_t *p = pic + ((size_t)(r->top + by * 4 + y) * width + r->left + bx * 4) * 3;
                for (int i = 0; i < 12; ++i)
                    sum += p[i];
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
    *columns = cols;
    *rows = rws;
    return map;
}

int64_t ImgPano_Match(const uint16_t *strip, const uint16_t *frame, int cols, int rows, int R, int *bj, int *bi)
{
    int64_t best = kMatchLimit;
    *bj = *bi = 0;
    for (int i = 0; i <= 2 * R; ++i)
        for (int j = 0; j <= 2 * R; ++j) {
            int64_t cost = 0;
            for (int r = 0; r < rows - 2 * R; ++r)
                for (int c = 0; c < cols - 2 * R; ++c)
                    cost += abs((int)strip[(i + r) * cols + j + c] - (int)frame[(R + r) * cols + R + c]);
            if (cost < best) {
                best = cost;
                *bj = j;
                *bi = i;
            }
        }
    return best;
}

ImgPanoStitcher *ImgPano_Create(const char *name, int width, int height, int bpp, int, int direction, int quality,
                                uint8_t *stripBuffer)
{
    /* frames arrive as 24-bit rows; the sizes keep every product below 32 bits */
    if (!name || bpp != 24 || width < 16 || height < 16 || width > 8192 || height > 8192)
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
    st->strip = stripBuffer;
    st->stripOwned = stripBuffer == NULL;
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
    const size_t rb = (size_t)g.across * 3, stride = ((size_t)st->width * 3 + 3) & ~(size_t)3;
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
        st->warped = (uint8_t *)malloc(rb * (size_t)g.along);
        if (!st->strip || !st->row || !st->work || !st->warped)
            return 0;
    }
    /* the frame in sweep order */
    for (int a = 0; a < g.along; ++a)
        for (int c = 0; c < g.across; ++c) {
            const uint8_t *p = st->direction ? frame + (size_t)a * stride + (size_t)c * 3
                                             : frame + (size_t)(st->height - 1 - c) * stride + (size_t)a * 3;
            memcpy(st->work + (size_t)a * rb + (size_t)c * 3, p, 3);
        }
    const int Hw = ImgPano_WarpRows(st->work, st->warped, g.across, g.along, st->focal);
    if (Hw <= S)
        return 0;
    const uint8_t *w = st->warped;
    if (!st->firstDone) {
        for (int r = 0; r < Hw - S; ++r)
            writeRow(st, w + (size_t)r * rb);
        memcpy(st->strip, w + (size_t)(Hw - S) * rb, rb * (size_t)S);
        st->firstDone = 1;
        st->minCross = st->maxCross = st->cross = 0;
        return 1;
    }
    ImgRect sr = {g.inset, S - M, g.across - g.inset, S - g.alongTrim};
    ImgRect fr = {g.inset, 0, g.across - g.inset, M - g.alongTrim};
    int sc, srows, fc, frows, bj, bi;
    uint16_t *sm = ImgPano_EdgeMap(st->strip, g.across, &sr, &sc, &srows);
    uint16_t *fm = ImgPano_EdgeMap(w, g.across, &fr, &fc, &frows);
    if (!sm || !fm || sc != fc || sc <= 2 * g.reach || (srows < frows ? srows : frows) <= 2 * g.reach) {
        free(sm);
        free(fm);
        return 0;
    }
    ImgPano_Match(sm, fm, sc, srows < frows ? srows : frows, g.reach, &bj, &bi);
    free(sm);
    free(fm);
    const int dx = (bj - g.reach) * 4, dy = (bi - g.reach) * 4;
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
        writeRow(st, st->strip + (size_t)r * rb);
    for (int i = 0; i < L; ++i) {
        const uint8_t *f = w + (size_t)(fs + i) * rb, *p = st->strip + (size_t)(ss + i) * rb;
        for (int x = 0; x < g.across; ++x) {
            int from = x - dx;
            uint8_t *o = st->row + 3 * x;
            if (from >= 0 && from < g.across)
                for (int ch = 0; ch < 3; ++ch)
                    o[ch] = (uint8_t)((i * f[3 * from + ch] + (L - i) * p[3 * x + ch]) >> s);
            else
                memcpy(o, p + 3 * x, 3);
        }
        writeRow(st, st->row);
    }
    for (int r = fs + L; r < Hw - S; ++r) {
        placedRow(st->row, w + (size_t)r * rb, g.across, dx);
        writeRow(st, st->row);
    }
    for (int r = 0; r < S; ++r) {
        const uint8_t *f = w + (size_t)(Hw - S + r) * rb;
        uint8_t *p = st->strip + (size_t)r * rb;
        for (int x = 0; x < g.across; ++x) {
            int from = x - dx;
            if (from >= 0 && from < g.across)
                memcpy(p + 3 * x, f + 3 * from, 3);
        }
    }
    st->cross = st->lastCross = dx;
    if (dx < st->minCross)
        st->minCross = dx;
    if (dx > st->maxCross)
        st->maxCross = dx;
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
    if (st->healthy && st->handle) {
        const Geometry g = geometryOf(st);
        const int S = stripRows(st);
        int n = (st->rowsWritten + S) / 16 * 16 - st->rowsWritten;
        n = n < 0 ? 0 : n > S ? S : n;
        for (int r = 0; r < n; ++r)
            writeRow(st, st->strip + (size_t)r * g.across * 3);
        st->close(st->name, st->handle, st->direction);
        int lo = st->direction ? 17 : 22, hi = st->direction ? 17 : 20;
        int limit = st->direction ? st->width : st->height;
        out->left = st->maxCross + lo > 0 ? st->maxCross + lo : 0;
        out->right = st->minCross + limit - hi < limit ? st->minCross + limit - hi : limit;
        out->top = 0;
        out->bottom = st->rowsWritten;
    }
    memset(st->magic, 0, 4);
    free(st->name);
    if (st->stripOwned)
        free(st->strip);
    free(st->row);
    free(st->work);
    free(st->warped);
    free(st);
    return 0;
}
