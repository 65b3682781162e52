/* The BMP plug-in: Windows device-independent bitmaps with the 40-, 56- and 12-byte headers,
 * plain, bit-field and run-length rows, read with nearest-neighbour down-scaling and written
 * streaming, run-length compressed or row by row at random places. */
#ifndef PIXWRIGHT_BMPCODEC_H
#define PIXWRIGHT_BMPCODEC_H

#include "imgcodec.h"

enum {
    IMG_BMP_BAD_SIZE = 390,         /* width or height 0, or beyond what the decoder can index */
    IMG_BMP_BAD_DEPTH = 391,
    IMG_BMP_WRITE_FAILED = 392,
    IMG_BMP_RLE4_TRUNCATED = 393,
    IMG_BMP_RLE8_TRUNCATED = 394,
    IMG_BMP_NO_MASKS = 395,
    IMG_BMP_SHORT_READ = 396,
    IMG_BMP_NOT_BMP = 397,
    IMG_BMP_NO_MEMORY = 398,
    IMG_BMP_BAD_ARGUMENT = 399,
    IMG_BMP_BUFFER_SIZE = 10240,
};

typedef struct ImgBmpDecoder ImgBmpDecoder;
typedef struct ImgBmpEncoder ImgBmpEncoder;

int ImgBmpCodec_Create(ImgCodec **out);
/* Frees the table (slot 20); a null table is ignored. */
void ImgBmpCodec_Destroy(ImgCodec *codec);

int ImgBmpCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out);
int ImgBmpCodec_OpenDecoder(ImgStream *in, void **out);
int ImgBmpCodec_CloseDecoder(void *dec);
int ImgBmpCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone);
int ImgBmpCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc);
int ImgBmpCodec_CloseEncoder(void *enc);
int ImgBmpCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten);
int ImgBmpCodec_SetDecoderRgbOrder(void *dec);
int ImgBmpCodec_SetEncoderRgbOrder(void *enc);
int ImgBmpCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount);
int ImgBmpCodec_WritePalette(void *enc, const uint8_t *entries, int count);
int ImgBmpCodec_SetOutputSize(void *dec, int *width, int *height);
int ImgBmpCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel);
/* special slots 14 to 19 */
int ImgBmpCodec_ReserveRows(void *enc);
int ImgBmpCodec_GetMasks(void *dec, uint32_t *red, uint32_t *green, uint32_t *blue);
int ImgBmpCodec_SetMasks(void *enc, uint32_t red, uint32_t green, uint32_t blue);
int ImgBmpCodec_ReverseRows(void *dec, const void *toggle);
int ImgBmpCodec_SetHeaderKind(void *enc, int kind);
int ImgBmpCodec_SetRunLength(void *enc, int kind);

typedef int (*ImgBmpReserveRowsFn)(void *);
typedef int (*ImgBmpGetMasksFn)(void *, uint32_t *, uint32_t *, uint32_t *);
typedef int (*ImgBmpSetMasksFn)(void *, uint32_t, uint32_t, uint32_t);
typedef int (*ImgBmpReverseRowsFn)(void *, const void *);
typedef int (*ImgBmpSetHeaderKindFn)(void *, int);
typedef int (*ImgBmpSetRunLengthFn)(void *, int);

#endif
