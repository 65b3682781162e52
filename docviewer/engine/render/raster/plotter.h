#pragma once
// Span plotters: the innermost loops of all drawing. A plotter set writes horizontal runs of one
// destination format, painting a colour or a source bitmap, scaled by a constant alpha or an
// 8-bit alpha bitmap and by a coverage value per pixel.
#include <cstdint>

enum {
    PLOTTER_FULL_RUN = 0,     /* n pixels at full coverage */
    PLOTTER_SKIP_RUN = 1,     /* advance n pixels, writing nothing */
    PLOTTER_COVERAGE_RUN = 2, /* n pixels with a coverage byte each from the coverage stream */
    PLOTTER_PARTIAL_PIXEL = 3 /* one pixel with the given coverage */
};

/* Where a set of run routines is: advanced by every run. */
typedef struct PlotterRun {
    uint8_t *dst;            /* destination position */
    const uint8_t *src;      /* source position (bitmap families) */
    uint32_t colour;         /* the colour in the destination's channel widths (colour families) */
    const uint8_t *alpha;    /* alpha-bitmap position (alpha-bitmap families) */
    uint32_t constAlpha;     /* 0-255 (other families) */
    const uint8_t *coverage; /* coverage stream position */
} PlotterRun;

typedef void (*Plotter_RunFn)(PlotterRun *st, int32_t n, int32_t coverage);

typedef struct PlotterSet {
    Plotter_RunFn run[4];
} PlotterSet;

/* Fills the set and the run state: source is the bitmap position, or a pointer to the 32-bit
 * colour word; mask is the alpha-bitmap position, or a pointer to the constant alpha byte. */
typedef void (*Plotter_SetupFn)(PlotterSet *set, PlotterRun *st, const void *source, const void *mask);

// The setup for the key built from the formats, or null when no plotter exists (the caller fails with 265).
Plotter_SetupFn Plotter_find(uint32_t dstFormat, uint32_t srcFormat, int srcIsBitmap, uint32_t maskFormat,
                             int maskIsBitmap);

void Plotter_fillRect(uint8_t *dst, int32_t dstStride, int32_t width, int32_t height, const void *source,
                      int32_t srcStride, const void *mask, int32_t maskStride, Plotter_SetupFn setup);

// Draws a coverage-run mask clipped to columns [skip, skip + columns) of rows [0, rows).
void Plotter_drawCoverageRuns(uint8_t *dst, int32_t dstStride, const uint32_t *rowEntries, const uint8_t *codes,
                              int32_t skip, int32_t columns, int32_t rows, const void *source, int32_t srcStride,
                              const void *mask, int32_t maskStride, Plotter_SetupFn setup);

/* Coverage-run codes: a 16-bit little-endian word per code. */
enum {
    COVCODE_LAST = 0x8000,
    COVCODE_KIND_SHIFT = 13,
    COVCODE_LENGTH_MASK = 0x1FFF,
    COVCODE_FULL = 0,
    COVCODE_EMPTY = 1,
    COVCODE_LITERAL = 2,
    COVCODE_SINGLE = 3,
    COVCODE_EMPTY_ROW = 0x80000000u
};

// Row routines on 5-6-5 pixels.
void Pixels_applyChannelTables565(const uint8_t *tables, const uint8_t *src, uint8_t *dst, int32_t width,
                                  int32_t height, int32_t srcStride, int32_t dstStride);
void Stage_applyToneTable565(const uint8_t *src, int32_t srcStride, const uint8_t *table, int32_t width,
                             int32_t height, uint8_t *dst, int32_t dstStride);
void Stage_applyToneTable565InPlace(uint8_t *pixels, int32_t stride, const uint8_t *table, int32_t width,
                                    int32_t height);
void Stage_greyscale565(const uint8_t *src, int32_t srcStride, int32_t width, int32_t height, uint8_t *dst,
                        int32_t dstStride);
void Stage_greyscale565InPlace(uint8_t *pixels, int32_t stride, int32_t width, int32_t height);
