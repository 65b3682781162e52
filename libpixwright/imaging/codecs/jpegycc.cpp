/* Region decoding into the YCbCr layouts chosen by code: the picture's chroma is resampled to
 * the sampling the caller asks for and written as planes or as interleaved sampling groups. */
#include <string.h>

#include "jpegdec.h"

// Decodes a region of a colour JPEG into YCbCr planes or interleaved groups, with chroma resampled
// to the requested sampling. The public functions fill a target record, and one shared entry
// checks it, snaps the rectangle in place, begins a decoding pass and prepares the inverse DCT.
// The MCU loop then fetches, transforms, resamples both chroma blocks into 16 by 16 scratch
// buffers and stores the result through a table of row pointers. A dispatcher selects this path,
// or the coefficient or luma decoder, from a layout code. The MCU loop requires full-size
// decoding.
static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

/* One direction of doubling: first and last samples copied, two interpolated samples between
 * each pair of neighbours. */
static void double_line(const uint8_t *in, int inStep, uint8_t *out, int outStep)
{
    out[0] = in[0];
    for (int k = 0; k < 7; ++k) {
        int a = in[k * inStep], b = in[(k + 1) * inStep];
        // The nearer neighbour weighs three quarters. For 10 and 20 the two new samples are (30 +
        // 20 + 2) >> 2 = 13 and (10 + 60 + 1) >> 2 = 17.
        out[(2 * k + 1) * outStep] = (uint8_t)((3 * a + b + 2) >> 2);
        out[(2 * k + 2) * outStep] = (uint8_t)((a + 3 * b + 1) >> 2);
    }
    out[15 * outStep] = in[7 * inStep];
}

// Turns one 8 by 8 block into rows by cols samples. dst is always treated as 16 bytes per row and
// 256 bytes in all, whatever the size asked for. It is cleared before src is read, so the two must
// not overlap.
int ImgJpegBlock_Resample(const uint8_t *src, uint8_t *dst, int rows, int cols)
{
    if (!src || !dst)
        return 0;
    uint8_t tmp[16 * 16];
    memset(dst, 0, 16 * 16);
    int r, c;
    // Packs both sizes into one key: 1608 means 16 rows by 8 columns. An unlisted pair returns 0,
    // with dst already cleared.
    switch (rows * 100 + cols) {
    case 808:
        for (r = 0; r < 8; ++r)
            memcpy(dst + 16 * r, src + 8 * r, 8);
        return 1;
    case 804:
        for (r = 0; r < 8; ++r)
            for (c = 0; c < 4; ++c)
                dst[16 * r + c] = (uint8_t)((src[8 * r + 2 * c] + src[8 * r + 2 * c + 1]) >> 1);
        return 1;
    case 408:
        for (r = 0; r < 4; ++r)
            for (c = 0; c < 8; ++c)
                dst[16 * r + c] = (uint8_t)((src[16 * r + c] + src[16 * r + 8 + c]) >> 1);
        return 1;
    case 404:
        for (r = 0; r < 4; ++r)
            for (c = 0; c < 4; ++c) {
                // Upper left of a 2 by 2 square; a step of 16 skips two source rows, and p[8] is
                // the sample below p[0].
                const uint8_t *p = src + 16 * r + 2 * c;
                dst[16 * r + c] = (uint8_t)((p[0] + p[1] + p[8] + p[9] + 1) >> 2);
            }
        return 1;
    case 1608:
        for (c = 0; c < 8; ++c)
            double_line(src + c, 8, dst + c, 16);
        return 1;
    case 816:
        for (r = 0; r < 8; ++r)
            double_line(src + 8 * r, 1, dst + 16 * r, 1);
        return 1;
    // Doubles downwards into tmp, then averages neighbouring columns. tmp has 16 bytes per row,
    // with the first 8 filled.
    case 1604:
        for (c = 0; c < 8; ++c)
            double_line(src + c, 8, tmp + c, 16);
        for (r = 0; r < 16; ++r)
            for (c = 0; c < 4; ++c)
                dst[16 * r + c] = (uint8_t)((tmp[16 * r + 2 * c] + tmp[16 * r + 2 * c + 1]) >> 1);
        return 1;
    // Doubles across first, then averages pairs of rows; 32 * r is the start of two tmp rows.
    case 416:
        for (r = 0; r < 8; ++r)
            double_line(src + 8 * r, 1, tmp + 16 * r, 1);
        for (r = 0; r < 4; ++r)
            for (c = 0; c < 16; ++c)
                dst[16 * r + c] = (uint8_t)((tmp[32 * r + c] + tmp[32 * r + 16 + c]) >> 1);
        return 1;
    // Vertical doubling has to finish first, since the horizontal step reads eight finished
    // samples from each of the 16 tmp rows.
    case 1616:
        for (c = 0; c < 8; ++c)
            double_line(src + c, 8, tmp + c, 16);
        for (r = 0; r < 16; ++r)
            double_line(tmp + 16 * r, 1, dst + 16 * r, 1);
        return 1;
    default:
        return 0;
    }
}

/* Luma sample (x, y) of a full-size MCU of picture kind 11-14 (blocks in MCU order). */
static inline uint8_t luma_at(const uint8_t *samples, int twoWide, int x, int y)
{
    // Finds the block, then the sample inside it. In a two-wide MCU, x = 9, y = 3 is block 1,
    // offset 64 + 24 + 1 = 89.
    int blk = (y >> 3) * (twoWide ? 2 : 1) + (x >> 3);
    return samples[64 * blk + 8 * (y & 7) + (x & 7)];
}

static int picture_kind_ok(int kind)
{
    return kind >= 11 && kind <= 14;
}

/* sub-sampling of a requested layout code: 31/36 none, 32/37 across, 33/38 down, 34/39 both */
static void code_sub(int code, int *hsub, int *vsub)
{
    // Folds the packed codes onto the planar ones, so 38 is handled as 33.
    int t = code > 35 ? code - 5 : code;
    *hsub = t == 32 || t == 34;
    *vsub = t == 33 || t == 34;
}

// Writes groups of luma samples in row order followed by one Cb and one Cr. An unsupported kind or
// code returns 1 with nothing written; 0 is kept for null arguments. The chroma inputs must
// already be resampled to this code, at 16 bytes per row.
int ImgJpegDec_PutMcuGroups(ImgJpegDecState *st, const uint8_t *samples, const uint8_t *cb, const uint8_t *cr,
                            uint8_t **rows, int kind, int code, int groupRows, int ncols)
{
    if (!st || !samples || !cb || !cr || !rows)
        return 0;
    if (!picture_kind_ok(kind) || code < 36 || code > 39)
        return 1;
    int hsub, vsub;
    code_sub(code, &hsub, &vsub);
    // Bytes per group: code 36 gives 1 + 2 = 3 and code 39 gives 4 + 2 = 6.
    int gw = hsub ? 2 : 1, gh = vsub ? 2 : 1, size = gw * gh + 2;
    int twoWide = kind == 12 || kind == 14;
    // Rounds up, so 5 columns in pairs make 3 whole groups and the output row needs room for the
    // sixth luma sample.
    int groups = ceil_div(ncols, gw);
    for (int r = 0; r < groupRows; ++r) {
        uint8_t *o = rows[r];
        for (int g = 0; g < groups; ++g, o += size) {
            int k = 0;
            for (int dy = 0; dy < gh; ++dy)
                for (int dx = 0; dx < gw; ++dx)
                    o[k++] = luma_at(samples, twoWide, gw * g + dx, gh * r + dy);
            o[k] = cb[16 * r + g];
            o[k + 1] = cr[16 * r + g];
        }
    }
    return 1;
}

// rows is split in three: entries 0 to 15 are luma, 16 to 31 Cb and 32 to 47 Cr. As with the
// packed form, an unsupported kind or code returns 1 and writes nothing.
int ImgJpegDec_PutMcuPlanesResampled(ImgJpegDecState *st, const uint8_t *samples, const uint8_t *cb,
                                     const uint8_t *cr, uint8_t **rows, int kind, int code, int nrows, int ncols)
{
    if (!st || !samples || !cb || !cr || !rows)
        return 0;
    if (!picture_kind_ok(kind) || code < 31 || code > 34)
        return 1;
    int hsub, vsub;
    code_sub(code, &hsub, &vsub);
    int twoWide = kind == 12 || kind == 14;
    /* the luma plane covers whole sampling groups */
    int yCols = hsub ? 2 * ceil_div(ncols, 2) : ncols, yRows = vsub ? 2 * ceil_div(nrows, 2) : nrows;
    // An odd size rounds up: with chroma halved downwards, 5 picture rows give 3 chroma rows and 6
    // luma rows.
    int cCols = hsub ? ceil_div(ncols, 2) : ncols, cRows = vsub ? ceil_div(nrows, 2) : nrows;
    for (int y = 0; y < yRows; ++y)
        for (int x = 0; x < yCols; ++x)
            rows[y][x] = luma_at(samples, twoWide, x, y);
    for (int r = 0; r < cRows; ++r) {
        memcpy(rows[16 + r], cb + 16 * r, (size_t)cCols);
        memcpy(rows[32 + r], cr + 16 * r, (size_t)cCols);
    }
    return 1;
}

// Destination for either form. Packed codes use the first plane and stride alone; planar codes use
// all three. Strides are in bytes.
typedef struct YccTarget {
    int kind, code;
    uint8_t *planes[3];
    int strides[3];
} YccTarget;

/* The MCU loop of the two YCbCr members, at full size. */
static int write_ycc(ImgJpegDecoder *dec, const int32_t r[4], const YccTarget *t)
{
    ImgJpegDecState *st = dec->state;
    int mcuW = 8 * st->maxH, mcuH = 8 * st->maxV;
    if (!st->mcuBlocks || !st->mcuPixels || st->reductionX != 1 || st->reductionY != 1 || st->colourType == 1)
        return IMG_JPEG_FAILED;
    int hsub, vsub;
    code_sub(t->code, &hsub, &vsub);
    // Chroma samples per MCU in the output. A 16 by 8 MCU with code 34 gives 4 rows by 8 columns,
    // one of the sizes the resampler accepts.
    int cRowsMcu = vsub ? mcuH / 2 : mcuH, cColsMcu = hsub ? mcuW / 2 : mcuW;
    int packed = t->code >= 36;
    int gw = hsub ? 2 : 1, gh = vsub ? 2 : 1, groupBytes = gw * gh + 2;
    for (int i = 0; i < 2; ++i) {
        // Allocated on first use and kept in the decoder state, so later calls reuse them. 256
        // bytes hold the resampler's 16 by 16 output.
        if (!st->upsample[i])
            st->upsample[i] = (uint8_t *)ImgMem_Alloc(NULL, 256);
        if (!st->upsample[i])
            return IMG_JPEG_FAILED;
    }
    uint8_t **rows = (uint8_t **)ImgJpegArena_Push(st->arena, 3 * 16 * sizeof(uint8_t *));
    if (!rows)
        return IMG_JPEG_NO_MEMORY;
    // The start indices divide exactly only when left and top lie on MCU boundaries, so the
    // rectangle has to be snapped before this point. Right and bottom may cut an MCU, hence the
    // rounding up.
    int c0 = r[0] / mcuW, r0 = r[1] / mcuH, c1 = ceil_div(r[2], mcuW), r1 = ceil_div(r[3], mcuH);
    // The last two blocks of an MCU are Cb and Cr, so ny is both the luma block count and the
    // index of Cb.
    int ny = st->blocksPerMcu - 2, total = r1 - r0, rc = IMG_JPEG_OK;
    for (int row = r0; row < r1; ++row) {
        if (st->progress && (rc = st->progress(row - r0, total, st->progressData)) != 0)
            goto out;
        // Clips the last row of MCUs to the region; nc below does the same for columns.
        int nr = r[3] - row * mcuH < mcuH ? r[3] - row * mcuH : mcuH;
        for (int col = c0; col < c1; ++col) {
            int nc = r[2] - col * mcuW < mcuW ? r[2] - col * mcuW : mcuW;
            memset(st->mcuBlocks->data, 0, (size_t)st->blocksPerMcu * 128);
            const uint8_t *px = st->mcuPixels->buffers[0];
            // The order matters: each step consumes the previous one's output, and the first
            // failure skips the rest.
            if (!ImgJpegDec_FetchMcu(st, st->mcuBlocks->data, col, row) ||
                !ImgJpegDec_IdctMcu(st, st->mcuBlocks->data, st->mcuPixels->buffers[0]) ||
                !ImgJpegBlock_Resample(px + 64 * ny, st->upsample[0], cRowsMcu, cColsMcu) ||
                !ImgJpegBlock_Resample(px + 64 * (ny + 1), st->upsample[1], cRowsMcu, cColsMcu)) {
                rc = IMG_JPEG_FAILED;
                goto out;
            }
            int ok;
            if (packed) {
                int gRows = mcuH / gh;
                // Rows and columns are counted from r0 and c0, so the region's corner lands at the
                // start of the buffer. With a 16-wide MCU and code 37, one MCU advances 8 groups
                // of 4 bytes, or 32 bytes.
                for (int i = 0; i < gRows; ++i)
                    rows[i] = t->planes[0] + (size_t)t->strides[0] * (gRows * (row - r0) + i) +
                              (size_t)(col - c0) * (mcuW / gw) * groupBytes;
                ok = ImgJpegDec_PutMcuGroups(st, px, st->upsample[0], st->upsample[1], rows, t->kind, t->code,
                                             ceil_div(nr, gh), nc);
            } else {
                for (int i = 0; i < mcuH; ++i)
                    rows[i] = t->planes[0] + (size_t)t->strides[0] * (mcuH * (row - r0) + i) +
                              (size_t)(col - c0) * mcuW;
                // Chroma rows advance by the chroma height of an MCU, not by mcuH, and go into the
                // second and third sets of 16 pointers.
                for (int i = 0; i < cRowsMcu; ++i)
                    for (int p = 1; p < 3; ++p)
                        rows[16 * p + i] = t->planes[p] + (size_t)t->strides[p] * (cRowsMcu * (row - r0) + i) +
                                           (size_t)(col - c0) * cColsMcu;
                ok = ImgJpegDec_PutMcuPlanesResampled(st, px, st->upsample[0], st->upsample[1], rows, t->kind,
                                                      t->code, nr, nc);
            }
            if (!ok) {
                rc = IMG_JPEG_FAILED;
                goto out;
            }
        }
    }
    rc = st->progress ? st->progress(1, 1, st->progressData) : 0;
out:
    ImgJpegArena_Pop(st->arena, rows);
    return rc;
}

// Checks arguments before touching the decoder state, and does not start a pass until the output
// is known to be large enough. The requested kind must equal the picture's own kind; it is not a
// conversion request.
static int ycc_entry(ImgJpegDecoder *dec, int32_t rect[4], YccTarget *t, int width, int height)
{
    if (!dec || !rect || !t->planes[0])
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    int planar = t->code >= 31 && t->code <= 34;
    if (!picture_kind_ok(t->kind) || t->kind != ImgJpegDec_PictureKind(st) ||
        !(planar || (t->code >= 36 && t->code <= 39)))
        return IMG_JPEG_FAILED;
    if (planar && (!t->planes[1] || !t->planes[2]))
        return IMG_JPEG_BAD_ARGUMENT;
    if (st->reductionX != 1 || st->reductionY != 1)
        return IMG_JPEG_FAILED;
    // Changes the caller's rectangle, so the size test below uses the snapped region, which can
    // differ from the one requested.
    int rc = ImgJpegDec_SnapRegion(dec, rect);
    if (rc)
        return rc;
    if (width < rect[2] - rect[0] || height < rect[3] - rect[1])
        return IMG_JPEG_FAILED;
    // A failed begin is still followed by an end, as are the later errors.
    if ((rc = ImgJpegDec_BeginPass(dec, 1, 0)) != 0) {
        ImgJpegDec_EndPass(dec);
        return rc;
    }
    if (!ImgJpegDec_PrepareIdct(st)) {
        ImgJpegDec_EndPass(dec);
        return IMG_JPEG_FAILED;
    }
    rc = write_ycc(dec, rect, t);
    if (rc)
        ImgJpegDec_EndPass(dec);
    return rc;
}

int ImgJpegDec_DecodeYcbcrPacked(ImgJpegDecoder *dec, int32_t rect[4], int kind, int code, uint8_t *out, int width,
                                 int height, int stride)
{
    YccTarget t = {kind, code, {out, NULL, NULL}, {stride, 0, 0}};
    return ycc_entry(dec, rect, &t, width, height);
}

int ImgJpegDec_DecodeYcbcrPlanar(ImgJpegDecoder *dec, int32_t rect[4], int kind, int code, uint8_t *planes[3],
                                 int width, int height, const int strides[3])
{
    // Tested here because both arrays are read to fill the target, before the shared checks run.
    if (!planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    YccTarget t = {kind, code, {planes[0], planes[1], planes[2]}, {strides[0], strides[1], strides[2]}};
    return ycc_entry(dec, rect, &t, width, height);
}

// Chooses a decoder from the layout code and checks the layout's capacity first. The rectangle is
// snapped in place, so it may have changed even when an error is returned.
int ImgJpegDec_DecodeByCode(ImgJpegDecoder *dec, int32_t rect[4], uint8_t *planes[3],
                            const ImgJpegPlaneLayout *layout)
{
    if (!dec || !rect || !planes || !layout || !planes[0])
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *st = dec->state;
    // Keeps the original request, because snapping overwrites rect and the coefficient path needs
    // the unsnapped one back.
    int32_t request[4] = {rect[0], rect[1], rect[2], rect[3]};
    int code = layout->code;
    /* the coefficient layout is sized at full size, whatever the reduction */
    int rc = code == 1 ? ImgJpegDec_SnapRegionFull(dec, rect) : ImgJpegDec_SnapRegion(dec, rect);
    if (rc)
        return rc;
    if (rect[2] - rect[0] > layout->width || rect[3] - rect[1] > layout->height)
        return IMG_JPEG_BAD_LAYOUT;
    int kind = ImgJpegDec_PictureKind(st);
    if (!kind)
        return IMG_JPEG_BAD_LAYOUT;
    // The full-size snap above served just for the capacity test; the coefficient decoder receives
    // the caller's own rectangle.
    if (code == 1) {
        memcpy(rect, request, sizeof request);
        return ImgJpegDec_DecodeCoefficients(dec, rect, (int16_t *)planes[0], layout->width, layout->height,
                                             layout->stride[0], layout->blocksPerMcu);
    }
    // Handled before the kind and reduction tests below, so luma alone can be requested where the
    // YCbCr layouts are refused.
    if (code == 3)
        return ImgJpegDec_DecodeLuma(dec, rect, planes[0], layout->width, layout->height, layout->stride[0]);
    int planar = code >= 31 && code <= 34, packed = code >= 36 && code <= 39;
    // Refuses here what the shared entry would also refuse, so the caller gets IMG_JPEG_BAD_LAYOUT
    // instead of a general failure.
    if ((!planar && !packed) || kind == 10 || st->reductionX != 1 || st->reductionY != 1)
        return IMG_JPEG_BAD_LAYOUT;
    if (planar) {
        int strides[3] = {layout->stride[0], layout->stride[1], layout->stride[2]};
        return ImgJpegDec_DecodeYcbcrPlanar(dec, rect, kind, code, planes, layout->width, layout->height, strides);
    }
    return ImgJpegDec_DecodeYcbcrPacked(dec, rect, kind, code, planes[0], layout->width, layout->height,
                                        layout->stride[0]);
}
