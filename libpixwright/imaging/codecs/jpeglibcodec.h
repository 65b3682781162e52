/* The JPEG plug-in over libjpeg: baseline and progressive files read with DCT down-scaling and
 * nearest-neighbour sampling to the exact size, CMYK turned into 24 bits, JFIF density as the
 * resolution, and 8- or 24-bit pictures written at a chosen quality. */
#ifndef PIXWRIGHT_JPEGLIBCODEC_H
#define PIXWRIGHT_JPEGLIBCODEC_H

#include "imgcodec.h"

enum {
    IMG_JPEGLIB_FAILED = -350,          /* libjpeg reported an error, or rows past the last */
    IMG_JPEGLIB_UNSUPPORTED = -351,
    IMG_JPEGLIB_NOT_JPEG = -352,
    IMG_JPEGLIB_BAD_ARGUMENT = -353,
    IMG_JPEGLIB_NO_MEMORY = -354,
    IMG_JPEGLIB_NO_FRAME = -355,
    IMG_JPEGLIB_IO_BUFFER = 4096,
};

int ImgJpegLibCodec_Create(ImgCodec **out);
/* Frees the table (slot 20); a null table is ignored. */
void ImgJpegLibCodec_Destroy(ImgCodec *codec);

int ImgJpegLibCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out);
int ImgJpegLibCodec_OpenDecoder(ImgStream *in, void **out);
int ImgJpegLibCodec_CloseDecoder(void *dec);
int ImgJpegLibCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone);
int ImgJpegLibCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc);
int ImgJpegLibCodec_CloseEncoder(void *enc);
int ImgJpegLibCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten);
int ImgJpegLibCodec_SetOutputSize(void *dec, int *width, int *height, int allowEnlarge);
int ImgJpegLibCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel);
int ImgJpegLibCodec_SetQuality(void *enc, int quality);   /* special slot 14 */

typedef int (*ImgJpegLibSetQualityFn)(void *, int);

#endif
