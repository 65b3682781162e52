/* Row converters between the depths codecs deliver and the depths the library keeps. A
 * converter is made for one pair (source depth << 16 | target depth) and converts row after row.
 * The widening conversions to 24 bits and the palette search from 24 to 8 bits are built here;
 * other pairs convert nothing. */
#ifndef PIXWRIGHT_IMGCVT_H
#define PIXWRIGHT_IMGCVT_H

#include <stdint.h>

typedef struct ImgPaletteEntry {
    uint8_t blue, green, red, reserved;
} ImgPaletteEntry;

typedef struct ImgConverter {
    uint32_t code;                  /* source depth << 16 | target depth */
    uint32_t nearest;               /* palette search instead of table look-up */
    const ImgPaletteEntry *source;  /* source palette, or null */
    ImgPaletteEntry *target;        /* target palette, or null */
    uint32_t masks[3];              /* red, green, blue of 16- and 32-bit sources */
    uint8_t alphaMode;              /* 255: alpha is opacity; else transparency */
    int targetCount;                /* entries of the target palette in use */
} ImgConverter;

int ImgCvt_Create(uint32_t code, uint32_t nearest, const ImgPaletteEntry *source, ImgPaletteEntry *target,
                  ImgConverter **out);
void ImgCvt_Free(ImgConverter *cvt);
void ImgCvt_ConvertRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt);
ImgConverter *ImgCvt_SetMasks(ImgConverter *cvt, const uint32_t *masks);
ImgConverter *ImgCvt_SetAlphaMode(ImgConverter *cvt, uint8_t mode);

#endif
