/* The step-by-step JPEG transform job: one output MCU per step, its coefficients moved (lossless)
 * or its pixels decoded, handed to the caller, turned and encoded again. One decoder walks the
 * coded MCUs, a second one decodes pixels, both over one copy of the source bytes. */
#include <stdlib.h>
#include <string.h>

#include "imgjpegtransform.h"
#include "jpegcodec.h"
#include "jpegdec.h"
#include "jpegenc.h"
#include "jpegxcode.h"

struct ImgJpegTransformJob {
    ImgJpegDecoder copy;        /* the coded MCUs */
    ImgJpegDecoder pixels;      /* pixels of the picture path */
    ImgJpegEncoder enc;
    int32_t mode;               /* 0 coefficients, 1 count only, 2 pixels */
    int32_t bits;               /* 8 for one component, else 24 */
    int16_t *coefIn, *coefOut;  /* one MCU of coefficients each */
    uint8_t *pixIn, *pixOut;    /* one MCU of pixels each */
    int32_t stride;             /* of an MCU of pixels */
    int32_t blockMap[6];        /* the source block of each output block */
    int32_t mcuWidth, mcuHeight;
    int32_t steps, next;
    int32_t outWidth, outHeight;
    ImgRect rect;               /* source pixels, on the grid */
    int32_t code;
    uint8_t *bytes;
    ImgPool *pool;
};

namespace {

bool turns_quarter(int code)
{
    return code == 3 || code == 5 || code == 6 || code == 7;
}

ImgResult codec_result(int rc)
{
    return rc == IMG_JPEG_OK ? IMGE_OK : rc == IMG_JPEG_NO_MEMORY ? IMGE_NO_MEMORY : IMGE_CODEC;
}

void free_job(ImgJpegTransformJob *j)
{
    if (!j)
        return;
    if (j->enc.state)
        ImgJpegEnc_Finish(&j->enc);
    ImgJpegDec_Release(&j->copy);
    ImgJpegDec_Release(&j->pixels);
    free(j->coefIn);
    free(j->coefOut);
    free(j->pixIn);
    free(j->pixOut);
    free(j->bytes);
    ImgPool_Free(j->pool, j);
}

/* The whole stream read once, its position kept. */
uint8_t *read_all(ImgStream *s, int32_t *size)
{
    const int32_t at = ImgStream_Tell(s), n = ImgStream_GetSize(s);
    if (n <= 0 || n >= IMG_JPEG_IO_LIMIT)
        return NULL;
    uint8_t *b = (uint8_t *)malloc((size_t)n);
    ImgStream_Seek(s, 0, 0);
    if (b && ImgStream_Read(s, b, n) != n) {
        free(b);
        b = NULL;
    }
    ImgStream_Seek(s, at, 0);
    *size = n;
    return b;
}

} // namespace

ImgResult ImgJpegTransform_Begin(ImgStream *source, ImgStream *out, ImgPool *pool, ImgRect *rect, int mirrorKind,
                                 int angle, int mode, int snap, ImgJpegTransformJob **job, int *steps)
{
    if (!source || !out)
        return IMGE_NO_DOCUMENT;
    if (!job || !steps || mode < 0 || mode > 2)
        return IMGE_BAD_ARGUMENT;
    *job = NULL;
    *steps = 0;
    ImgJpegTransformJob *j = (ImgJpegTransformJob *)ImgPool_Calloc(pool, sizeof *j, 0);
    if (!j)
        return IMGE_NO_MEMORY;
    j->pool = pool;
    j->mode = mode;
    int32_t size = 0;
    j->bytes = read_all(source, &size);
    ImgJpegIoOptions opt = {0, 0, 0};
    if (!j->bytes || ImgJpegDec_InitMemory(&j->copy, j->bytes, size, &opt) != 0 ||
        (mode == 2 && ImgJpegDec_InitMemory(&j->pixels, j->bytes, size, &opt) != 0)) {
        free_job(j);
        return IMGE_OPEN_FILE;
    }
    int32_t pic[2] = {0, 0};
    ImgJpegDec_GetSize(&j->copy, pic);
    const ImgJpegDecState *ds = j->copy.state;
    j->mcuWidth = 8 * ds->maxH;
    j->mcuHeight = 8 * ds->maxV;
    if (ds->maxH <= 0 || ds->maxV <= 0 || pic[0] <= 0 || pic[1] <= 0) {
        free_job(j);
        return IMGE_FILE_TYPE;
    }
    ImgRect r = rect ? *rect : ImgRect{0, 0, pic[0], pic[1]};
    int code = 0;
    if (!ImgJpegTransform_AlignRect(pic[0], pic[1], j->mcuWidth, j->mcuHeight, &r, mirrorKind, angle, snap, &code,
                                    &j->outWidth, &j->outHeight) ||
        (turns_quarter(code) && j->mcuWidth != j->mcuHeight)) {
        free_job(j);
        return IMGE_BLOCK_GRID;
    }
    if (rect)
        *rect = r;
    j->rect = r;
    j->code = code;
    j->bits = ds->componentCount == 1 ? 8 : 24;
    /* the encoder takes the source's components, coding tables and markers; a turn that exchanges
       the axes exchanges the sampling and the quantisation tables with them */
    int rc = ImgJpegEnc_InitFromDecoder(&j->copy, &j->enc, out, &opt, 1000, 0);
    if (!rc)
        rc = ImgJpegEnc_CopyTables(&j->enc, &ds->info);
    if (!rc && turns_quarter(code) && !ImgJpegXform_TransposeHeader(j->copy.state, j->enc.state))
        rc = IMG_JPEG_FAILED;
    if (!rc) {
        j->enc.state->width = j->outWidth;
        j->enc.state->height = j->outHeight;
        rc = ImgJpegEnc_WriteHeaders(&j->enc);
    }
    if (!rc && mode == 2 && !ImgJpegEnc_SetQuantiserMode(j->enc.state, j->enc.state->quantiserMode))
        rc = IMG_JPEG_FAILED;
    if (rc) {
        free_job(j);
        return rc == IMG_JPEG_NO_MEMORY ? IMGE_NO_MEMORY : IMGE_CODEC;
    }
    for (int b = 0; b < 6; ++b)
        j->blockMap[b] = b;
    ImgJpegXform_BlockMap(j->enc.state, code, j->blockMap);
    j->steps = (j->outHeight / j->mcuHeight) * (j->outWidth / j->mcuWidth);
    j->stride = ((j->mcuWidth * 24 + 31) / 32) * 4;
    j->coefIn = (int16_t *)calloc(6 * 64, sizeof(int16_t));
    j->coefOut = (int16_t *)calloc(6 * 64, sizeof(int16_t));
    j->pixIn = (uint8_t *)calloc((size_t)j->stride * j->mcuHeight, 1);
    j->pixOut = (uint8_t *)calloc((size_t)j->stride * j->mcuHeight, 1);
    if (!j->coefIn || !j->coefOut || !j->pixIn || !j->pixOut) {
        free_job(j);
        return IMGE_NO_MEMORY;
    }
    *job = j;
    *steps = j->steps;
    return IMGE_OK;
}

ImgResult ImgJpegTransform_Step(ImgJpegTransformJob *j, ImgJpegRegionPixelFn fn, void *user)
{
    if (!j)
        return IMGE_NO_DOCUMENT;
    if (j->next >= j->steps)
        return IMGE_FAILED;
    const int32_t mw = j->mcuWidth, mh = j->mcuHeight, columns = j->outWidth / mw;
    const ImgRect outMcu = {(j->next % columns) * mw, (j->next / columns) * mh, (j->next % columns) * mw + mw,
                            (j->next / columns) * mh + mh};
    ImgRect src;
    ImgJpegTransform_MapRect(j->code, &j->rect, &outMcu, &src);
    ImgJpegDecState *ds = j->copy.state;
    ImgJpegEncState *es = j->enc.state;
    if (j->mode == 0) {
        memset(j->coefIn, 0, 6 * 64 * sizeof(int16_t));
        if (!ImgJpegDec_FetchMcu(ds, j->coefIn, src.left / mw, src.top / mh))
            return IMGE_CODEC;
        for (int b = 0; b < es->blocksPerMcu && b < 6; ++b)
            ImgJpegXform_TurnBlock(j->coefOut + 64 * b, j->coefIn + 64 * j->blockMap[b], j->code);
        if (!ImgJpegEnc_EncodeMcu(es, j->coefOut))
            return IMGE_CODEC;
    } else if (j->mode == 2) {
        int32_t r4[4] = {src.left, src.top, src.right, src.bottom};
        /* a grey picture decodes to one byte a pixel */
        const int32_t stride = j->bits == 8 ? ((mw * 8 + 31) / 32) * 4 : j->stride;
        if (ImgJpegDec_DecodeRegion(&j->pixels, r4, j->pixIn, mw, mh, stride) != 0)
            return IMGE_CODEC;
        if (fn) {
            ImgResult rc = fn(j->pixIn, &src, j->bits, j->mode, stride, user);
            if (rc)
                return rc;
        }
        if (ImgJpegTransform_Pixels(j->pixIn, j->pixOut, mw, mh, stride, j->code, j->bits) != 0)
            return IMGE_CODEC;
        /* square MCUs when the axes are exchanged: the block keeps its stride */
        const uint8_t *rows[16];
        for (int32_t y = 0; y < mh && y < 16; ++y)
            rows[y] = j->pixOut + (size_t)y * stride;
        uint8_t samples[6 * 64];
        const int ok = j->bits == 8 ? ImgJpegEnc_FetchGreyBlock(es, rows, samples, mh, mw)
                                    : ImgJpegEnc_FetchBgrMcu(es, rows, samples, mh, mw);
        const int quantised = ok && (es->quantiserMode ? ImgJpegEnc_QuantiseMcuAlt(es, samples, j->coefOut)
                                                       : ImgJpegEnc_QuantiseMcu(es, samples, j->coefOut));
        if (!quantised || !ImgJpegEnc_EncodeMcu(es, j->coefOut))
            return IMGE_CODEC;
    }
    ++j->next;
    return IMGE_OK;
}

ImgResult ImgJpegTransform_End(ImgJpegTransformJob *j)
{
    if (!j)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = IMGE_OK;
    if (j->mode == 1) {
        /* counting writes no picture */
    } else if (j->next == j->steps) {
        rc = codec_result(ImgJpegEnc_Finish(&j->enc));
    } else {
        rc = IMGE_FAILED;       /* the file would be cut short */
    }
    free_job(j);
    return rc;
}
