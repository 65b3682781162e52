/* Operations that change every pixel of a tiled image in place, tile by tile: grey at 24 or 8
 * bits, widening grey to colour, mirroring and flipping; with the row unpacking, default
 * palettes and display-format codes the decoders and drawing lean on. */
#ifndef PIXWRIGHT_IMGWHOLE_H
#define PIXWRIGHT_IMGWHOLE_H

#include "imgcvt.h"
#include "imgimage.h"

int ImgImage_Desaturate(ImgImage *img, ImgProgressFn progress, void *user);
int ImgImage_ToGrey8(ImgImage *img, ImgProgressFn progress, void *user);
int ImgImage_ToRgb24(ImgImage *img, ImgProgressFn progress, void *user);
int ImgImage_Mirror(ImgImage *img, ImgProgressFn progress, void *user);
int ImgImage_Flip(ImgImage *img, ImgProgressFn progress, void *user);

/* The grey conversion as a band kernel of the band driver. */
int ImgDesat_Create(void **context, int *marginAbove, int *marginBelow);
int ImgDesat_ProcessBand(void *context, uint8_t *rows, int width, int height, int stride, int bpp, int first,
                         int last, ImgProgressFn progress, void *user);
void ImgDesat_Free(void *context);

void ImgRow_UnpackToRgb24(const uint8_t *src, uint8_t *dst, int bitsPerSample, int count);
void ImgPal_MakeDefault(ImgPaletteEntry *palette, int count, int grey);
int ImgFmt_Depth(int format);
int ImgFmt_FromDepth(int bpp, int swapped);

#endif
