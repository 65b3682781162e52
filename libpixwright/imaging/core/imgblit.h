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
 * comes back. Sizes from the file are checked before anything is allocated. */
ImgResult ImgPicture_LoadToBuffer(ImgPool *pool, ImgStream *stream, uint32_t type, int *width, int *height,
                                  uint32_t format, int *transparent, void **buffer);

#endif
