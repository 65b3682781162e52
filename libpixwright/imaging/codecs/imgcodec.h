/* The codec plug-in table shared by the BMP, GIF, PNG and library-backed JPEG codecs, and the
 * 40-byte picture header every decoder fills and every encoder takes.
 *
 * Choices where the engine's callers and the codecs could read the interface two ways:
 * - `openEncoder` takes (stream, header, out encoder); the bits per pixel come from the header.
 * - `encodeRows` reports rows written, not bytes.
 * - `readPalette` reports the palette size in bytes (4 per entry) for every codec and takes no
 *   bits-per-pixel argument.
 * - `writePalette` takes (encoder, entries, count); BMP and PNG take their entry count from the
 *   header and ignore count, GIF uses it.
 * - The BMP bit-field slot takes (decoder, red, green, blue) without a header argument.
 * - Slots whose arguments differ by codec (14 to 19) are kept as `ImgCodecSpecialFn` and are cast
 *   back to the type each codec's header gives before they are called. */
#ifndef PIXWRIGHT_IMGCODEC_H
#define PIXWRIGHT_IMGCODEC_H

#include <stdint.h>

#include "imgstream.h"

enum {
    IMG_CODEC_TYPE_BMP = 1,
    IMG_CODEC_TYPE_JPEGLIB = 2,
    IMG_CODEC_TYPE_GIF = 4,
    IMG_CODEC_TYPE_PNG = 8,
    IMG_CODEC_TYPE_OWNJPEG = 64,
    IMG_CODEC_SPECIAL_SLOTS = 6,
    IMG_CODEC_MAX_DIMENSION = 65535,    /* column and row maps hold 16-bit source indices */
};

typedef struct ImgBitmapHeader {
    uint32_t headerSize;        /* 40 (56 passed on by the BMP decoder) */
    int32_t width;
    int32_t height;             /* decoders report it positive */
    uint16_t planes;            /* 1 */
    uint16_t bitsPerPixel;      /* 1, 2, 4, 8, 16, 24 or 32 */
    uint32_t compression;
    uint32_t imageSize;         /* height x row stride */
    int32_t xPixelsPerMetre;
    int32_t yPixelsPerMetre;
    uint32_t coloursUsed;       /* 0: 2 to the power bitsPerPixel */
    uint32_t coloursImportant;
} ImgBitmapHeader;

#ifdef __cplusplus
static_assert(sizeof(ImgBitmapHeader) == 40, "the picture header has the layout of a DIB header");
#else
_Static_assert(sizeof(ImgBitmapHeader) == 40, "the picture header has the layout of a DIB header");
#endif

typedef struct ImgCodec ImgCodec;
typedef void (*ImgCodecSpecialFn)(void);   /* cast back to the slot's own type before a call */

struct ImgCodec {
    intptr_t typeId;
    int (*getBitmapHeader)(void *dec, ImgBitmapHeader *out);
    int (*openDecoder)(ImgStream *in, void **dec);
    int (*closeDecoder)(void *dec);
    int (*decodeRows)(void *dec, uint8_t *rows, int rowCount, int *firstRow, int *rowsDone);
    int (*openEncoder)(ImgStream *out, const ImgBitmapHeader *header, void **enc);
    int (*closeEncoder)(void *enc);
    int (*encodeRows)(void *enc, int firstRow, int rowCount, const uint8_t *rows, int *rowsWritten);
    int (*setDecoderRgbOrder)(void *dec);
    int (*setEncoderRgbOrder)(void *enc);
    int (*readPalette)(void *dec, uint8_t *entries, int *byteCount);
    int (*writePalette)(void *enc, const uint8_t *entries, int count);
    int (*setOutputSize)(void *dec, int *width, int *height);
    int (*getStreamInfo)(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel);
    ImgCodecSpecialFn special[IMG_CODEC_SPECIAL_SLOTS];
    void (*destroy)(ImgCodec *codec);
    ImgCodec *next;             /* the image library's list; plug-ins leave it null */
};

/* Row stride of the codec interface: rows padded to 4 bytes. */
static inline int64_t ImgCodec_Stride(int64_t width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

/* Frees a table made by one of the create operations (slot 20 of every codec). */
void ImgCodec_FreeTable(ImgCodec *codec);
/* A zero-filled table of the given type, or null. */
ImgCodec *ImgCodec_AllocTable(int typeId);

#endif
