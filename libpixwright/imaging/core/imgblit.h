/* Pixel buffers of display formats: the format-converting copy of a rectangle between two
 * buffers, and a whole picture file loaded into a buffer of a display format. */
#ifndef PIXWRIGHT_IMGBLIT_H
#define PIXWRIGHT_IMGBLIT_H

#include "imgpool.h"
#include "imgstream.h"

enum {
    IMG_LOAD_MAX_SIDE = 8192,   /* a picture loaded whole into a buffer is never larger */
};

ImgResult ImgBlit_Convert(ImgPool *pool, uint8_t *dst, const uint8_t *src, uint32_t dstFormat, uint32_t srcFormat,
                          int dstWidth, int dstHeight, int srcWidth, int srcHeight, int dstTopDown, int srcTopDown,
                          const ImgRect *dstRect, const ImgRect *srcRect);
void ImgRow_Rgb24To565(const uint8_t *src, uint8_t *dst, int n);
/* Loads a picture whole into a zeroed pool buffer of the pixel format, top row first. The
 * requested size (0 = the picture's own) is a box the picture is fitted into; the final size
 * comes back. Sizes from the file are checked before anything is allocated. A GIF with a
 * transparent colour or a PNG with alpha, loaded into a format of ImgPixelFormat_AlphaBytes,
 * sets *transparent and carries an alpha byte after each pixel (rows padded to 4 bytes; clear
 * pixels all zero). */
ImgResult ImgPicture_LoadToBuffer(ImgPool *pool, ImgStream *stream, uint32_t type, int *width, int *height,
                                  uint32_t format, int *transparent, void **buffer);
/* Frame 0 of a GIF with a transparent colour, or a PNG with an alpha channel, decoded whole at
 * its own size (at most IMG_LOAD_MAX_SIDE a side), top row first, as blue, green, red, alpha;
 * a GIF's transparent index is all zero. Null with *rc 0 when the picture has no transparency,
 * null with *rc set on failure; the pixels are freed with free(). */
uint8_t *ImgPicture_DecodeAlpha(ImgStream *in, uint32_t type, int *width, int *height, ImgResult *rc);
/* The same pictures read one row at a time, top row first (an interlaced one is decoded whole
 * when opened). Open answers 0 with no reader when the picture has no transparency. */
typedef struct ImgAlphaRows ImgAlphaRows;
ImgResult ImgAlphaRows_Open(ImgStream *in, uint32_t type, int *width, int *height, ImgAlphaRows **out);
/* The next row, width x 4 bytes of blue, green, red, alpha. */
ImgResult ImgAlphaRows_Read(ImgAlphaRows *r, uint8_t *row);
void ImgAlphaRows_Close(ImgAlphaRows *r);
/* Bytes per pixel of a buffer of a display format with an alpha byte after each pixel: 4 for
 * the 24-bit formats 1 to 4, 3 for the 16-bit formats 5 and 6, 0 for any other. */
int ImgPixelFormat_AlphaBytes(uint32_t format);

#endif
