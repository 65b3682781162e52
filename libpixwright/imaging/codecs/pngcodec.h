/* The PNG plug-in over libpng: every colour type read at 8 bits or less per sample, interlaced
 * pictures pass by pass, nearest-neighbour down-scaling, pHYs as the resolution; grey, palette
 * and RGB pictures written with pHYs and three text chunks. */
#ifndef PIXWRIGHT_PNGCODEC_H
#define PIXWRIGHT_PNGCODEC_H

#include "imgcodec.h"

enum {
    IMG_PNG_NO_STRUCT = -1,
    IMG_PNG_NO_INFO = -2,
    IMG_PNG_FAILED = -3,                /* libpng reported an error, or a write was short */
    IMG_PNG_NOT_PNG = -7,
    IMG_PNG_DECODER_ERROR = -8,
    IMG_PNG_ENCODER_ERROR = -9,
};

typedef struct ImgPngDetails {
    int32_t interlaced;
    int32_t passes;
    int32_t scaledHeight;
    int32_t scaledWidth;
    int32_t pixelDepth;
    int32_t bitDepth;
    int32_t paletteEntries;
    int32_t rowBytes;
    int32_t xResolution;
    int32_t yResolution;
} ImgPngDetails;

int ImgPngCodec_Create(ImgCodec **out);
/* Frees the table (slot 20); a null table is ignored. */
void ImgPngCodec_Destroy(ImgCodec *codec);

int ImgPngCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out);
int ImgPngCodec_OpenDecoder(ImgStream *in, void **out);
int ImgPngCodec_CloseDecoder(void *dec);
int ImgPngCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone);
int ImgPngCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc);
int ImgPngCodec_CloseEncoder(void *enc);
int ImgPngCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten);
int ImgPngCodec_SetDecoderRgbOrder(void *dec);
/* Before the first row: a picture with transparency (grey with alpha, or a tRNS chunk) is decoded
 * as 8-bit RGBA instead of its own layout. 1 when rows will be RGBA, 0 for a picture without. */
int ImgPngCodec_SetDecoderExpandAlpha(void *dec);
int ImgPngCodec_SetEncoderRgbOrder(void *enc);
int ImgPngCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount);
int ImgPngCodec_WritePalette(void *enc, const uint8_t *entries, int count);
int ImgPngCodec_SetOutputSize(void *dec, int *width, int *height);
int ImgPngCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel);
int ImgPngCodec_GetDetails(void *dec, ImgPngDetails *out);   /* special slot 14 */

typedef int (*ImgPngGetDetailsFn)(void *, ImgPngDetails *);

#endif
