/* Transcoding entry points and the MCU walks behind them: crop by whole MCUs, replaced regions
 * (single rectangle and bands), orientation transforms and colour re-encodes. */
#include <stdlib.h>
#include <string.h>

#include "jpegxcode.h"

static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

static int check_open(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    if (!dec || !enc)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state || !enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    return IMG_JPEG_OK;
}

/* Tables from the decoder, the decoder's size, the headers; with divisors for bodies that code
 * new samples. A table that cannot be carried over unchanged refuses the operation. */
static int prepare(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int copyTables, int checked, int divisors)
{
    if (copyTables) {
        int rc = ImgJpegEnc_CopyTables(enc, &dec->state->info);
        if (rc == IMG_JPEG_FAILED || (checked && rc))
            return rc ? rc : IMG_JPEG_FAILED;
    }
    enc->state->width = dec->state->width;
    enc->state->height = dec->state->height;
    int rc = ImgJpegEnc_WriteHeaders(enc);
    if (rc)
        return rc;
    if (divisors && !ImgJpegEnc_SetQuantiserMode(enc->state, enc->state->quantiserMode))
        return IMG_JPEG_FAILED;
    return IMG_JPEG_OK;
}

static int progress(ImgJpegEncState *es, int done, int total)
{
    return es->progress ? es->progress(done, total, es->progressData) : 0;
}

int ImgJpegXcode_SnapRect(ImgJpegDecoder *dec, int32_t rect[4])
{
    if (!dec || !rect)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    for (int i = 0; i < 4; ++i)
        rect[i] *= i % 2 ? dec->reductionY : dec->reductionX;
    return ImgJpegDec_SnapRegionFull(dec, rect);
}

int ImgJpegXcode_Crop(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4])
{
    int rc = check_open(dec, enc);
    if (rc || !rect)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if ((rc = ImgJpegXcode_SnapRect(dec, rect)) != 0)
        return rc;
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return IMG_JPEG_OK;
    if ((rc = ImgJpegEnc_CopyTables(enc, &dec->state->info)) != 0)
        return rc;
    ImgJpegDecState *ds = dec->state;
    ImgJpegEncState *es = enc->state;
    es->width = rect[2] - rect[0];
    es->height = rect[3] - rect[1];
    if ((rc = ImgJpegEnc_WriteHeaders(enc)) != 0)
        return rc;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    int left = rect[0] / mw, top = rect[1] / mh, right = ceil_div(rect[2], mw), bottom = ceil_div(rect[3], mh);
    int16_t mcu[6 * 64];
    for (int i = top; i < bottom; ++i) {
        if ((rc = progress(es, i, bottom)) != 0)
            return rc;
        for (int j = left; j < right; ++j) {
            memset(mcu, 0, (size_t)ds->blocksPerMcu * 128);
            if (!ImgJpegDec_FetchMcu(ds, mcu, j, i) || !ImgJpegEnc_EncodeMcu(es, mcu))
                return IMG_JPEG_FAILED;
        }
    }
    return progress(es, 1, 1);
}

int ImgJpegXcode_GetTransformSize(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type, int32_t size[2])
{
    (void)enc;
    if (!dec || !size)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    return ImgJpegXform_GetSize(dec->state, size, type) ? IMG_JPEG_OK : IMG_JPEG_FAILED;
}

int ImgJpegXcode_Transform(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    if ((rc = ImgJpegEnc_CopyTables(enc, &dec->state->info)) != 0)
        return rc;
    if (!ImgJpegXform_Prepare(dec->state, enc->state, type))
        return IMG_JPEG_OK;
    if ((rc = ImgJpegEnc_WriteHeaders(enc)) != 0)
        return rc;
    return ImgJpegXform_Run(dec->state, enc->state, type);
}

int ImgJpegXcode_ContrastAll(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_ContrastAll(dec->state, enc->state, k, b);
}

int ImgJpegXcode_LumaLinear(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_LumaLinear(dec->state, enc->state, k, b);
}

int ImgJpegXcode_ChromaShift(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double u, double w)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_ChromaShift(dec->state, enc->state, u, w);
}

int ImgJpegXcode_RgbGainOffset(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const double gains[3],
                               const double offsets[3])
{
    int rc = check_open(dec, enc);
    if (rc || !gains || !offsets)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if (enc->state->colourType == 1)
        return IMG_JPEG_FAILED;
    if ((rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_RgbGainOffset(dec->state, enc->state, gains, offsets);
}

/* ---- replaced regions ---- */

typedef struct McuRect { int l, t, r, b; const ImgJpegReplacement *rec; } McuRect;

enum { LAYOUT_BLOCKS, LAYOUT_PIXELS };

/* Walks MCU rows [i0, i1): covered MCUs are rebuilt from the replacement data, the others are
 * carried over as they are. */
static int replace_walk(ImgJpegDecState *ds, ImgJpegEncState *es, const McuRect *rects, int count, int layout,
                        int i0, int i1, int withProgress)
{
    if (ImgJpegArena_Available(ds->arena) <= 1216)
        return IMG_JPEG_NO_MEMORY;
    const uint8_t **tab = (const uint8_t **)ImgJpegArena_Push(ds->arena, 16 * sizeof(uint8_t *));
    int16_t *coefs = (int16_t *)ImgJpegArena_Push(ds->arena, 768);
    uint8_t *samples = (uint8_t *)ImgJpegArena_Push(ds->arena, 384);
    int rc = IMG_JPEG_OK;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV, nc = ceil_div(ds->width, mw), nr = ceil_div(ds->height, mh);
    int B = ds->blocksPerMcu, N = ds->colourType == 1 ? 1 : 3;
    if (!tab || !coefs || !samples) {
        rc = IMG_JPEG_NO_MEMORY;
        goto out;
    }
    for (int i = i0; i < i1 && !rc; ++i) {
        if (withProgress && (rc = progress(es, i, nr)) != 0)
            break;
        for (int j = 0; j < nc; ++j) {
            const McuRect *hit = NULL;
            for (int k = 0; k < count && !hit; ++k)
                if (rects[k].l <= j && j < rects[k].r && rects[k].t <= i && i < rects[k].b)
                    hit = &rects[k];
            if (!hit) {
                memset(coefs, 0, (size_t)B * 128);
                if (!ImgJpegDec_FetchMcu(ds, coefs, j, i)) {
                    rc = IMG_JPEG_FAILED;
                    break;
                }
            } else {
                const ImgJpegReplacement *rec = hit->rec;
                int di = i - hit->t, dj = j - hit->l;
                if (layout == LAYOUT_BLOCKS) {
                    size_t off = ((size_t)di * rec->stride[0] + (size_t)dj * B * 128) & ~(size_t)1;
                    memcpy(coefs, rec->data[0] + off, (size_t)B * 128);
                } else {
                    int realRows = ds->height - mh * i < mh ? ds->height - mh * i : mh;
                    int realCols = ds->width - mw * j < mw ? ds->width - mw * j : mw;
                    for (int r = 0; r < mh; ++r)
                        tab[r] = rec->data[0] + (size_t)rec->stride[0] * (size_t)(mh * di + (r < realRows ? r : realRows - 1)) +
                                 (size_t)dj * mw * N;
                    int ok = es->componentCount == 1 ? ImgJpegEnc_FetchGreyBlock(es, tab, samples, realRows, realCols)
                                                     : ImgJpegEnc_FetchBgrMcu(es, tab, samples, realRows, realCols);
                    if (!ok || !(es->quantiserMode ? ImgJpegEnc_QuantiseMcuAlt(es, samples, coefs)
                                                   : ImgJpegEnc_QuantiseMcu(es, samples, coefs))) {
                        rc = IMG_JPEG_FAILED;
                        break;
                    }
                }
            }
            if (!ImgJpegEnc_EncodeMcu(es, coefs)) {
                rc = IMG_JPEG_FAILED;
                break;
            }
        }
    }
    if (!rc && withProgress)
        rc = progress(es, 1, 1);
out:
    ImgJpegArena_Pop(ds->arena, samples);
    ImgJpegArena_Pop(ds->arena, coefs);
    ImgJpegArena_Pop(ds->arena, tab);
    return rc;
}

static McuRect mcu_rect(const ImgJpegDecState *ds, const ImgJpegReplacement *r)
{
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    McuRect m = {r->left / mw, r->top / mh, ceil_div(r->right, mw), ceil_div(r->bottom, mh), r};
    return m;
}

static int paste_single(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *data, int width,
                        int height, int stride, int layout, int copyTables)
{
    int rc = check_open(dec, enc);
    if (rc || !rect || !data)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if ((rc = ImgJpegDec_SnapRegionFull(dec, rect)) != 0)
        return rc;
    if (width < rect[2] - rect[0] || height < rect[3] - rect[1])
        return IMG_JPEG_FAILED;
    if ((rc = prepare(dec, enc, copyTables, 0, layout == LAYOUT_PIXELS)) != 0)
        return rc;
    ImgJpegReplacement rec = {rect[0], rect[1], rect[2], rect[3], 1, width, height, {stride, 0, 0}, {data, NULL, NULL}};
    McuRect m = mcu_rect(dec->state, &rec);
    int nr = ceil_div(dec->state->height, 8 * dec->state->maxV);
    return replace_walk(dec->state, enc->state, &m, rect[2] > rect[0] && rect[3] > rect[1] ? 1 : 0, layout, 0, nr, 1);
}

int ImgJpegXcode_PasteBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const int16_t *blocks,
                             int width, int height, int stride, int blocksPerMcu)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    if (blocksPerMcu != dec->state->blocksPerMcu)
        return IMG_JPEG_FAILED;
    return paste_single(dec, enc, rect, (const uint8_t *)blocks, width, height, stride, LAYOUT_BLOCKS, 0);
}

int ImgJpegXcode_PasteForeignBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgJpegDecoder *other,
                                    int32_t rect[4], int16_t *blocks, int width, int height, int stride,
                                    int blocksPerMcu)
{
    int rc = check_open(dec, enc);
    if (rc || !other || !blocks || !rect)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if (!other->initialised || !other->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *os = other->state, *ds = dec->state;
    if (blocksPerMcu != ds->blocksPerMcu || os->blocksPerMcu != ds->blocksPerMcu)
        return IMG_JPEG_FAILED;
    int32_t snapped[4] = {rect[0], rect[1], rect[2], rect[3]};
    if ((rc = ImgJpegDec_SnapRegionFull(dec, snapped)) != 0)
        return rc;
    if (width < snapped[2] - snapped[0] || height < snapped[3] - snapped[1])
        return IMG_JPEG_FAILED;
    /* the blocks carry the other picture's quantisation: bring them to this picture's */
    int rows = ceil_div(snapped[3] - snapped[1], 8 * os->maxV), cols = ceil_div(snapped[2] - snapped[0], 8 * os->maxH);
    for (int i = 0; i < rows; ++i) {
        int16_t *row = (int16_t *)((uint8_t *)blocks + (size_t)stride * i);
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < blocksPerMcu; ++k) {
                int16_t *blk = row + ((size_t)j * blocksPerMcu + k) * 64;
                const uint16_t *s = os->components[os->mcuMembership[k]].quant->q;
                const uint16_t *t = ds->components[ds->mcuMembership[k]].quant->q;
                for (int c = 0; c < 64; ++c)
                    blk[c] = (int16_t)(((int32_t)(t[c] / 2) + (int32_t)s[c] * blk[c]) / (int32_t)t[c]);
            }
    }
    return paste_single(dec, enc, rect, (const uint8_t *)blocks, width, height, stride, LAYOUT_BLOCKS, 0);
}

int ImgJpegXcode_PastePixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *pixels,
                             int width, int height, int stride)
{
    return paste_single(dec, enc, rect, pixels, width, height, stride, LAYOUT_PIXELS, 1);
}

int ImgJpegXcode_BeginBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 1)) != 0)
        return rc;
    enc->state->rowsDone = 0;
    return IMG_JPEG_OK;
}

static int band(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                int bandHeight, int layout)
{
    int rc = check_open(dec, enc);
    if (rc || (count > 0 && !records) || count < 0)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    ImgJpegDecState *ds = dec->state;
    ImgJpegEncState *es = enc->state;
    int outW = ceil_div(ds->width, ds->reductionX), outH = ceil_div(ds->height, ds->reductionY);
    int d = es->rowsDone, e = d + bandHeight < outH ? d + bandHeight : outH;
    if (bandHeight <= 0)
        return IMG_JPEG_FAILED;
    for (int k = 0; k < count; ++k) {
        const ImgJpegReplacement *r = &records[k];
        if (r->left < 0 || r->top < d || r->right > outW || r->bottom > e || r->dataHeight > bandHeight || !r->data[0])
            return IMG_JPEG_FAILED;
    }
    int mh = 8 * ds->maxV;
    McuRect *rects = NULL;
    if (count) {
        rects = (McuRect *)calloc((size_t)count, sizeof(McuRect));
        if (!rects)
            return IMG_JPEG_FAILED;
        for (int k = 0; k < count; ++k)
            rects[k] = mcu_rect(ds, &records[k]);
    }
    rc = replace_walk(ds, es, rects, count, layout, d / mh, ceil_div(e, mh), 0);
    free(rects);
    if (!rc)
        es->rowsDone = e;
    return rc;
}

int ImgJpegXcode_BandPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_PIXELS);
}

int ImgJpegXcode_BandBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_BLOCKS);
}

int ImgJpegXcode_EndBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    enc->state->rowsDone = ceil_div(dec->state->height, dec->state->reductionY);
    return IMG_JPEG_OK;
}

int ImgJpegXcode_TransformBuffer(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const int16_t *src, int16_t *dst,
                                 int width, int height, int stride, int type)
{
    int rc = check_open(dec, enc);
    if (rc || !src || !dst)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    int32_t rect[4] = {0, 0, width, height};
    if ((rc = ImgJpegDec_SnapRegionFull(dec, rect)) != 0)
        return rc;
    return ImgJpegXform_BufferRun(dec->state, enc->state, src, dst, rect[2] - rect[0], rect[3] - rect[1], stride, type);
}
