/* Region geometry, MCU colour output and region decoding: any rectangle of the picture, fitted
 * to whole MCUs, decoded into caller buffers at the current reduction. */
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpegdec.h"
#include "jpegidct.h"
#include "jpegtables.h"

// Rounds the quotient up for a non-negative a and a positive b: 97 by 16 gives 112 / 16 = 7, while
// 96 by 16 stays 6.
static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

/* ---- geometry ---- */

int ImgJpegDec_ExpandToMcus(ImgJpegDecoder *dec, const int32_t rect[4], int32_t out[4])
{
    // Grows the rectangle outwards to MCU borders, whereas snap below pulls edges inwards. With
    // 16-pixel MCUs and a picture 100 wide, 20..90 becomes 16..96. Success is 1 and failure 0, the
    // reverse of the functions here that return IMG_JPEG_ codes.
    int32_t m[2], size[2];
    if (!dec || !rect || !out || ImgJpegDec_GetMcuSize(dec, m) || ImgJpegDec_GetSize(dec, size))
        return 0;
    out[0] = rect[0] / m[0] * m[0];
    out[1] = rect[1] / m[1] * m[1];
    out[2] = ceil_div(rect[2], m[0]) * m[0];
    out[3] = ceil_div(rect[3], m[1]) * m[1];
    if (out[0] < 0) out[0] = 0;
    if (out[1] < 0) out[1] = 0;
    // Rounding up can pass the picture edge when its last MCU is partial: in a picture 100 wide,
    // 97 rounds to 112 and is cut back to 100.
    if (out[2] > size[0]) out[2] = size[0];
    if (out[3] > size[1]) out[3] = size[1];
    return 1;
}

// Left and top round down and right and bottom round up, so the reduced rectangle still covers
// every pixel it covered before: 5..13 at factor 4 becomes 1..4. A factor of zero or less leaves
// the rectangle as it was.
void ImgJpegRect_Reduce(int32_t rect[4], int factor)
{
    if (!rect || factor <= 0)
        return;
    rect[0] /= factor;
    rect[1] /= factor;
    rect[2] = ceil_div(rect[2], factor);
    rect[3] = ceil_div(rect[3], factor);
}

// Trims b in place to the part inside a. When the two don't overlap, b comes out inverted rather
// than empty: b 0..10 against a 20..30 gives 20..10, so a caller has to compare the edges before
// taking a width.
void ImgJpegRect_Intersect(const int32_t a[4], int32_t b[4])
{
    if (!a || !b)
        return;
    if (b[0] < a[0]) b[0] = a[0];
    if (b[1] < a[1]) b[1] = a[1];
    if (b[2] > a[2]) b[2] = a[2];
    if (b[3] > a[3]) b[3] = a[3];
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Shared core of the two snap functions. The rectangle comes in at the reduced scale, is scaled up
// to picture pixels by sx and sy, fitted to whole MCUs there, and divided back down. The result
// replaces the caller's rectangle.
static int snap(ImgJpegDecoder *dec, int32_t rect[4], int sx, int sy)
{
    int32_t m[2], size[2];
    if (!dec || !rect)
        return IMG_JPEG_BAD_ARGUMENT;
    int32_t in[4] = {rect[0], rect[1], rect[2], rect[3]};
    // The input is saved and the caller's rectangle cleared first, so any failure from here on
    // leaves it empty instead of holding coordinates that were never fitted.
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    int rc = ImgJpegDec_GetSize(dec, size);
    if (rc)
        return rc;
    if (ImgJpegDec_GetMcuSize(dec, m) || sx <= 0 || sy <= 0)
        return IMG_JPEG_FAILED;
    int W = size[0], H = size[1], mw = m[0], mh = m[1];
    // The product is formed and capped at the picture size in 64 bits, so a huge right edge such
    // as 65535 at reduction 8 simply means "up to the border".
    int64_t X0 = clampi((int)((int64_t)in[0] * sx > W ? W : (int64_t)in[0] * sx), 0, W);
    int64_t Y0 = clampi((int)((int64_t)in[1] * sy > H ? H : (int64_t)in[1] * sy), 0, H);
    int64_t X1 = clampi((int)((int64_t)in[2] * sx > W ? W : (int64_t)in[2] * sx), 0, W);
    int64_t Y1 = clampi((int)((int64_t)in[3] * sy > H ? H : (int64_t)in[3] * sy), 0, H);
    // A left or top edge inside an MCU moves on to the next one, so MCUs cut by that edge are
    // dropped: with 16-pixel MCUs, 5 becomes 16.
    X0 = ceil_div((int)X0, mw) * mw;
    Y0 = ceil_div((int)Y0, mh) * mh;
    // A right edge normally moves back to the MCU border, but one lying in the picture's last
    // partial MCU moves forward to take that MCU in. For W = 100 and mw = 16 the limit is 96: 90
    // becomes 80, while 97 becomes 112 and is clamped to 100 below.
    X1 = X1 >= mw * (W / mw) ? ceil_div((int)X1, mw) * mw : X1 / mw * mw;
    Y1 = Y1 >= mh * (H / mh) ? ceil_div((int)Y1, mh) * mh : Y1 / mh * mh;
    X0 = clampi((int)X0, 0, W);
    Y0 = clampi((int)Y0, 0, H);
    X1 = clampi((int)X1, 0, W);
    Y1 = clampi((int)Y1, 0, H);
    // A rectangle holding no whole MCU has its edges crossed by now: 5..12 with 16-pixel MCUs
    // gives 16 and 0. Raising the far edge makes it empty, not negative.
    if (X1 < X0) X1 = X0;
    if (Y1 < Y0) Y1 = Y0;
    /* An edge at the picture's right or bottom rounds up, so that the last output column or row,
     * which covers fewer picture pixels than the reduction, is not lost. */
    rect[0] = (int32_t)(X0 / sx);
    rect[1] = (int32_t)(Y0 / sy);
    // For W = 100 and sx = 8, plain division gives 12 columns, but the last 4 picture pixels still
    // make a thirteenth, so the border itself yields 13. An inner edge at 80 gives 10.
    rect[2] = (int32_t)(X1 == W ? ceil_div(W, sx) : X1 / sx);
    rect[3] = (int32_t)(Y1 == H ? ceil_div(H, sy) : Y1 / sy);
    return IMG_JPEG_OK;
}

// Works in the coordinates of the current reduction. Without a decoder state the factors are
// passed as 0, which snap turns into an error rather than a division by zero.
int ImgJpegDec_SnapRegion(ImgJpegDecoder *dec, int32_t rect[4])
{
    if (!dec)
        return IMG_JPEG_BAD_ARGUMENT;
    return snap(dec, rect, dec->state ? dec->state->reductionX : 0, dec->state ? dec->state->reductionY : 0);
}

// Same fitting in full picture pixels, whatever the current reduction. Coefficient output uses it
// because coefficients exist before any scaling.
int ImgJpegDec_SnapRegionFull(ImgJpegDecoder *dec, int32_t rect[4])
{
    return snap(dec, rect, 1, 1);
}

// Rounds a row of one-byte samples up to a multiple of 4 bytes: 5 gives 8, and 8 stays 8.
static int stride8(int w)
{
    return (w + 3) & ~3;
}

// Snaps the caller's rectangle in place, then describes the buffers for it. Kind 2 is
// coefficients, kind 1 planes with chroma at the picture's own sampling, and kind 0 planes of full
// size. The planar flag matters only for colour pixels: grey is one plane either way.
int ImgJpegDec_GetPlaneLayout(ImgJpegDecoder *dec, int32_t rect[4], int kind, int planar, ImgJpegPlaneLayout *out)
{
    if (!dec || !rect || !out || kind < 0 || kind > 2)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    int rc = kind == 2 ? ImgJpegDec_SnapRegionFull(dec, rect) : ImgJpegDec_SnapRegion(dec, rect);
    if (rc)
        return rc;
    int w = rect[2] - rect[0], h = rect[3] - rect[1];
    // The code belongs to the caller and must survive the clearing of the structure, so it is
    // saved and put back.
    int code = out->code;
    memset(out, 0, sizeof *out);
    out->code = code;
    out->width = w;
    out->height = h;
    out->blocksPerMcu = st->blocksPerMcu;
    if (kind == 2) {
        int mw = 8 * st->maxH, mh = 8 * st->maxV;
        out->planar = 1;
        out->planes = 1;
        // For coefficients the plane is measured in MCUs, not pixels: a region 100 wide with
        // 16-pixel MCUs has a planeWidth of 7.
        out->planeWidth[0] = ceil_div(w, mw);
        out->planeHeight[0] = ceil_div(h, mh);
        // One block is 64 coefficients of 2 bytes, hence 128. With 6 blocks per MCU and 7 MCUs per
        // row, the stride is 6 * 128 * 7 = 5376 bytes.
        out->stride[0] = st->blocksPerMcu * 128 * out->planeWidth[0];
        out->size[0] = out->stride[0] * out->planeHeight[0];
        return IMG_JPEG_OK;
    }
    if (st->colourType == 1) {
        out->planar = 1;
        out->planes = 1;
        out->planeWidth[0] = w;
        out->planeHeight[0] = h;
        out->stride[0] = stride8(w);
    } else if (!planar) {
        out->planar = 0;
        out->planes = 1;
        out->planeWidth[0] = w;
        out->planeHeight[0] = h;
        // Three interleaved bytes per pixel, padded to a multiple of 4: a width of 5 needs 15
        // bytes and gets 16.
        out->stride[0] = (3 * w + 3) & ~3;
    } else {
        out->planar = 1;
        out->planes = 3;
        int cw = w, ch = h;
        if (kind == 1) {
            // Type 1 halves chroma both ways, type 2 only across, type 3 only down, and type 4 not
            // at all. Odd sizes round up, so a width of 13 has 7 chroma columns.
            switch (st->samplingType) {
            case 1: cw = ceil_div(w, 2); ch = ceil_div(h, 2); break;
            case 2: cw = ceil_div(w, 2); break;
            case 3: ch = ceil_div(h, 2); break;
            case 4: break;
            default: return IMG_JPEG_BAD_ARGUMENT;
            }
        }
        for (int p = 0; p < 3; ++p) {
            out->planeWidth[p] = p ? cw : w;
            out->planeHeight[p] = p ? ch : h;
            out->stride[p] = stride8(out->planeWidth[p]);
        }
    }
    for (int p = 0; p < out->planes; ++p)
        out->size[p] = out->stride[p] * out->planeHeight[p];
    return IMG_JPEG_OK;
}

// Returns 10 for grey, 11 to 14 for the colour samplings, and 0 for a picture these layouts can't
// describe, which callers must treat as an error.
int ImgJpegDec_PictureKind(ImgJpegDecState *st)
{
    if (!st)
        return 0;
    if (st->colourType == 1)
        return 10;
    if (st->colourType == 4 && st->samplingType >= 1 && st->samplingType <= 4)
    {
        // Indexed by samplingType, which starts at 1, so entry 0 is only filler and the range test
        // above keeps the index within the table.
        static const int kinds[5] = {0, 14, 12, 13, 11};
        return kinds[st->samplingType];
    }
    return 0;
}

// On entry layout->code says which layout is wanted; on success it holds the concrete code chosen.
// Code 1 is coefficients, 3 a single luma plane, 31 to 34 three planes, and 36 to 39 packed
// sampling groups. 30 and 35 ask for the planar or packed code that matches the picture.
int ImgJpegDec_GetLayoutForCode(ImgJpegDecoder *dec, int32_t rect[4], ImgJpegPlaneLayout *layout)
{
    if (!dec || !rect || !layout)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    int kind = ImgJpegDec_PictureKind(st);
    if (!kind)
        return IMG_JPEG_BAD_LAYOUT;
    int code = layout->code;
    if (code == 1)
        return ImgJpegDec_GetPlaneLayout(dec, rect, 2, 1, layout);
    if (code == 3) {
        int rc = ImgJpegDec_SnapRegion(dec, rect);
        if (rc)
            return rc;
        // The snap comes before any size is taken, since the width and height must be those of the
        // fitted rectangle and not of the requested one.
        int w = rect[2] - rect[0], h = rect[3] - rect[1];
        memset(layout, 0, sizeof *layout);
        layout->code = 3;
        layout->planar = 1;
        layout->planes = 1;
        layout->blocksPerMcu = st->blocksPerMcu;
        layout->width = layout->planeWidth[0] = w;
        layout->height = layout->planeHeight[0] = h;
        layout->stride[0] = stride8(w);
        layout->size[0] = layout->stride[0] * h;
        return IMG_JPEG_OK;
    }
    // For a 4:2:0 picture kind is 14, so 30 becomes 30 + 1 + 3 = 34 and 35 becomes 39. Grey has no
    // matching sampling and is refused.
    if (code == 30 || code == 35) {
        if (kind == 10)
            return IMG_JPEG_BAD_LAYOUT;
        /* kinds 11-14 are 4:4:4, 4:2:2, 4:4:0, 4:2:0: the codes of the same sampling */
        code += 1 + (kind - 11);
    }
    if (!((code >= 31 && code <= 34) || (code >= 36 && code <= 39)))
        return IMG_JPEG_BAD_LAYOUT;
    int rc = ImgJpegDec_SnapRegion(dec, rect);
    if (rc)
        return rc;
    int w = rect[2] - rect[0], h = rect[3] - rect[1];
    // Both families list the samplings in the same order, 5 apart, so 39 maps to 34 and the
    // subsampling tests need only one set of codes.
    int target = code > 35 ? code - 5 : code;   /* the planar code of the same sampling */
    int hsub = target == 32 || target == 34, vsub = target == 33 || target == 34;
    int cw = hsub ? ceil_div(w, 2) : w, ch = vsub ? ceil_div(h, 2) : h;
    memset(layout, 0, sizeof *layout);
    layout->code = code;
    layout->blocksPerMcu = st->blocksPerMcu;
    layout->width = w;
    layout->height = h;
    if (code < 35) {
        layout->planar = 1;
        layout->planes = 3;
        // With halved columns and w = 13, chroma is 7 wide and luma is laid out 14 wide, while
        // layout->width keeps the visible 13.
        for (int p = 0; p < 3; ++p) {
            /* luma covers whole sampling groups, so it is as large as twice the chroma */
            layout->planeWidth[p] = p ? cw : hsub ? 2 * cw : w;
            layout->planeHeight[p] = p ? ch : vsub ? 2 * ch : h;
            layout->stride[p] = stride8(layout->planeWidth[p]);
        }
    } else {
        // Bytes in one group: 4:4:4 holds one Y with Cb and Cr, 4:2:2 and 4:4:0 hold two Y, and
        // 4:2:0 holds four Y, making 6. At w = 13, code 39 has 7 groups, 42 bytes, and a stride of
        // 44.
        static const int groupBytes[4] = {3, 4, 4, 6};
        layout->planar = 0;
        layout->planes = 1;
        layout->planeWidth[0] = cw;     /* sampling groups per row */
        layout->planeHeight[0] = ch;    /* rows of groups */
        layout->stride[0] = (groupBytes[code - 36] * cw + 3) & ~3;
    }
    for (int p = 0; p < layout->planes; ++p)
        layout->size[p] = layout->stride[p] * layout->planeHeight[p];
    return IMG_JPEG_OK;
}

/* ---- MCU colour output ---- */

typedef struct LumaBlock { int bx, by; } LumaBlock;

// Gives each luma block's column and row within the MCU, in blocks and in the order the blocks lie
// in the sample buffer. The return value is their number, which is also where the chroma blocks
// start. 0 means an unknown sampling type.
static int luma_blocks(int kind, LumaBlock out[4])
{
    switch (kind) {
    case 1: out[0] = {0, 0}; out[1] = {1, 0}; out[2] = {0, 1}; out[3] = {1, 1}; return 4;
    case 2: out[0] = {0, 0}; out[1] = {1, 0}; return 2;
    case 3: out[0] = {0, 0}; out[1] = {0, 1}; return 2;
    case 4: out[0] = {0, 0}; return 1;
    default: return 0;
    }
}

/* Visits every visible pixel of a colour MCU with its Y, Cb and Cr samples. */
template <typename Put>
static int colour_mcu(ImgJpegDecState *st, const uint8_t *samples, int nrows, int ncols, Put put)
{
    if (!st || !samples || st->reductionX <= 0 || st->reductionY <= 0 || !st->colour)
        return 0;
    // A block shrinks with the reduction: 8 samples across at reduction 1, 4 at reduction 2. The
    // horizontal and vertical factors are handled separately.
    int d = 8 / st->reductionX, e = 8 / st->reductionY;
    // Asking for more than one MCU's worth would read past the sample buffer and into the wrong
    // chroma rows, so it is refused before anything is written.
    if (nrows > e * st->maxV || ncols > d * st->maxH || nrows < 0 || ncols < 0)
        return 0;
    LumaBlock lb[4];
    int ny = luma_blocks(st->samplingType, lb);
    if (!ny)
        return 0;
    // The samples are packed block after block: all luma blocks, then Cb, then Cr. For 4:2:0 at
    // full size Cb starts at 4 * 64 = 256 and Cr at 320.
    const uint8_t *cb = samples + ny * d * e, *cr = cb + d * e;
    int hsub = st->samplingType == 1 || st->samplingType == 2;
    int vsub = st->samplingType == 1 || st->samplingType == 3;
    for (int i = 0; i < ny; ++i) {
        const uint8_t *yb = samples + i * d * e;
        int y0 = lb[i].by * e, x0 = lb[i].bx * d;
        // Blocks are cut to the visible part. One wholly outside it gets an end at or before its
        // start, and its loops do nothing.
        int y1 = y0 + e < nrows ? y0 + e : nrows, x1 = x0 + d < ncols ? x0 + d : ncols;
        for (int y = y0; y < y1; ++y) {
            // Taking x0 off here lets yr be indexed with the MCU's x, the same x that finds the
            // chroma sample.
            const uint8_t *yr = yb + (y - y0) * d - x0;
            // Each chroma sample is repeated over the pixels it covers, without interpolation. In
            // a 4:2:0 MCU at full size, pixel x = 9, y = 3 uses chroma row 1, column 4, so c = 8 +
            // 4 = 12.
            int crow = (vsub ? y >> 1 : y) * d;
            for (int x = x0; x < x1; ++x) {
                int c = crow + (hsub ? x >> 1 : x);
                put(y, x, yr[x], cb[c], cr[c]);
            }
        }
    }
    return 1;
}

int ImgJpegDec_McuToBgr(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols)
{
    if (!rows || !st || !st->colour || !st->colour->crToRed)
        return 0;
    // The vector routines are tried only with the standard conversion tables and equal reductions
    // of 1 or 2. If they return 0, control falls through to the scalar code, which takes its
    // factors from the tables in the state.
    if (samples && ImgJpeg_VectorPaths() && st->reductionX == st->reductionY && ImgJpegYccTables_IsStandard(st->colour) &&
        ((st->reductionX == 1 && ImgJpegDec_McuToBgrVector(samples, st->samplingType, rows, nrows, ncols)) ||
         (st->reductionX == 2 && ImgJpegDec_McuToBgrVectorHalf(samples, st->samplingType, rows, nrows, ncols))))
        return 1;
    // The limit table is entered 256 places in, so that a sum below zero, such as Y = 10 with an
    // offset of -100, still lands on a table entry.
    const uint8_t *RL = ImgJpegRangeLimit + 256;
    const int32_t *crR = st->colour->crToRed, *cbB = st->colour->cbToBlue;
    const int32_t *crG = st->colour->crToGreen, *cbG = st->colour->cbToGreen;
    return colour_mcu(st, samples, nrows, ncols, [&](int y, int x, int Y, int Cb, int Cr) {
        uint8_t *p = rows[y] + 3 * x;
        p[0] = RL[Y + cbB[Cb]];
        // The two green parts carry 16 fractional bits and are added before the shift, so their
        // fractions combine instead of being cut off separately. The red and blue tables hold
        // whole offsets.
        p[1] = RL[Y + ((cbG[Cb] + crG[Cr]) >> 16)];
        p[2] = RL[Y + crR[Cr]];
    });
}

// Same conversion as the scalar path of ImgJpegDec_McuToBgr, but split up: p0 receives blue, p1
// green and p2 red.
int ImgJpegDec_McuToPlanes(ImgJpegDecState *st, const uint8_t *samples, uint8_t **p0, uint8_t **p1, uint8_t **p2,
                           int nrows, int ncols)
{
    if (!p0 || !p2 || !st || !st->colour || !st->colour->crToRed)
        return 0;
    const uint8_t *RL = ImgJpegRangeLimit + 256;
    const int32_t *crR = st->colour->crToRed, *cbB = st->colour->cbToBlue;
    const int32_t *crG = st->colour->crToGreen, *cbG = st->colour->cbToGreen;
    return colour_mcu(st, samples, nrows, ncols, [&](int y, int x, int Y, int Cb, int Cr) {
        p0[y][x] = RL[Y + cbB[Cb]];
        if (p1)
            p1[y][x] = RL[Y + ((cbG[Cb] + crG[Cr]) >> 16)];
        p2[y][x] = RL[Y + crR[Cr]];
    });
}

// Stores Y, Cb and Cr interleaved as decoded, with chroma repeated to full size but no colour
// conversion. Grey pictures give one byte per pixel instead of three, which write_region's pointer
// steps must match.
int ImgJpegDec_PutMcuYcc(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols)
{
    if (!rows || !st || !samples)
        return 0;
    if (st->colourType == 1)
        return ImgJpegDec_McuToGrey(st, samples, rows, nrows, ncols);
    return colour_mcu(st, samples, nrows, ncols, [&](int y, int x, int Y, int Cb, int Cr) {
        uint8_t *p = rows[y] + 3 * x;
        p[0] = (uint8_t)Y;
        p[1] = (uint8_t)Cb;
        p[2] = (uint8_t)Cr;
    });
}

int ImgJpegDec_McuToGrey(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols)
{
    if (!st || !samples || !rows || st->reductionX <= 0 || st->reductionY <= 0)
        return 0;
    // W is the width of a whole MCU after reduction and is also the row pitch of the samples, so
    // it is used to step through them even when fewer columns are visible.
    int W = 8 * st->maxH / st->reductionX, H = 8 * st->maxV / st->reductionY;
    if (nrows > H || ncols > W)
        return 0;
    for (int y = 0; y < nrows; ++y)
        memcpy(rows[y], samples + y * W, (size_t)ncols);
    return 1;
}

/* Luma blocks of any picture placed at their position in the MCU, chroma ignored. */
int ImgJpegDec_PutMcuLuma(ImgJpegDecState *st, const uint8_t *samples, uint8_t **rows, int nrows, int ncols)
{
    if (!st || !samples || !rows)
        return 0;
    if (st->colourType == 1)
        return ImgJpegDec_McuToGrey(st, samples, rows, nrows, ncols);
    int d = 8 / st->reductionX, e = 8 / st->reductionY;
    LumaBlock lb[4];
    int ny = luma_blocks(st->samplingType, lb);
    if (!ny)
        return 0;
    for (int i = 0; i < ny; ++i) {
        int y0 = lb[i].by * e, x0 = lb[i].bx * d;
        int y1 = y0 + e < nrows ? y0 + e : nrows, x1 = x0 + d < ncols ? x0 + d : ncols;
        // When the visible width ends before this block, the difference is negative: ncols = 5
        // with x0 = 8 gives -3. Cast to size_t it would be an enormous copy, hence the test on x1.
        for (int y = y0; y < y1; ++y)
            if (x1 > x0)
                memcpy(rows[y] + x0, samples + i * d * e + (y - y0) * d, (size_t)(x1 - x0));
    }
    return 1;
}

/* Three planes at the picture's own sampling: luma placed by block, each chroma block whole. */
int ImgJpegDec_PutMcuPlanes(ImgJpegDecState *st, const uint8_t *samples, uint8_t **y, uint8_t **cb, uint8_t **cr,
                            int nrows, int ncols)
{
    if (!st || !samples || !y || !cb || !cr)
        return 0;
    // Luma goes first and also covers grey pictures, which have no chroma blocks to read and so
    // stop right after it.
    if (!ImgJpegDec_PutMcuLuma(st, samples, y, nrows, ncols))
        return 0;
    if (st->colourType == 1)
        return 1;
    int d = 8 / st->reductionX, e = 8 / st->reductionY;
    LumaBlock lb[4];
    int ny = luma_blocks(st->samplingType, lb);
    int hsub = st->samplingType == 1 || st->samplingType == 2;
    int vsub = st->samplingType == 1 || st->samplingType == 3;
    // Visible luma of odd size still needs its last chroma sample: 13 rows give 7 chroma rows. The
    // caps below keep the copy within one chroma block.
    int crows = vsub ? ceil_div(nrows, 2) : nrows, ccols = hsub ? ceil_div(ncols, 2) : ncols;
    if (crows > e) crows = e;
    if (ccols > d) ccols = d;
    const uint8_t *cbs = samples + ny * d * e, *crs = cbs + d * e;
    for (int r = 0; r < crows; ++r) {
        memcpy(cb[r], cbs + r * d, (size_t)ccols);
        memcpy(cr[r], crs + r * d, (size_t)ccols);
    }
    return 1;
}

/* ---- passes ---- */

ImgJpegMcuBuf *ImgJpegMcuBuf_Create(int colourType, int samplingType, ImgJpegArena *arena)
{
    int count;
    // The count is the luma blocks plus one Cb and one Cr: 4 + 2 for type 1, 2 + 2 for types 2 and
    // 3, and 1 + 2 for type 4. Other combinations get no buffer.
    if (colourType == 1)
        count = 1;
    else if (colourType == 4 && samplingType == 1)
        count = 6;
    else if (colourType == 4 && (samplingType == 2 || samplingType == 3))
        count = 4;
    else if (colourType == 4 && samplingType == 4)
        count = 3;
    else
        return NULL;
    if (arena && ImgJpegArena_Available(arena) < 24)
        return NULL;
    // Header and coefficients share one allocation, 128 bytes per block, so a single free releases
    // both and data must never be freed on its own.
    size_t bytes = sizeof(ImgJpegMcuBuf) + (size_t)count * 128;
    ImgJpegMcuBuf *b = (ImgJpegMcuBuf *)ImgMem_Alloc(NULL, bytes);
    if (!b)
        return NULL;
    memset(b, 0, bytes);
    b->count = count;
    b->data = (int16_t *)(b + 1);
    for (int i = 0; i < count; ++i)
        b->blocks[i] = b->data + 64 * i;
    return b;
}

int ImgJpegMcuBuf_Free(ImgJpegMcuBuf *buf)
{
    ImgMem_Free(NULL, buf);
    return 1;
}

// Sets up the working buffers for kinds 0 and 1. Kind 2 writes coefficients straight to the
// caller's memory and needs none. Kind and flag are recorded only on success.
int ImgJpegDec_BeginPass(ImgJpegDecoder *dec, int kind, int flag)
{
    if (!dec || !dec->state || kind < 0 || kind > 2 || flag < 0 || flag > 1)
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegDecState *st = dec->state;
    if (kind != 2) {
        if (!st->mcuBlocks)
            st->mcuBlocks = ImgJpegMcuBuf_Create(st->colourType, st->samplingType, st->arena);
        // The coefficient buffer depends only on colour and sampling, so an existing one is kept.
        // The pixel set also depends on the reduction and is rebuilt for each pass. Clearing the
        // pointer keeps a later free from seeing the old block.
        ImgJpegScaledBlockSet_Free(st->mcuPixels);
        st->mcuPixels = NULL;
        if (st->mcuBlocks)
            st->mcuPixels = ImgJpegScaledBlockSet_Create(st->colourType == 1 ? 1 : 4, st->samplingType,
                                                         st->reductionX, st->reductionY);
        // This also catches a failed coefficient buffer, because the pixel set is then not created
        // at all.
        if (!st->mcuPixels) {
            ImgJpegMcuBuf_Free(st->mcuBlocks);
            st->mcuBlocks = NULL;
            return IMG_JPEG_NO_MEMORY;
        }
    }
    st->passKind = kind;
    st->passFlag = flag;
    return IMG_JPEG_OK;
}

// Relies on the recorded passKind: buffers are released for kinds 0 and 1 and left alone for kind
// 2. The pointers are cleared, so write_region refuses to run until another pass has begun.
int ImgJpegDec_EndPass(ImgJpegDecoder *dec)
{
    if (!dec || !dec->state)
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegDecState *st = dec->state;
    if (st->passKind > 2 || st->passFlag > 1)
        return IMG_JPEG_BAD_ARGUMENT;
    if (st->passKind != 2) {
        ImgJpegScaledBlockSet_Free(st->mcuPixels);
        ImgJpegMcuBuf_Free(st->mcuBlocks);
        st->mcuPixels = NULL;
        st->mcuBlocks = NULL;
    }
    return IMG_JPEG_OK;
}

/* ---- region decoding ---- */

typedef enum { OUT_BGR, OUT_PLANES, OUT_YCC, OUT_LUMA, OUT_NATIVE } OutKind;

// Where and how write_region delivers pixels. Strides are in bytes, and what each plane holds
// depends on kind; the interleaved and luma kinds use plane 0 alone.
typedef struct RegionOut {
    OutKind kind;
    int sparse;                 /* walk through the sparse index whatever the decoder's own */
    uint8_t *planes[3];
    int strides[3];
} RegionOut;

// A nonzero answer from the callback stops the decoding and is returned to the caller as the
// result. Without a callback the work always goes on.
static int progress(ImgJpegDecState *st, int done, int total)
{
    return st->progress ? st->progress(done, total, st->progressData) : 0;
}

/* The coefficient blocks of an MCU (or two) cleared before each decode, which writes only the
 * coefficients the data holds: a few stores of whole registers rather than a call to memset or
 * a string instruction, whose start-up costs more than the stores for these few hundred bytes. */
static inline void clear_blocks(int16_t *blocks, int count)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int b = 0; b < count; ++b) {
        int16_t *block = blocks + 64 * b;
        /* an empty statement that might read the block, so that the compiler keeps the stores
         * instead of turning the loop back into the string instruction */
        __asm__ volatile("" : : "r"(block) : "memory");
        // Eight stores of 16 bytes clear the 128 bytes of one block. The unaligned form is used
        // because the MCU buffer's blocks follow a header and may start at any even address.
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128((__m128i *)(block + 8 * i), zero);
    }
#else
    memset(blocks, 0, (size_t)count * 128);
#endif
}

// Decodes MCU by MCU into the caller's planes. The rectangle is in reduced pixels and must already
// be snapped, because output starts at the border of the first MCU and is cut only at the
// picture's edge, not at r. The pass buffers must exist and the transform must be prepared.
static int write_region(ImgJpegDecoder *dec, const int32_t r[4], const RegionOut *o)
{
    ImgJpegDecState *st = dec->state;
    int mcuW = 8 * st->maxH, mcuH = 8 * st->maxV;
    int dx = st->reductionX * st->mcuStepX, dy = st->reductionY * st->mcuStepY;
    if (!st->mcuBlocks || !st->mcuPixels || mcuW <= 0 || mcuH <= 0 || dx <= 0 || dy <= 0)
        return IMG_JPEG_FAILED;
    // Three groups of 16 row pointers, at 0, 16 and 32, one group per plane. This relies on a
    // reduced MCU being at most 16 rows high.
    uint8_t **rows = (uint8_t **)ImgJpegArena_Push(st->arena, 3 * 16 * sizeof(uint8_t *));
    if (!rows)
        return IMG_JPEG_NO_MEMORY;
    // Turns reduced pixels into MCU indices. With 16-pixel MCUs, reduction 2 and a step of 1, a
    // left edge of 24 gives 48 / 16 = 3, and a right edge of 41 gives 82 / 16 rounded up to 6.
    int c0 = dx * r[0] / mcuW, r0 = dy * r[1] / mcuH;
    int c1 = ceil_div(dx * r[2], mcuW), r1 = ceil_div(dy * r[3], mcuH);
    int w = mcuW / st->reductionX, n = mcuH / st->reductionY;
    int outW = ceil_div(st->width, st->reductionX), outH = ceil_div(st->height, st->reductionY);
    // Counts the picture rows from the region's top to the picture's bottom, not to the region's:
    // a height of 100 with 16-row MCUs starting at MCU row 5 leaves 20, so the next MCU row shows
    // only 4.
    int rowsLeft = outH - r0 * n;
    int total = r1 - r0, rc = IMG_JPEG_OK;
    int grey = st->colourType == 1;
    int bpp = (o->kind == OUT_BGR || o->kind == OUT_YCC) && !grey ? 3 : 1;
    /* chroma rows and columns of the native layout */
    int hsub = !grey && (st->samplingType == 1 || st->samplingType == 2);
    int vsub = !grey && (st->samplingType == 1 || st->samplingType == 3);
    int cw = hsub ? w / 2 : w, cn = vsub ? n / 2 : n;
    /* 4:4:4 MCUs are one block of each component: in twos, the wide transform and colour
     * conversion run on a block of each MCU at once instead of on one alone (at half size, the
     * colour conversion on rows of eight pixels instead of four) */
    alignas(32) int16_t pairBlocks[2 * 3 * 64];
    alignas(32) uint8_t pairPixels[2 * 3 * 64];
    // Each condition guards something the pair path assumes: three blocks per MCU to fit the two
    // stack arrays, standard tables for the vector conversion, and CPU support for the wide
    // routines.
    const int pairs = o->kind == OUT_BGR && !grey && st->samplingType == 4 && st->blocksPerMcu == 3 &&
                      st->reductionX == st->reductionY &&
                      ((st->reductionX == 1 && st->accurate && ImgJpeg_WideVectors()) ||
                       (st->reductionX == 2 && ImgJpeg_VectorPaths())) &&
                      st->colour && st->colour->crToRed && ImgJpegYccTables_IsStandard(st->colour);
    for (int row = r0; row < r1; row += st->mcuStepY) {
        if ((rc = progress(st, row - r0, total)) != 0)
            goto out;
        int nr = rowsLeft < n ? rowsLeft : n;
        int top = n * (row - r0);
        for (int i = 0; i < n; ++i) {
            rows[i] = o->planes[0] + (size_t)o->strides[0] * (top + i);
            if (o->kind == OUT_PLANES && !grey) {
                rows[16 + i] = o->planes[1] ? o->planes[1] + (size_t)o->strides[1] * (top + i) : NULL;
                rows[32 + i] = o->planes[2] + (size_t)o->strides[2] * (top + i);
            } else if (o->kind == OUT_NATIVE && !grey && i < cn) {
                int ctop = cn * (row - r0);
                rows[16 + i] = o->planes[1] + (size_t)o->strides[1] * (ctop + i);
                rows[32 + i] = o->planes[2] + (size_t)o->strides[2] * (ctop + i);
            }
        }
        int colsLeft = outW - c0 * w;
        for (int col = c0; col < c1; col += st->mcuStepX) {
            int nc = colsLeft < w ? colsLeft : w;
            // Pairs are taken only where both MCUs are visible in full, since the pair path does
            // no cropping. An odd last MCU or one cut by the picture edge goes through the single
            // path below.
            if (pairs && col + st->mcuStepX < c1 && colsLeft >= 2 * w && nr == n) {
                /* two whole MCUs at once */
                const int next = col + st->mcuStepX;
                clear_blocks(pairBlocks, 2 * 3);
                int16_t *second = pairBlocks + 64 * st->blocksPerMcu;
                int fetched = o->sparse ? ImgJpegDec_FetchMcuSparse(st, pairBlocks, col, row) &&
                                              ImgJpegDec_FetchMcuSparse(st, second, next, row)
                                        : ImgJpegDec_FetchMcu(st, pairBlocks, col, row) &&
                                              ImgJpegDec_FetchMcu(st, second, next, row);
                if (!fetched || !ImgJpegDec_IdctMcuPair(st, pairBlocks, pairPixels) ||
                    !ImgJpegDec_McuPairToBgrVector(pairPixels, st->samplingType, rows, nr, 2 * w)) {
                    rc = IMG_JPEG_FAILED;
                    goto out;
                }
                for (int i = 0; i < n; ++i)
                    rows[i] += 2 * w * bpp;
                colsLeft -= 2 * w;
                // Moves to the second MCU of the pair, and the loop's own increment then steps
                // past it.
                col = next;
                continue;
            }
            clear_blocks(st->mcuBlocks->data, st->blocksPerMcu);
            int fetched = o->sparse ? ImgJpegDec_FetchMcuSparse(st, st->mcuBlocks->data, col, row)
                                    : ImgJpegDec_FetchMcu(st, st->mcuBlocks->data, col, row);
            if (!fetched || !ImgJpegDec_IdctMcu(st, st->mcuBlocks->data, st->mcuPixels->buffers[0])) {
                rc = IMG_JPEG_FAILED;
                goto out;
            }
            const uint8_t *px = st->mcuPixels->buffers[0];
            int ok;
            // The grey branches matter because the colour converters look for chroma blocks, which
            // a grey MCU does not have.
            switch (o->kind) {
            case OUT_BGR:
                ok = grey ? ImgJpegDec_McuToGrey(st, px, rows, nr, nc) : ImgJpegDec_McuToBgr(st, px, rows, nr, nc);
                break;
            case OUT_PLANES:
                ok = grey ? ImgJpegDec_McuToGrey(st, px, rows, nr, nc)
                          : ImgJpegDec_McuToPlanes(st, px, rows, rows + 16, rows + 32, nr, nc);
                break;
            case OUT_YCC: ok = ImgJpegDec_PutMcuYcc(st, px, rows, nr, nc); break;
            case OUT_LUMA: ok = ImgJpegDec_PutMcuLuma(st, px, rows, nr, nc); break;
            default: ok = ImgJpegDec_PutMcuPlanes(st, px, rows, rows + 16, rows + 32, nr, nc); break;
            }
            if (!ok) {
                rc = IMG_JPEG_FAILED;
                goto out;
            }
            // Moves every row pointer one MCU to the right. Native chroma moves by its own smaller
            // width: in 4:2:0 at full size, luma by 16 and chroma by 8.
            for (int i = 0; i < n; ++i) {
                rows[i] += w * bpp;
                if (o->kind == OUT_PLANES && !grey) {
                    if (rows[16 + i]) rows[16 + i] += w;
                    rows[32 + i] += w;
                } else if (o->kind == OUT_NATIVE && !grey && i < cn) {
                    rows[16 + i] += cw;
                    rows[32 + i] += cw;
                }
            }
            colsLeft -= w;
        }
        rowsLeft -= n;
    }
    rc = progress(st, 1, 1);
// Every exit after the push comes through here, so the row pointers are returned to the arena on
// failure and on a stop by the callback too.
out:
    ImgJpegArena_Pop(st->arena, rows);
    return rc;
}

// Common path of the region decoders: snap, check the buffer, begin a pass, prepare the transform,
// write. On success the pass stays open with its buffers, so the caller ends it with
// ImgJpegDec_EndPass; failures after the pass has begun end it here.
static int decode_entry(ImgJpegDecoder *dec, int32_t rect[4], const RegionOut *o, int width, int height, int kind)
{
    if (!dec || !rect || !o->planes[0])
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    int rc = ImgJpegDec_SnapRegion(dec, rect);
    if (rc)
        return rc;
    // The size is compared with the snapped rectangle, which the caller also gets back, so a
    // buffer may be smaller than the original request and still fit.
    if (width < rect[2] - rect[0] || height < rect[3] - rect[1])
        return IMG_JPEG_FAILED;
    if ((rc = ImgJpegDec_BeginPass(dec, kind, 0)) != 0) {
        ImgJpegDec_EndPass(dec);
        return rc;
    }
    if (!ImgJpegDec_PrepareIdct(dec->state)) {
        ImgJpegDec_EndPass(dec);
        return IMG_JPEG_FAILED;
    }
    rc = write_region(dec, rect, o);
    if (rc)
        ImgJpegDec_EndPass(dec);
    return rc;
}

int ImgJpegDec_DecodeRegion(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride)
{
    RegionOut o = {OUT_BGR, 0, {out, NULL, NULL}, {stride, 0, 0}};
    return decode_entry(dec, rect, &o, width, height, 0);
}

int ImgJpegDec_DecodeRegionB(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride)
{
    return ImgJpegDec_DecodeRegion(dec, rect, out, width, height, stride);
}

int ImgJpegDec_DecodePlanes(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3], int width, int height,
                            const int strides[3])
{
    if (!planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    RegionOut o = {OUT_PLANES, 0, {planes[0], planes[1], planes[2]}, {strides[0], strides[1], strides[2]}};
    // A grey picture needs only the first plane. The decoder is tested for null here because
    // decode_entry makes its own check only later.
    if (dec && dec->state && dec->state->colourType != 1 && !planes[2])
        return IMG_JPEG_BAD_ARGUMENT;
    return decode_entry(dec, rect, &o, width, height, 0);
}

// Chroma keeps the picture's own sampling, so for 4:2:0 planes 1 and 2 need half the width and
// height, rounded up. The width and height passed in describe the luma plane only.
int ImgJpegDec_DecodePlanesNative(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3], int width, int height,
                                  const int strides[3])
{
    if (!planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    if (dec && dec->state && dec->state->colourType != 1 && (!planes[1] || !planes[2]))
        return IMG_JPEG_BAD_ARGUMENT;
    RegionOut o = {OUT_NATIVE, 0, {planes[0], planes[1], planes[2]}, {strides[0], strides[1], strides[2]}};
    return decode_entry(dec, rect, &o, width, height, 1);
}

int ImgJpegDec_DecodeConverted(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride)
{
    RegionOut o = {OUT_YCC, 0, {out, NULL, NULL}, {stride, 0, 0}};
    return decode_entry(dec, rect, &o, width, height, 1);
}

int ImgJpegDec_DecodeLuma(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *out, int width, int height, int stride)
{
    RegionOut o = {OUT_LUMA, 0, {out, NULL, NULL}, {stride, 0, 0}};
    return decode_entry(dec, rect, &o, width, height, 1);
}

// Takes the rectangle as it stands: no snapping, no size check and no pass of its own. The caller
// must pass a snapped rectangle and have a pass open with the transform prepared; without the pass
// buffers write_region returns IMG_JPEG_FAILED.
static int sparse_writer(ImgJpegDecoder *dec, const int32_t rect[4], OutKind kind, uint8_t *out, int stride)
{
    if (!dec || !rect || !out)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    RegionOut o = {kind, 1, {out, NULL, NULL}, {stride, 0, 0}};
    return write_region(dec, rect, &o);
}

int ImgJpegDec_DecodeRegionSparse(ImgJpegDecoder *dec, const int32_t rect[4], uint8_t *out, int stride)
{
    return sparse_writer(dec, rect, OUT_BGR, out, stride);
}

int ImgJpegDec_DecodeConvertedSparse(ImgJpegDecoder *dec, const int32_t rect[4], uint8_t *out, int stride)
{
    return sparse_writer(dec, rect, OUT_YCC, out, stride);
}

// Delivers the coefficients before any transform, MCU after MCU, in the layout that kind 2 of
// ImgJpegDec_GetPlaneLayout describes. The rectangle, width and height are in full picture pixels,
// while the stride is in bytes.
int ImgJpegDec_DecodeCoefficients(ImgJpegDecoder *dec, int32_t rect[4], int16_t *out, int width, int height,
                                  int stride, int blocksPerMcu)
{
    if (!dec || !rect || !out)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    int rc = ImgJpegDec_SnapRegionFull(dec, rect);
    if (rc)
        return rc;
    if (width < rect[2] - rect[0] || height < rect[3] - rect[1] || blocksPerMcu != st->blocksPerMcu)
        return IMG_JPEG_FAILED;
    int mw = 8 * st->maxH, mh = 8 * st->maxV;
    int r0 = rect[1] / mh, r1 = ceil_div(rect[3], mh), c0 = rect[0] / mw, c1 = ceil_div(rect[2], mw);
    int per = st->blocksPerMcu * 64;
    // The factor 2 turns coefficients into bytes. Ten MCUs of 6 blocks need 10 * 384 * 2 = 7680
    // bytes per row, and a smaller stride would let the rows overlap.
    if ((int64_t)(c1 - c0) * per * 2 > stride && r1 > r0)
        return IMG_JPEG_FAILED;
    st->passKind = 2;
    for (int row = r0; row < r1; ++row) {
        if ((rc = progress(st, row - r0, r1 - r0)) != 0)
            return rc;
        int16_t *line = (int16_t *)((uint8_t *)out + (size_t)stride * (row - r0));
        for (int col = c0; col < c1; ++col) {
            int16_t *mcu = line + (size_t)(col - c0) * per;
            // Fetching stores only the coefficients present in the data, so whatever the caller's
            // buffer held before would otherwise remain as false coefficients.
            memset(mcu, 0, (size_t)per * 2);
            if (!ImgJpegDec_FetchMcu(st, mcu, col, row))
                return IMG_JPEG_FAILED;
        }
    }
    return progress(st, 1, 1);
}

// Opens the file, copies out its Exif thumbnail and decodes that with a second decoder. On success
// the caller owns *pixels, which comes from ImgMem_Alloc. Early failures leave the outputs
// untouched, so only the return code tells whether they are valid.
int ImgJpegDec_DecodeThumbnail(const char *path, uint8_t **pixels, uint16_t *width, uint16_t *height,
                               uint16_t *stride, int *colourType)
{
    if (!path || !pixels || !width || !height || !stride || !colourType)
        return IMG_JPEG_FAILED;
    ImgJpegDecoder dec = {};
    ImgJpegIoOptions opt = {};
    int rc = ImgJpegDec_InitFileExif(&dec, path, &opt);
    if (rc)
        return rc;
    if (!ImgJpegExif_HasThumbnail(&dec)) {
        ImgJpegDec_ReleaseClose(&dec);
        return IMG_JPEG_NO_EXIF;
    }
    uint16_t len = 0;
    int isJpeg = 0;
    uint8_t *thumb = NULL;
    if (ImgJpegExif_GetThumbnailLength(&dec, &len) != 0 || len == 0) {
        ImgJpegDec_ReleaseClose(&dec);
        return IMG_JPEG_FAILED;
    }
    thumb = (uint8_t *)ImgMem_Alloc(NULL, len);
    if (!thumb) {
        ImgJpegDec_ReleaseClose(&dec);
        return IMG_JPEG_NO_MEMORY;
    }
    rc = ImgJpegExif_CopyThumbnail(&dec, len, thumb, &isJpeg) ? IMG_JPEG_FAILED : IMG_JPEG_OK;
    // Cleared before use because the release at the end is reached even when the copy failed and
    // this decoder was never opened.
    ImgJpegDecoder td = {};
    if (!rc)
        rc = ImgJpegDec_InitMemory(&td, thumb, len, &opt);
    if (!rc) {
        // 65535 is the largest size a JPEG header can state, so the rectangle covers any
        // thumbnail, and snapping cuts it to the real size.
        int32_t rect[4] = {0, 0, 65535, 65535};
        ImgJpegPlaneLayout lay = {};
        rc = ImgJpegDec_SnapRegion(&td, rect);
        if (!rc)
            rc = ImgJpegDec_GetPlaneLayout(&td, rect, 0, 0, &lay);
        if (!rc) {
            *width = (uint16_t)lay.width;
            *height = (uint16_t)lay.height;
            *stride = (uint16_t)lay.stride[0];
            *colourType = td.state->colourType;
            *pixels = (uint8_t *)ImgMem_Alloc(NULL, (size_t)lay.size[0]);
            rc = *pixels ? ImgJpegDec_DecodeRegion(&td, rect, *pixels, lay.width, lay.height, lay.stride[0])
                         : IMG_JPEG_NO_MEMORY;
            // A failed decode gives the buffer back and clears the pointer, so the caller never
            // receives partly written pixels. The sizes may already have been set by then.
            if (rc && *pixels) {
                ImgMem_Free(NULL, *pixels);
                *pixels = NULL;
            }
        }
    }
    // The thumbnail decoder was opened on the bytes in thumb, so it is released before they are
    // freed.
    ImgJpegDec_ReleaseClose(&td);
    ImgJpegDec_ReleaseClose(&dec);
    ImgMem_Free(NULL, thumb);
    return rc;
}
