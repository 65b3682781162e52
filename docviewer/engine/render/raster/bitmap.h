#pragma once
// The engine's one in-memory picture: a rectangle of pixels in one of eight formats.
//   0 grey or alpha (1 byte)   1 4-4-4 (bits 8-11 red)   2 and 4 5-6-5 (bits 11-15 red)
//   3 5-5-5 red low            5 32-bit, unused here      6 0x00BBGGRR   7 1-5-5-5, bit 15 transparent
#include "geom_rect.h"

#include <cstddef>
#include <cstdint>

enum {
    BITMAP_ERR_UNSUPPORTED = 264,
    BITMAP_ERR_NO_CONVERSION = 271,
    BITMAP_ERR_BUFFER_TOO_SMALL = 272,
    BITMAP_ERR_TOO_LARGE = 273,

    /* Whatever a document declares, a picture is refused above this many bytes of pixels. */
    BITMAP_MAX_BYTES = 256 * 1024 * 1024
};

typedef struct Bitmap {
    int32_t width;       /* pixels per row */
    int32_t height;      /* rows */
    uint32_t stride;     /* bytes from one row to the next */
    uint8_t *pixels;     /* first byte of the top row */
    uint32_t ownsPixels; /* 1: the bitmap frees the buffer */
    uint32_t format;     /* 0 to 7 */
    int32_t unitScale;   /* resolution, copied by every derived bitmap */
} Bitmap;

// width x bytes per pixel rounded up to a multiple of 4; 0 for an impossible size.
uint32_t Bitmap_strideFor(int32_t width, uint32_t format);
void Bitmap_destroy(Bitmap *bitmap);

int Bitmap_create(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale);
int Bitmap_createOnPixels(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale,
                          void *pixels, size_t bufferSize);
int Bitmap_createView(Bitmap **out, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels,
                      uint32_t stride);
int Bitmap_createPlaceholder(Bitmap **out);
int Bitmap_set(Bitmap *b, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels,
               uint32_t stride);
int Bitmap_initOnPixels(Bitmap *b, int32_t width, int32_t height, uint32_t format, int32_t unitScale, void *pixels);
int Bitmap_copy(const Bitmap *src, Bitmap **out);
int Bitmap_copyArea(const Bitmap *src, Bitmap *dst, const Rect *r);
int Bitmap_paste(const Bitmap *src, Bitmap *dst, int32_t x, int32_t y);
int Bitmap_convert(const Bitmap *src, uint32_t format, Bitmap **out, Bitmap **alphaOut);
int Bitmap_flipVertical(Bitmap *src, Bitmap **out);
int Bitmap_flipHorizontal(Bitmap *src, Bitmap **out);
int Bitmap_rotate180(Bitmap *src, Bitmap **out);
int Bitmap_rotate90Left(const Bitmap *src, Bitmap **out);
int Bitmap_rotate90Right(const Bitmap *src, Bitmap **out);
int Bitmap_transpose(const Bitmap *src, Bitmap **out);
int Bitmap_transverse(const Bitmap *src, Bitmap **out);

/* Receives the BMP file in pieces of at most 4096 bytes: the buffer to fill, then its commit. */
typedef struct Bitmap_BmpSink {
    int (*getBuffer)(void *user, size_t size, uint8_t **buffer);
    int (*commit)(void *user, size_t size);
    void *user;
} Bitmap_BmpSink;

// The BMP writer over any sink; the pixel format is checked before anything is written.
int Bitmap_encodeBmp(const Bitmap *b, const Bitmap_BmpSink *sink);
// The same into a local file, which is not created for a format the writer cannot handle.
int Bitmap_writeBmpFile(const Bitmap *b, const char *path);
