/* Neighbourhood effects: horizontal box blur (whole and fractional windows), edge-preserving
 * smoothing, oil paint, edges and sketch, and luminance sharpening over YCbCr tables. Each is a
 * row filter of the band driver (create, rows, free) and a whole-image operation. */
#ifndef PIXWRIGHT_IMGFILTERS_H
#define PIXWRIGHT_IMGFILTERS_H

#include "imgband.h"

typedef struct ImgBlur {
    int32_t half;               /* n >> 1 */
    int32_t length;             /* window 3 to 15 */
    uint8_t *table;             /* n * 256 entries: (half + i) / n */
    uint8_t *scratch;           /* one row, grown on demand */
    int scratchBytes;
} ImgBlur;

typedef struct ImgSmooth {
    uint8_t *table;             /* 9 * 256 entries: min(255, (i + 4) / 9) */
    int threshold;              /* gradient sum that keeps a sample: 128 */
    uint8_t *scratch;           /* two rows: the unfiltered row above and current row */
    int scratchBytes;
} ImgSmooth;

void ImgRow_BoxBlur8(uint8_t *dst, const uint8_t *src, int width, const ImgBlur *blur, const uint8_t *table);
void ImgRow_BoxBlur24(uint8_t *dst, const uint8_t *src, int width, const ImgBlur *blur, const uint8_t *table);
void ImgRow_BoxBlurFine(uint8_t *dst, const uint8_t *src, int width, int bpp, int32_t length);

int ImgBlur_Create(int length, ImgBlur **out, ImgMargins *margins);
int ImgBlur_FilterRows(void *record, uint8_t *rows, int width, int rowCount, int bpp, int rowBytes, int skipTop,
                       int skipBottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgBlur_Free(ImgBlur *blur);
int ImgImage_BlurHorizontal(ImgImage *img, int length, ImgProgressFn progress, void *user);
int ImgImage_BlurHorizontalFine(ImgImage *img, int32_t length, ImgProgressFn progress, void *user);

int ImgSmooth_Create(ImgSmooth **out, ImgMargins *margins);
int ImgSmooth_FilterRows(void *record, uint8_t *rows, int width, int rowCount, int bpp, int rowBytes, int skipTop,
                         int skipBottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgSmooth_Free(ImgSmooth *smooth);
int ImgImage_Smooth(ImgImage *img, ImgProgressFn progress, void *user);

typedef struct ImgFxOilRecord {
    int32_t radius;             /* 0..15, or 17.15 fixed point up to 0x77FFF */
    uint8_t *out;
    int outBytes;
} ImgFxOilRecord;

int ImgFx_OilPaintCreate(int radius, ImgFxOilRecord **out, ImgMargins *margins);
int ImgFx_OilPaintCreateQ15(int32_t radius, ImgFxOilRecord **out, ImgMargins *margins);
int ImgFx_OilPaintRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top, int bottom,
                      int bandPos, int imageHeight, ImgProgressFn progress, void *user);
int ImgFx_OilPaintRowQ15(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top,
                         int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_OilPaintFree(ImgFxOilRecord *record);
int ImgFx_OilPaint(ImgImage *img, int radius, ImgProgressFn progress, void *user);
int ImgFx_OilPaintQ15(ImgImage *img, int32_t radius, ImgProgressFn progress, void *user);

typedef struct ImgFxEdgeRecord {
    int threshold;              /* 0..255 */
    int mode;                   /* 0 edges, 1 sketch */
    uint8_t *out;
    int outBytes;
    int32_t offsets[27];        /* nine neighbours from the bottom-left one, per sample position */
    int offsetsReady;
} ImgFxEdgeRecord;

int ImgFx_EdgesCreate(int threshold, int mode, ImgFxEdgeRecord **out, ImgMargins *margins);
int ImgFx_EdgesRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top, int bottom,
                   int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_EdgesFree(ImgFxEdgeRecord *record);
int ImgFx_Edges(ImgImage *img, int threshold, int mode, ImgProgressFn progress, void *user);

typedef struct ImgYccTable {
    int32_t *table;
    int kind;                   /* 0 RGB to YCbCr, else back */
} ImgYccTable;

typedef struct ImgYccRows {
    uint8_t *rows;
    int width, rowCount, bpp, stride;
} ImgYccRows;

int ImgYcc_CreateTable(int kind, ImgYccTable **out);
void ImgYcc_FreeTable(ImgYccTable *table);
int ImgYcc_ConvertRows(const ImgYccRows *rows, const ImgYccTable *table);

typedef struct ImgFxSharpenRecord {
    int strength;               /* 1..100 */
    ImgYccTable *toYcc, *toRgb;
    uint16_t *sums;             /* three rows of horizontal sums */
    int sumsWidth;
} ImgFxSharpenRecord;

int ImgFx_SharpenLumaCreate(int strength, ImgFxSharpenRecord **out, ImgMargins *margins);
int ImgFx_SharpenLumaRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top,
                         int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_SharpenLumaFree(ImgFxSharpenRecord *record);
int ImgFx_SharpenLuma(ImgImage *img, int strength, ImgProgressFn progress, void *user);

#endif
