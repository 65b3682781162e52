/* Row converters between the depths codecs deliver and the depths the library keeps. A
 * converter is made for one pair (source depth << 16 | target depth) and converts row after row.
 * Every pair of 1, 2, 4, 8, 12, 16, 24 and 32 bits the codecs and the library exchange is
 * converted (4- and 8-bit targets of packed sources through the table the palette build fills);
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
    uint32_t *table;                /* quantiser histogram, then cell -> palette index (imgquant.cpp) */
    int tableSize;
} ImgConverter;

int ImgCvt_Create(uint32_t code, uint32_t nearest, const ImgPaletteEntry *source, ImgPaletteEntry *target,
                  ImgConverter **out);
void ImgCvt_Free(ImgConverter *cvt);
void ImgCvt_ConvertRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt);
/* The palette index of pixel x of a 1-, 2-, 4- or 8-bit row. */
int ImgCvt_Index(const uint8_t *src, int x, int bpp);
ImgConverter *ImgCvt_SetMasks(ImgConverter *cvt, const uint32_t *masks);
ImgConverter *ImgCvt_SetAlphaMode(ImgConverter *cvt, uint8_t mode);

/* The two-pass colour quantiser of the narrowing converters (to 4 or 8 bits): every row counted
 * into the histogram, then one build of the target palette (median cut to 16 colours from 12, 16
 * or 24 bits; popularity to 16 of a 256-colour palette; popularity to 256 of 4096 cells), after
 * which each counted cell's table element holds its palette index. */
int ImgCvt_AddHistogram(const uint8_t *row, int count, ImgConverter *cvt);
int ImgCvt_BuildPalette(ImgConverter *cvt);
int ImgCvt_GetPalette(ImgConverter *cvt, ImgPaletteEntry **palette, int *count);
/* The histogram cell of one pixel of a row (as counted), or -1. */
int ImgCvt_Cell(const uint8_t *row, int x, const ImgConverter *cvt);
/* Picks 16 widely spread entries of the 256-entry source palette into the target and maps every
 * source index to its nearest pick in the table (made for 8-to-4-bit converters). */
void ImgCvt_SpreadReduce(ImgConverter *cvt);

#endif
