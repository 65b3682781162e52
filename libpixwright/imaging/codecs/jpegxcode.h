/* Lossless transcoding: orientation transforms on coefficients, crop by whole MCUs, region
 * replacement, and colour re-encodes, each reading a decoder and writing an encoder. */
#ifndef PIXWRIGHT_JPEGXCODE_H
#define PIXWRIGHT_JPEGXCODE_H

#include <stdint.h>

#include "jpegdec.h"
#include "jpegenc.h"

/* orientation types */
enum {
    /* The values are used as plain numbers by the switches that pick source MCUs, blocks and
       signs, so renumbering them breaks those tables. */
    IMG_JPEG_XFORM_NONE = 0,
    /* Trims the width to whole MCUs, because a partial right-hand MCU would land on the left edge,
       where JPEG has no place for one. */
    IMG_JPEG_XFORM_MIRROR = 1,      /* left-right */
    IMG_JPEG_XFORM_FLIP = 2,        /* top-bottom */
    IMG_JPEG_XFORM_ROT90 = 3,       /* a quarter turn clockwise */
    /* Trims both dimensions, since both far edges become near ones. */
    IMG_JPEG_XFORM_ROT180 = 4,
    /* Three quarters clockwise: the source's last whole MCU column becomes the top row, so the
       source width is the one trimmed. */
    IMG_JPEG_XFORM_ROT270 = 5,
    /* Swaps rows and columns about the main diagonal. Partial MCUs stay on the right and bottom
       edges, so nothing is trimmed. */
    IMG_JPEG_XFORM_TRANSPOSE = 6,
    /* Swaps about the other diagonal, which moves both far edges and so trims both dimensions. */
    IMG_JPEG_XFORM_TRANSVERSE = 7,
};

/* One rectangle of new content for the list and band functions. The pixel pointers are const, and
   the record carries no ownership information, so the caller keeps the buffers alive during the
   call. */
typedef struct ImgJpegReplacement {
    int32_t left, top, right, bottom;
    int32_t planes;
    int32_t dataWidth, dataHeight;
    int32_t stride[3];
    const uint8_t *data[3];
} ImgJpegReplacement;

/* coefficient turns and orientation transforms */
int ImgJpegXform_GetSize(ImgJpegDecState *ds, int32_t size[2], int type);
/* Must come before ImgJpegXform_Run, which takes its MCU counts and block layout from the encoder
   state set here. For types that do not turn the picture, es must already hold the source size,
   because it is trimmed in place. */
int ImgJpegXform_Prepare(ImgJpegDecState *ds, ImgJpegEncState *es, int type);
/* Call once per header: sampling modes 2 and 3 are exchanged in place, so a second call would
   exchange them back. */
int ImgJpegXform_TransposeHeader(ImgJpegDecState *ds, ImgJpegEncState *es);
/* A type outside 0 to 7 returns IMG_JPEG_OK with nothing encoded, whereas ImgJpegXform_BufferRun
   returns IMG_JPEG_FAILED for it. */
int ImgJpegXform_Run(ImgJpegDecState *ds, ImgJpegEncState *es, int type);
/* Sizes and stride are those of the source, in samples, and are rounded up to MCUs. The same
   stride serves src and dst, so for a turning type it must also cover the output's MCU columns.
   The two buffers must not overlap. */
int ImgJpegXform_BufferRun(ImgJpegDecState *ds, ImgJpegEncState *es, const int16_t *src, int16_t *dst, int width,
                           int height, int stride, int type);
/* Needs a header prepared for type 5, like any other run of that type. */
int ImgJpegXform_TurnThreeQuarters(ImgJpegDecState *ds, ImgJpegEncState *es);
/* Acts on types 3 to 5 and leaves out untouched for others. The map comes from
   ImgJpegXform_BlockMap. */
void ImgJpegXform_RotateBlocks(int16_t *out, ImgJpegEncState *es, const int16_t *in, const int *map, int type);
/* The two blocks must not overlap: a transposing type still reads entries that an in-place write
   would have replaced. */
void ImgJpegXform_TurnBlock(int16_t *out, const int16_t *in, int type);
/* Fill map with 0 to 5 first, so that entries no component reaches still name a valid block. */
void ImgJpegXform_BlockMap(const ImgJpegEncState *es, int type, int map[6]);

/* colour re-encodes */
int ImgJpegXform_ContrastAll(ImgJpegDecState *ds, ImgJpegEncState *es, double k, double b);
/* Luma becomes k * Y + b, clamped to 0..255; chroma gets no table but is still requantised. */
int ImgJpegXform_LumaLinear(ImgJpegDecState *ds, ImgJpegEncState *es, double k, double b);
/* u is added to Cb and w to Cr, in sample units; luma values are not mapped. */
int ImgJpegXform_ChromaShift(ImgJpegDecState *ds, ImgJpegEncState *es, double u, double w);
/* Gains and offsets are in R, G, B order, with offsets in sample units. Fails when the encoder's
   colourType is 1. */
int ImgJpegXform_RgbGainOffset(ImgJpegDecState *ds, ImgJpegEncState *es, const double gains[3],
                               const double offsets[3]);

/* entry points */
int ImgJpegXcode_SnapRect(ImgJpegDecoder *dec, int32_t rect[4]);
int ImgJpegXcode_Crop(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4]);
int ImgJpegXcode_GetTransformSize(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type, int32_t size[2]);
int ImgJpegXcode_Transform(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type);
int ImgJpegXcode_ContrastAll(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b);
int ImgJpegXcode_LumaLinear(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b);
int ImgJpegXcode_ChromaShift(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double u, double w);
int ImgJpegXcode_RgbGainOffset(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const double gains[3],
                               const double offsets[3]);
int ImgJpegXcode_PasteBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const int16_t *blocks,
                             int width, int height, int stride, int blocksPerMcu);
int ImgJpegXcode_PasteForeignBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgJpegDecoder *other,
                                    int32_t rect[4], int16_t *blocks, int width, int height, int stride,
                                    int blocksPerMcu);
int ImgJpegXcode_PastePixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *pixels,
                             int width, int height, int stride);
int ImgJpegXcode_PastePlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], uint8_t *const planes[3],
                             int width, int height, const int strides[3]);
int ImgJpegXcode_PasteComponentPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4],
                                      uint8_t *const planes[3], int width, int height, const int strides[3]);
int ImgJpegXcode_PasteYccPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *data,
                                int width, int height, int stride);
/* list forms: at least one record; a record covers the MCUs wholly inside it (right and bottom
 * round down) and the first record in the list wins where two overlap */
int ImgJpegXcode_PasteBlocksList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count);
int ImgJpegXcode_PasteYccPixelsList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                    int count, int sparse);
int ImgJpegXcode_PasteComponentPlanesList(ImgJpegDecoder *dec, ImgJpegEncoder *enc,
                                          const ImgJpegReplacement *records, int count);
int ImgJpegXcode_PastePlanesList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count);
int ImgJpegXcode_PastePixelsList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count);
int ImgJpegXcode_BeginBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc);
int ImgJpegXcode_BandPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight);
int ImgJpegXcode_BandBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight);
int ImgJpegXcode_BandPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight);
int ImgJpegXcode_BandYccPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                               int count, int bandHeight);
int ImgJpegXcode_BandComponentPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                     int count, int bandHeight);
int ImgJpegXcode_EndBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc);
int ImgJpegXcode_TransformBuffer(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const int16_t *src, int16_t *dst,
                                 int width, int height, int stride, int type);

#endif
