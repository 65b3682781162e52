/* The GIF plug-in. Its decoder reads GIF87a and GIF89a, single or animated, finds any frame by
 * number through a 4096-byte window on the file and delivers rows as 8-bit palette indices
 * decoded from the LZW data one call at a time, scaled down by nearest neighbour. Its encoder
 * writes GIF89a files of 1, 4 or 8 bits per pixel, one frame or the caller's frames. */
#ifndef PIXWRIGHT_GIFCODEC_H
#define PIXWRIGHT_GIFCODEC_H

#include "imgcodec.h"

enum {
    IMG_GIF_NOT_GIF_BLOCKS = 287,   /* not a GIF, or the blocks end early (total delay) */
    IMG_GIF_WRITE_FAILED = 288,
    IMG_GIF_FULL_BUFFER_FAILED = 289,
    IMG_GIF_LZW_START = 290,
    IMG_GIF_BAD_DEPTH = 291,
    IMG_GIF_LZW_BROKEN = 292,
    IMG_GIF_NO_TABLE = 294,
    IMG_GIF_NO_FRAME = 295,
    IMG_GIF_NOT_GIF = 296,
    IMG_GIF_UNREADABLE = 297,
    IMG_GIF_NO_MEMORY = 298,
    IMG_GIF_BAD_ARGUMENT = 299,
    IMG_GIF_WINDOW = 4096,
};

typedef struct ImgGifScreen {
    uint16_t width;
    uint16_t height;
    uint32_t globalTableBits;   /* (packed & 7) + 1 */
    uint32_t globalTableFlag;   /* packed & 0x80 */
    uint32_t sortFlag;          /* packed & 0x08 */
    uint8_t colourResolution;   /* packed bits 4 to 6 */
    uint8_t backgroundIndex;
} ImgGifScreen;

typedef struct ImgGifFrame {
    uint16_t left, top, width, height;  /* scaled to the output */
    uint16_t localTableBits;
    uint16_t delay;                     /* hundredths of a second */
    uint32_t disposal;
    uint32_t localTableFlag;
    uint32_t interlaceFlag;
    uint32_t transparentFlag;
    uint32_t transparentIndex;
} ImgGifFrame;

int ImgGifCodec_Create(ImgCodec **out);

int ImgGifCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out);
int ImgGifCodec_OpenDecoder(ImgStream *in, void **out);
int ImgGifCodec_CloseDecoder(void *dec);
int ImgGifCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone);
int ImgGifCodec_SetDecoderRgbOrder(void *dec);
int ImgGifCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount);
int ImgGifCodec_SetOutputSize(void *dec, int *width, int *height);
int ImgGifCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel);
int ImgGifCodec_SelectFrame(void *dec, ImgGifFrame *out, int frame);     /* special slot 14 */
int ImgGifCodec_GetScreen(void *dec, ImgGifScreen *out);                 /* special slot 15 */
int ImgGifCodec_SetFrameNumber(void *dec, int frame);                    /* special slot 18 */
int ImgGifCodec_GetTotalDelay(ImgStream *in, int *total);                /* special slot 19 */

int ImgGifCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc);
int ImgGifCodec_CloseEncoder(void *enc);
int ImgGifCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten);
int ImgGifCodec_SetEncoderRgbOrder(void *enc);
int ImgGifCodec_WritePalette(void *enc, const uint8_t *entries, int count);
int ImgGifCodec_SetFrame(void *enc, const ImgGifFrame *frame);                  /* special slot 16 */
int ImgGifCodec_SetScreen(void *enc, const ImgGifScreen *screen);               /* special slot 17 */

typedef int (*ImgGifSetFrameFn)(void *, const ImgGifFrame *);
typedef int (*ImgGifSetScreenFn)(void *, const ImgGifScreen *);
typedef int (*ImgGifSelectFrameFn)(void *, ImgGifFrame *, int);
typedef int (*ImgGifGetScreenFn)(void *, ImgGifScreen *);
typedef int (*ImgGifSetFrameNumberFn)(void *, int);
typedef int (*ImgGifGetTotalDelayFn)(ImgStream *, int *);

#endif
