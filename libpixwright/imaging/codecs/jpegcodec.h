/* The own JPEG codec's plug-in table, type 64: probing, picture information, scaled region
 * decoding, encoding and lossless re-encoding for the image library. */
#ifndef PIXWRIGHT_JPEGCODEC_H
#define PIXWRIGHT_JPEGCODEC_H

#include <stdint.h>

#include "imgstream.h"
#include "jpegdec.h"
#include "jpegenc.h"

enum {
    IMG_JPEG_CODEC_TYPE = 64,
    IMG_CODEC_OK = 0,
    IMG_CODEC_ENCODER_FAILED = 995,
    IMG_CODEC_STOPPED = 996,
    IMG_CODEC_FAILED = 997,
    IMG_CODEC_NO_MEMORY = 998,
    IMG_CODEC_BAD_ARGUMENT = 999,
};

/* (percent, data) -> 0 to stop */
typedef int (*ImgCodecProgress)(int percent, void *data);

typedef struct ImgJpegRegionBuffer {
    uint8_t *pixels;
    int32_t width, height;
    int32_t bitsPerPixel;
    int32_t stride;
    int32_t qx0, qy0, qx1, qy1;     /* the request inside the region, 17.15 */
    double residualScale;
} ImgJpegRegionBuffer;

typedef struct ImgJpegTargetBlock {
    int32_t rowOrder;               /* 1 top-down, else bottom-up */
    uint8_t *pixels;
    int32_t unused;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t stride;
    int32_t tx0, ty0, tx1, ty1;
} ImgJpegTargetBlock;

typedef struct ImgJpegCodec {
    intptr_t type;
    int (*probe)(ImgStream *);
    int (*getStreamInfo)(ImgStream *, int32_t *, int32_t *, int32_t *);
    int (*openDecoder)(ImgStream *, ImgJpegDecoder **);
    int (*getInfo)(ImgJpegDecoder *, int32_t *, int32_t *, int32_t *);
    int (*decodeRegion)(ImgJpegDecoder *, const int32_t *, double, ImgJpegRegionBuffer *, ImgCodecProgress, void *);
    int (*allocRegion)(ImgJpegRegionBuffer *);
    int (*freeRegion)(ImgJpegRegionBuffer *);
    void (*closeDecoder)(ImgJpegDecoder *);
    int (*openEncoder)(ImgStream *, int, int, int, int, ImgJpegPicInfo *, ImgJpegEncoder **, int32_t *);
    int (*encode)(ImgJpegEncoder *, const uint8_t *, int, int, int);
    int (*closeEncoder)(ImgJpegEncoder *);
    int (*reencode)(ImgJpegDecoder *, ImgStream *, int, int, ImgCodecProgress, void *);
    int (*rotateStream)(ImgStream *, ImgStream *, int, ImgCodecProgress, void *);
    int (*cropStream)(ImgStream *, ImgStream *, const int32_t *, ImgCodecProgress, void *);
    int (*decodeIntoBlock)(ImgStream *, const int32_t *, ImgJpegTargetBlock *, ImgCodecProgress, void *);
    int (*unsupported)(void);
    ImgJpegPicInfo *(*getImageInfo)(ImgJpegDecoder *);
    void (*free)(struct ImgJpegCodec *);
} ImgJpegCodec;

int ImgJpegCodec_Create(ImgJpegCodec **out);
void ImgJpegCodec_Free(ImgJpegCodec *codec);
int ImgJpegCodec_Probe(ImgStream *stream);
int ImgJpegCodec_GetStreamInfo(ImgStream *stream, int32_t *width, int32_t *height, int32_t *bpp);
int ImgJpegCodec_OpenDecoder(ImgStream *stream, ImgJpegDecoder **out);
int ImgJpegCodec_GetInfo(ImgJpegDecoder *dec, int32_t *width, int32_t *height, int32_t *bpp);
int ImgJpegCodec_DecodeRegion(ImgJpegDecoder *dec, const int32_t rect[4], double scale, ImgJpegRegionBuffer *out,
                              ImgCodecProgress cb, void *data);
int ImgJpegCodec_AllocRegion(ImgJpegRegionBuffer *region);
int ImgJpegCodec_FreeRegion(ImgJpegRegionBuffer *region);
void ImgJpegCodec_CloseDecoder(ImgJpegDecoder *dec);
int ImgJpegCodec_OpenEncoder(ImgStream *stream, int width, int height, int bpp, int quality, ImgJpegPicInfo *info,
                             ImgJpegEncoder **out, int32_t *granularity);
int ImgJpegCodec_Encode(ImgJpegEncoder *enc, const uint8_t *pixels, int width, int rows, int stride);
int ImgJpegCodec_CloseEncoder(ImgJpegEncoder *enc);
int ImgJpegCodec_Reencode(ImgJpegDecoder *dec, ImgStream *out, int orientation, int exact, ImgCodecProgress cb,
                          void *data);
int ImgJpegCodec_RotateStream(ImgStream *in, ImgStream *out, int orientation, ImgCodecProgress cb, void *data);
int ImgJpegCodec_CropStream(ImgStream *in, ImgStream *out, const int32_t rect[4], ImgCodecProgress cb, void *data);
int ImgJpegCodec_DecodeIntoBlock(ImgStream *stream, const int32_t rect[4], ImgJpegTargetBlock *target,
                                 ImgCodecProgress cb, void *data);
int ImgJpegCodec_Unsupported(void);
ImgJpegPicInfo *ImgJpegCodec_GetImageInfo(ImgJpegDecoder *dec);
int ImgJpegCodec_ProgressAdapter(int done, int total, void *record);

#endif
