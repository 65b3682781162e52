#include "jpegcodec.h"

#include <string.h>

#include "jpegxcode.h"

typedef struct ProgressRecord {
    ImgCodecProgress callback;
    void *data;
} ProgressRecord;

int ImgJpegCodec_ProgressAdapter(int done, int total, void *record)
{
    ProgressRecord *p = (ProgressRecord *)record;
    if (!p || !p->callback || total <= 0)
        return 0;
    return p->callback(done * 100 / total, p->data) == 0 ? IMG_JPEG_STOPPED : 0;
}

static void codec_free(ImgJpegCodec *c)
{
    ImgJpegCodec_Free(c);
}

int ImgJpegCodec_Create(ImgJpegCodec **out)
{
    if (!out)
        return IMG_CODEC_BAD_ARGUMENT;
    *out = NULL;
    ImgJpegCodec *c = (ImgJpegCodec *)ImgMem_Alloc(NULL, sizeof(ImgJpegCodec));
    if (!c)
        return IMG_CODEC_NO_MEMORY;
    memset(c, 0, sizeof *c);
    c->type = IMG_JPEG_CODEC_TYPE;
    c->probe = ImgJpegCodec_Probe;
    c->getStreamInfo = ImgJpegCodec_GetStreamInfo;
    c->openDecoder = ImgJpegCodec_OpenDecoder;
    c->getInfo = ImgJpegCodec_GetInfo;
    c->decodeRegion = ImgJpegCodec_DecodeRegion;
    c->allocRegion = ImgJpegCodec_AllocRegion;
    c->freeRegion = ImgJpegCodec_FreeRegion;
    c->closeDecoder = ImgJpegCodec_CloseDecoder;
    c->openEncoder = ImgJpegCodec_OpenEncoder;
    c->encode = ImgJpegCodec_Encode;
    c->closeEncoder = ImgJpegCodec_CloseEncoder;
    c->reencode = ImgJpegCodec_Reencode;
    c->rotateStream = ImgJpegCodec_RotateStream;
    c->cropStream = ImgJpegCodec_CropStream;
    c->decodeIntoBlock = ImgJpegCodec_DecodeIntoBlock;
    c->unsupported = ImgJpegCodec_Unsupported;
    c->getImageInfo = ImgJpegCodec_GetImageInfo;
    c->free = codec_free;
    *out = c;
    return IMG_CODEC_OK;
}

void ImgJpegCodec_Free(ImgJpegCodec *codec)
{
    ImgMem_Free(NULL, codec);
}

int ImgJpegCodec_OpenDecoder(ImgStream *stream, ImgJpegDecoder **out)
{
    if (!stream || !out)
        return IMG_CODEC_BAD_ARGUMENT;
    *out = NULL;
    ImgJpegDecoder *dec = (ImgJpegDecoder *)ImgMem_Alloc(NULL, sizeof(ImgJpegDecoder));
    if (!dec)
        return IMG_CODEC_NO_MEMORY;
    memset(dec, 0, sizeof *dec);
    ImgJpegIoOptions opt = {};
    if (ImgJpegDec_InitIndexed(dec, stream, &opt, 10240) != 0) {
        ImgMem_Free(NULL, dec);
        return IMG_CODEC_FAILED;
    }
    ImgJpegDec_SetOptions(dec, 1, 0);
    int bpp = ImgJpegDec_GetBitsPerPixel(dec);
    if (bpp != 8 && bpp != 24) {
        ImgJpegCodec_CloseDecoder(dec);
        return IMG_CODEC_FAILED;
    }
    *out = dec;
    return IMG_CODEC_OK;
}

void ImgJpegCodec_CloseDecoder(ImgJpegDecoder *dec)
{
    if (!dec)
        return;
    ImgJpegDec_Release(dec);
    ImgMem_Free(NULL, dec);
}

int ImgJpegCodec_Probe(ImgStream *stream)
{
    ImgJpegDecoder *dec = NULL;
    int ok = ImgJpegCodec_OpenDecoder(stream, &dec) == IMG_CODEC_OK;
    ImgJpegCodec_CloseDecoder(dec);
    if (stream)
        ImgStream_Seek(stream, 0, 0);
    return ok ? 1 : 0;
}

int ImgJpegCodec_GetInfo(ImgJpegDecoder *dec, int32_t *width, int32_t *height, int32_t *bpp)
{
    if (!dec || !dec->initialised)
        return IMG_CODEC_BAD_ARGUMENT;
    int32_t size[2];
    if (ImgJpegDec_GetSize(dec, size) != 0)
        return IMG_CODEC_FAILED;
    if (width) *width = size[0];
    if (height) *height = size[1];
    if (bpp) *bpp = ImgJpegDec_GetBitsPerPixel(dec);
    return IMG_CODEC_OK;
}

int ImgJpegCodec_GetStreamInfo(ImgStream *stream, int32_t *width, int32_t *height, int32_t *bpp)
{
    ImgJpegDecoder *dec = NULL;
    int rc = ImgJpegCodec_OpenDecoder(stream, &dec);
    if (!rc)
        rc = ImgJpegCodec_GetInfo(dec, width, height, bpp);
    ImgJpegCodec_CloseDecoder(dec);
    if (stream)
        ImgStream_Seek(stream, 0, 0);
    return rc;
}

int ImgJpegCodec_AllocRegion(ImgJpegRegionBuffer *region)
{
    if (!region)
        return IMG_CODEC_BAD_ARGUMENT;
    size_t n = (size_t)region->stride * (size_t)region->height;
    region->pixels = (uint8_t *)ImgMem_Alloc(NULL, n ? n : 1);
    return region->pixels ? IMG_CODEC_OK : IMG_CODEC_NO_MEMORY;
}

int ImgJpegCodec_FreeRegion(ImgJpegRegionBuffer *region)
{
    if (!region)
        return IMG_CODEC_BAD_ARGUMENT;
    ImgMem_Free(NULL, region->pixels);
    region->pixels = NULL;
    return IMG_CODEC_OK;
}

namespace {

enum { REDUCED_PICTURE_LIMIT = 1 << 20 };   /* bytes kept for a whole reduced picture */

/* A display draws the whole picture, band by band, at every redraw and after every change of
 * view; at a reduction each band costs the entropy decoding of all the rows it covers, so a
 * fitted 12-megapixel picture was decoded in full a dozen times in one edit. Where the picture
 * at the reduction is small, it is decoded once, whole, and the bands are copied from it: the
 * same pixels, since every MCU is decoded on its own. 1 when the decoder holds it. */
int keep_reduced(ImgJpegDecoder *dec, int red, int32_t bpp)
{
    if (red < 2)
        return 0;
    if (dec->reduced && dec->reducedBy == red)
        return 1;
    int32_t size[2], all[4] = {0, 0, 0, 0};
    if (ImgJpegDec_GetSize(dec, size) != 0)
        return 0;
    all[2] = size[0];
    all[3] = size[1];
    int32_t r[4];
    if (!ImgJpegDec_ExpandToMcus(dec, all, r))
        return 0;
    ImgJpegRect_Reduce(r, red);
    int32_t pair[2] = {red, red};
    ImgJpegPlaneLayout lay = {};
    if (ImgJpegDec_SetScale(dec, pair) || ImgJpegDec_SnapRegion(dec, r) || ImgJpegDec_GetPlaneLayout(dec, r, 0, 0, &lay))
        return 0;
    const int64_t bytes = (int64_t)lay.stride[0] * lay.height;
    if (r[0] != 0 || r[1] != 0 || bytes <= 0 || bytes > REDUCED_PICTURE_LIMIT || lay.stride[0] < (r[2] - r[0]) * (bpp / 8))
        return 0;
    uint8_t *px = (uint8_t *)ImgMem_Alloc(NULL, (size_t)bytes);
    if (!px)
        return 0;
    if (ImgJpegDec_DecodeRegion(dec, r, px, lay.width, lay.height, lay.stride[0]) != 0) {
        ImgMem_Free(NULL, px);
        return 0;
    }
    ImgMem_Free(NULL, dec->reduced);
    dec->reduced = px;
    dec->reducedBy = red;
    dec->reducedStride = lay.stride[0];
    dec->reducedRows = lay.height;
    return 1;
}

} // namespace

int ImgJpegCodec_DecodeRegion(ImgJpegDecoder *dec, const int32_t rect[4], double scale, ImgJpegRegionBuffer *out,
                              ImgCodecProgress cb, void *data)
{
    if (!dec || !dec->initialised || !rect || !out || !(scale > 0.0))
        return IMG_CODEC_BAD_ARGUMENT;
    int32_t w, h, bpp;
    if (ImgJpegCodec_GetInfo(dec, &w, &h, &bpp) != 0 || (bpp != 8 && bpp != 24))
        return IMG_CODEC_FAILED;
    if (rect[0] < 0 || rect[1] < 0 || rect[2] > w || rect[3] > h)
        return IMG_CODEC_BAD_ARGUMENT;
    int32_t r[4];
    if (!ImgJpegDec_ExpandToMcus(dec, rect, r))
        return IMG_CODEC_FAILED;
    int red = scale <= 0.125 ? 8 : scale <= 0.25 ? 4 : scale <= 0.5 ? 2 : 1;
    ImgJpegRect_Reduce(r, red);
    int32_t q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = (int32_t)((int64_t)rect[i] * 32768 / red);
    int32_t pair[2] = {red, red};
    ImgJpegPlaneLayout lay = {};
    if (ImgJpegDec_SetScale(dec, pair) || ImgJpegDec_SnapRegion(dec, r) || ImgJpegDec_GetPlaneLayout(dec, r, 0, 0, &lay))
        return IMG_CODEC_FAILED;
    out->width = r[2] - r[0];
    out->height = r[3] - r[1];
    out->bitsPerPixel = bpp;
    out->stride = lay.stride[0];
    out->qx0 = q[0] - 32768 * r[0];
    out->qy0 = q[1] - 32768 * r[1];
    out->qx1 = q[2] - 32768 * r[0];
    out->qy1 = q[3] - 32768 * r[1];
    out->residualScale = scale * red;
    int rc = ImgJpegCodec_AllocRegion(out);
    if (rc)
        return rc;
    ProgressRecord rec = {cb, data};
    if (ImgJpegDec_SetProgress(dec, ImgJpegCodec_ProgressAdapter, &rec) != 0) {
        ImgJpegCodec_FreeRegion(out);
        return IMG_CODEC_FAILED;
    }
    if (keep_reduced(dec, red, bpp) && r[3] <= dec->reducedRows) {
        const size_t row = (size_t)(r[2] - r[0]) * (size_t)(bpp / 8);
        for (int32_t y = r[1]; y < r[3]; ++y)
            memcpy(out->pixels + (size_t)(y - r[1]) * out->stride,
                   dec->reduced + (size_t)y * dec->reducedStride + (size_t)r[0] * (bpp / 8), row);
        rc = ImgJpegCodec_ProgressAdapter(1, 1, &rec);
    } else {
        rc = ImgJpegDec_DecodeRegion(dec, r, out->pixels, lay.width, lay.height, lay.stride[0]);
    }
    /* the record lives only for this call */
    dec->state->progress = NULL;
    dec->state->progressData = NULL;
    if (rc) {
        ImgJpegCodec_FreeRegion(out);
        return rc == IMG_JPEG_STOPPED ? IMG_CODEC_STOPPED : IMG_CODEC_FAILED;
    }
    return IMG_CODEC_OK;
}

int ImgJpegCodec_OpenEncoder(ImgStream *stream, int width, int height, int bpp, int quality, ImgJpegPicInfo *info,
                             ImgJpegEncoder **out, int32_t *granularity)
{
    if (!stream || !out || !granularity || width <= 0 || height <= 0 || (bpp != 8 && bpp != 24))
        return IMG_CODEC_BAD_ARGUMENT;
    ImgStream_Seek(stream, 0, 0);
    ImgJpegEncoder *enc = (ImgJpegEncoder *)ImgMem_Alloc(NULL, sizeof(ImgJpegEncoder));
    *granularity = 16;
    if (!enc) {
        *out = NULL;
        return IMG_CODEC_NO_MEMORY;
    }
    memset(enc, 0, sizeof *enc);
    ImgJpegIoOptions mode = {};
    int rc = ImgJpegEnc_OpenStream(enc, stream, &mode, 100, width, height, bpp == 8 ? 1 : 4, 1, quality, 0);
    if (!rc && info && ImgJpegEnc_CopyTables(enc, info) != 0)
        rc = -1;
    if (!rc && ImgJpegEnc_WriteHeaders(enc) != 0)
        rc = -1;
    if (rc) {
        ImgJpegEnc_Finish(enc);
        ImgMem_Free(NULL, enc);
        *out = NULL;
        return IMG_CODEC_FAILED;
    }
    *out = enc;
    return IMG_CODEC_OK;
}

int ImgJpegCodec_Encode(ImgJpegEncoder *enc, const uint8_t *pixels, int width, int rows, int stride)
{
    if (!enc || !enc->open || !pixels || width <= 0 || rows <= 0 || stride <= 0)
        return IMG_CODEC_BAD_ARGUMENT;
    int rc = ImgJpegEnc_WritePixels(enc, pixels, width, rows, stride);
    return rc == 0 ? IMG_CODEC_OK : rc == IMG_JPEG_NO_MEMORY ? IMG_CODEC_NO_MEMORY : IMG_CODEC_ENCODER_FAILED;
}

/* Finishing writes the file's last bytes: its failure is the caller's failure too. */
int ImgJpegCodec_CloseEncoder(ImgJpegEncoder *enc)
{
    if (!enc)
        return IMG_CODEC_OK;
    int rc = ImgJpegEnc_Finish(enc);
    ImgMem_Free(NULL, enc);
    return rc ? IMG_CODEC_ENCODER_FAILED : IMG_CODEC_OK;
}

static int codec_result(int rc)
{
    return rc == 0 ? IMG_CODEC_OK : rc == IMG_JPEG_STOPPED ? IMG_CODEC_STOPPED : IMG_CODEC_FAILED;
}

int ImgJpegCodec_Reencode(ImgJpegDecoder *dec, ImgStream *out, int orientation, int exact, ImgCodecProgress cb,
                          void *data)
{
    if (!dec || !out)
        return IMG_CODEC_BAD_ARGUMENT;
    ImgStream_Seek(out, 0, 0);
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions mode = {};
    int32_t size[2];
    if (ImgJpegEnc_InitFromDecoder(dec, &enc, out, &mode, dec->inputLength > 0 ? dec->inputLength : 1, 0) != 0 ||
        ImgJpegDec_GetSize(dec, size) != 0) {
        ImgJpegEnc_Finish(&enc);
        return IMG_CODEC_FAILED;
    }
    if (orientation < 1 || orientation > 7)
        orientation = 0;
    if (exact) {
        int32_t t[2];
        if (ImgJpegXcode_GetTransformSize(dec, &enc, orientation, t) != 0 ||
            !((t[0] == size[0] && t[1] == size[1]) || (t[0] == size[1] && t[1] == size[0]))) {
            ImgJpegEnc_Finish(&enc);
            return IMG_CODEC_FAILED;
        }
    }
    ProgressRecord rec = {cb, data};
    ImgJpegEnc_SetTranscodeProgress(dec, &enc, ImgJpegCodec_ProgressAdapter, &rec);
    int rc = ImgJpegXcode_Transform(dec, &enc, orientation);
    int fin = ImgJpegEnc_Finish(&enc);
    if (!rc && fin)
        rc = fin;
    return codec_result(rc);
}

int ImgJpegCodec_RotateStream(ImgStream *in, ImgStream *out, int orientation, ImgCodecProgress cb, void *data)
{
    if (orientation < 3 || orientation > 5)
        return IMG_CODEC_FAILED;
    if (!in || !out)
        return IMG_CODEC_BAD_ARGUMENT;
    ImgJpegDecoder dec = {};
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions opt = {};
    ImgJpegDec_InitBuffered(&dec, in, &opt, 1024000, 1048576);
    if (ImgJpegEnc_InitFromDecoder(&dec, &enc, out, &opt, dec.inputLength > 0 ? dec.inputLength : 1, 0) != 0) {
        ImgJpegDec_Release(&dec);
        return IMG_CODEC_FAILED;
    }
    ProgressRecord rec = {cb, data};
    ImgJpegEnc_SetTranscodeProgress(&dec, &enc, ImgJpegCodec_ProgressAdapter, &rec);
    int rc = ImgJpegXcode_Transform(&dec, &enc, orientation);
    ImgJpegDec_Release(&dec);
    int fin = ImgJpegEnc_Finish(&enc);
    if (!rc && fin)
        rc = fin;
    return codec_result(rc);
}

int ImgJpegCodec_CropStream(ImgStream *in, ImgStream *out, const int32_t rect[4], ImgCodecProgress cb, void *data)
{
    if (!in || !out || !rect)
        return IMG_CODEC_BAD_ARGUMENT;
    ImgJpegDecoder dec = {};
    ImgJpegEncoder enc = {};
    ImgJpegIoOptions opt = {};
    if (ImgJpegDec_InitIndexed(&dec, in, &opt, 10240) != 0)
        return IMG_CODEC_FAILED;
    if (ImgJpegEnc_InitFromDecoder(&dec, &enc, out, &opt, dec.inputLength > 0 ? dec.inputLength : 1, 0) != 0) {
        ImgJpegDec_Release(&dec);
        return IMG_CODEC_FAILED;
    }
    ProgressRecord rec = {cb, data};
    ImgJpegEnc_SetTranscodeProgress(&dec, &enc, ImgJpegCodec_ProgressAdapter, &rec);
    int32_t r[4] = {rect[0], rect[1], rect[2], rect[3]};
    int rc = ImgJpegXcode_Crop(&dec, &enc, r);
    ImgJpegDec_Release(&dec);
    int fin = ImgJpegEnc_Finish(&enc);
    if (!rc && fin)
        rc = fin;
    return codec_result(rc);
}

int ImgJpegCodec_DecodeIntoBlock(ImgStream *stream, const int32_t rect[4], ImgJpegTargetBlock *target,
                                 ImgCodecProgress cb, void *data)
{
    if (!rect || !stream || !target || !target->pixels)
        return IMG_CODEC_BAD_ARGUMENT;
    ImgJpegDecoder *dec = NULL;
    int rc = ImgJpegCodec_OpenDecoder(stream, &dec);
    if (rc)
        return rc;
    int32_t w, h, bpp;
    ImgJpegRegionBuffer region = {};
    rc = ImgJpegCodec_GetInfo(dec, &w, &h, &bpp);
    if (!rc && (rect[0] < 0 || rect[1] < 0 || rect[2] > w || rect[3] > h || rect[2] - rect[0] < 1 ||
                rect[3] - rect[1] < 1 || target->bitsPerPixel != bpp))
        rc = IMG_CODEC_BAD_ARGUMENT;
    if (!rc)
        rc = ImgJpegCodec_DecodeRegion(dec, rect, 1.0, &region, cb, data);
    if (!rc) {
        int bytes = bpp / 8;
        int sx = region.qx0 / 32768, sy = region.qy0 / 32768;
        int cols = (region.qx1 - region.qx0) / 32768, rows = (region.qy1 - region.qy0) / 32768;
        if (cols > target->tx1 - target->tx0) cols = target->tx1 - target->tx0;
        if (rows > target->ty1 - target->ty0) rows = target->ty1 - target->ty0;
        for (int y = 0; y < rows; ++y) {
            int ty = target->rowOrder == 1 ? target->ty0 + y : target->height - 1 - (target->ty0 + y);
            if (ty < 0 || ty >= target->height || cols <= 0)
                continue;
            memcpy(target->pixels + (size_t)target->stride * ty + (size_t)target->tx0 * bytes,
                   region.pixels + (size_t)region.stride * (sy + y) + (size_t)sx * bytes, (size_t)cols * bytes);
        }
    }
    ImgJpegCodec_FreeRegion(&region);
    ImgJpegCodec_CloseDecoder(dec);
    ImgStream_Seek(stream, 0, 0);
    return rc;
}

int ImgJpegCodec_Unsupported(void)
{
    return IMG_CODEC_FAILED;
}

ImgJpegPicInfo *ImgJpegCodec_GetImageInfo(ImgJpegDecoder *dec)
{
    return ImgJpegDec_GetPicInfo(dec);
}
