/* Sample fetch for the encoder: one MCU of 8x8 blocks from blue-green-red pixels, colour planes,
 * grey rows or component planes, with edge samples repeated to fill every block. */
#include <string.h>

#include "jpegenc.h"
#include "jpegidct.h"

static inline void to_ycc(const int32_t *T, int r, int g, int b, int *y, int *cb, int *cr)
{
    if (y)
        *y = (T[r] + T[256 + g] + T[512 + b]) >> 16;
    *cb = (T[768 + r] + T[1024 + g] + T[1280 + b]) >> 16;
    *cr = (T[1280 + r] + T[1536 + g] + T[1792 + b]) >> 16;
}

static inline int clampi(int v, int hi)
{
    return v < hi ? v : hi;
}

/* Luma blocks of the MCU: picture coordinates beyond the real rows and columns repeat the last
 * real ones. */
template <typename Pixel>
static void luma_blocks(ImgJpegEncState *st, uint8_t *out, int H, int W, Pixel pixel)
{
    int h = st->components[0].h, v = st->components[0].v;
    for (int by = 0; by < v; ++by) {
        for (int bx = 0; bx < h; ++bx) {
            for (int i = 0; i < 8; ++i) {
                int y = clampi(8 * by + i, H - 1);
                for (int j = 0; j < 8; ++j)
                    *out++ = (uint8_t)pixel(y, clampi(8 * bx + j, W - 1));
            }
        }
    }
}

/* The Cb and Cr blocks after the luma blocks: sample(px, py, right, below, &r, &g, &b) gives the
 * colour of the sampling group that starts at MCU pixel (px, py), whose right and lower
 * neighbours are inside the picture when the flags say so. */
template <typename Sample>
static void chroma_blocks(ImgJpegEncState *st, uint8_t *out, int H, int W, Sample sample)
{
    const int32_t *T = st->colourRef->table;
    int nY = st->components[0].h * st->components[0].v;
    uint8_t *cbBlk = out + 64 * nY, *crBlk = cbBlk + 64;
    int mode = st->samplingMode;
    int hsub = mode == 1 || mode == 2, vsub = mode == 1 || mode == 3;
    int crows = vsub ? (H + 1) / 2 : H, ccols = hsub ? (W + 1) / 2 : W;
    for (int cy = 0; cy < 8; ++cy) {
        for (int cx = 0; cx < 8; ++cx) {
            int ry = clampi(cy, crows - 1), rx = clampi(cx, ccols - 1);
            int px = hsub ? 2 * rx : rx, py = vsub ? 2 * ry : ry;
            int r, g, b, cb, cr;
            sample(px, py, hsub && px + 1 < W, vsub && py + 1 < H, &r, &g, &b);
            to_ycc(T, r, g, b, NULL, &cb, &cr);
            cbBlk[8 * cy + cx] = (uint8_t)cb;
            crBlk[8 * cy + cx] = (uint8_t)cr;
        }
    }
}

/* An MCU the picture fills, of three components in the layout of the sampling mode: the vector
 * fetch's only case. */
static int whole_colour_mcu(const ImgJpegEncState *st, int H, int W)
{
    const int mode = st->samplingMode, hsub = mode == 1 || mode == 2, vsub = mode == 1 || mode == 3;
    if (st->componentCount != 3 || mode < 1 || mode > 4)
        return 0;
    const ImgJpegComponent *c = st->components;
    return c[0].h == 1 + hsub && c[0].v == 1 + vsub && c[1].h == 1 && c[1].v == 1 && c[2].h == 1 && c[2].v == 1 &&
           H == 8 * c[0].v && W == 8 * c[0].h;
}

int ImgJpegEnc_FetchBgrMcu(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int H, int W)
{
    if (!st || !rows || !out || H < 1 || W < 1)
        return 0;
    if (ImgJpegArena_Available(st->arena) <= 64)
        return 0;
    const int32_t *T = st->colourRef->table;
    if (ImgJpeg_VectorPaths() && T == ImgJpegRgbToYccTable && whole_colour_mcu(st, H, W) &&
        ImgJpegEnc_FetchBgrMcuVector(rows, st->samplingMode, out))
        return 1;
    luma_blocks(st, out, H, W, [&](int y, int x) {
        const uint8_t *p = rows[y] + 3 * x;
        return (T[p[2]] + T[256 + p[1]] + T[512 + p[0]]) >> 16;
    });
    int mode = st->samplingMode;
    chroma_blocks(st, out, H, W, [&](int px, int py, int right, int below, int *sr, int *sg, int *sb) {
        const uint8_t *a = rows[py] + 3 * px;
        if (right && below) {
            const uint8_t *b = a + 3, *c = rows[py + 1] + 3 * px, *d = c + 3;
            *sb = (a[0] + b[0] + c[0] + d[0]) >> 2;
            *sg = (a[1] + b[1] + c[1] + d[1]) >> 2;
            *sr = (a[2] + b[2] + c[2] + d[2]) >> 2;
        } else if (right && mode == 2) {
            const uint8_t *b = a + 3;
            *sb = (a[0] + b[0]) >> 1;
            *sg = (a[1] + b[1]) >> 1;
            *sr = (a[2] + b[2]) >> 1;
        } else if (below) {
            const uint8_t *c = rows[py + 1] + 3 * px;
            *sb = (a[0] + c[0]) >> 1;
            *sg = (a[1] + c[1]) >> 1;
            *sr = (a[2] + c[2]) >> 1;
        } else {
            /* the bottom row of a 2x2 group that the picture cuts takes its left pixel */
            *sb = a[0];
            *sg = a[1];
            *sr = a[2];
        }
    });
    return 1;
}

int ImgJpegEnc_FetchPlanarMcu(ImgJpegEncState *st, const uint8_t *const *b, const uint8_t *const *g,
                              const uint8_t *const *r, uint8_t *out, int H, int W)
{
    if (!st || !b || !g || !r || !out || H < 1 || W < 1)
        return 0;
    const int32_t *T = st->colourRef->table;
    luma_blocks(st, out, H, W, [&](int y, int x) {
        return (T[r[y][x]] + T[256 + g[y][x]] + T[512 + b[y][x]]) >> 16;
    });
    chroma_blocks(st, out, H, W, [&](int px, int py, int, int, int *sr, int *sg, int *sb) {
        *sr = r[py][px];
        *sg = g[py][px];
        *sb = b[py][px];
    });
    return 1;
}

int ImgJpegEnc_FetchGreyBlock(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int H, int W)
{
    if (!st || !rows || !out || H < 1 || W < 1 || H > 8 || W > 8)
        return 0;
    if (ImgJpegArena_Available(st->arena) <= 16)
        return 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t *row = rows[clampi(i, H - 1)];
        for (int j = 0; j < 8; ++j)
            out[8 * i + j] = row[clampi(j, W - 1)];
    }
    return 1;
}

/* One 8x8 block from 8 row pointers of a component plane, repeating the last real column; a block
 * without real columns is all zero. */
int ImgJpegEnc_FetchComponentBlocks(ImgJpegEncState *st, const uint8_t *const *rows, uint8_t *out, int cols)
{
    if (!st || !rows || !out)
        return 0;
    if (cols <= 0) {
        memset(out, 0, 64);
        return 1;
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            out[8 * i + j] = rows[i][clampi(j, cols - 1)];
    return 1;
}

/* One MCU of full-resolution Y, Cb, Cr pixels (1 byte for grey): chroma is taken from the
 * top-left pixel of each sampling unit; columns from w on repeat the last real ones. */
void ImgJpegEnc_FetchYccMcuEdge(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *rows, int nrows, int w)
{
    if (!st || !out || !rows || w < 1)
        return;
    int grey = st->componentCount == 1, mode = st->samplingMode;
    int h = grey ? 1 : st->components[0].h, v = grey ? 1 : st->components[0].v;
    if (!grey && (mode < 1 || mode > 4))
        return;
    int bpp = grey ? 1 : 3;
    (void)nrows;
    luma_blocks(st, out, 8 * v, w, [&](int y, int x) { return rows[y][bpp * x]; });
    if (grey)
        return;
    uint8_t *cbBlk = out + 64 * h * v, *crBlk = cbBlk + 64;
    int ccols = h == 2 ? (w + 1) / 2 : w;
    for (int m = 0; m < 8; ++m)
        for (int n = 0; n < 8; ++n) {
            int px = h * clampi(n, ccols - 1), py = v * m;
            cbBlk[8 * m + n] = rows[py][3 * px + 1];
            crBlk[8 * m + n] = rows[py][3 * px + 2];
        }
}

void ImgJpegEnc_FetchYccMcu(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *rows)
{
    if (st)
        ImgJpegEnc_FetchYccMcuEdge(st, out, rows, 8 * st->mcuHeight, 8 * st->mcuWidth);
}

/* One MCU of YCbCr sampling groups. Groups beyond the g x n given repeat the last real ones, so
 * that nothing left in the buffer from an earlier MCU reaches the file. */
void ImgJpegEnc_FetchYccGroups(ImgJpegEncState *st, uint8_t *out, const uint8_t *const *groupRows, int g, int n)
{
    if (!st || !out || !groupRows || g < 1 || n < 1)
        return;
    int grey = st->componentCount == 1, mode = grey ? 0 : st->samplingMode;
    static const int gw[5] = {1, 2, 2, 1, 1}, gh[5] = {1, 2, 1, 2, 1}, size[5] = {1, 6, 4, 4, 3};
    if (mode < 0 || mode > 4)
        return;
    int h = grey ? 1 : st->components[0].h;
    int ny = grey ? 1 : st->components[0].h * st->components[0].v;
    uint8_t *cb = out + 64 * ny, *cr = cb + 64;
    for (int q = 0; q < 8; ++q)
        for (int p = 0; p < 8; ++p) {
            const uint8_t *grp = groupRows[clampi(q, g - 1)] + size[mode] * clampi(p, n - 1);
            for (int dy = 0; dy < gh[mode]; ++dy)
                for (int dx = 0; dx < gw[mode]; ++dx) {
                    int y = gh[mode] * q + dy, x = gw[mode] * p + dx;
                    int blk = (y / 8) * h + x / 8;
                    out[64 * blk + 8 * (y % 8) + x % 8] = grp[dy * gw[mode] + dx];
                }
            if (!grey) {
                cb[8 * q + p] = grp[size[mode] - 2];
                cr[8 * q + p] = grp[size[mode] - 1];
            }
        }
}
