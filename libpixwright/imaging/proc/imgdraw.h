/* Drawing a rectangle of an image, scaled, into a caller's pixel buffer in one of the display
 * formats: copied at scale 1, otherwise resampled with 8.8 positions and 8-bit weights, smoothly
 * where at most two source pixels fall on one destination pixel. */
#ifndef PIXWRIGHT_IMGDRAW_H
#define PIXWRIGHT_IMGDRAW_H

#include <stddef.h>

#include "imgimage.h"

/* The pixel formats drawing writes into a caller's buffer; functions take them as int. */
typedef enum ImgDisplayFormat {
    IMG_FMT_RGB = 1,            /* bytes R, G, B */
    IMG_FMT_BGR = 2,            /* the engine's own order */
    IMG_FMT_RGB18 = 3,
    IMG_FMT_BGR18 = 4,
    IMG_FMT_RGB565 = 5,
    IMG_FMT_BGR565 = 6,
    IMG_FMT_GREY = 16,
    IMG_FMT_RGB565_SWAPPED = 4101,
} ImgDisplayFormat;

/* Writes one pixel (blue, green, red) in the format; 0, or -6 for an unknown format. */
int ImgFmt_PutPixel(uint8_t *out, int format, int blue, int green, int red);

/* Writes count pixels of B, G, R samples in the format. With offsets, pixel j blends the sample
 * at row + offsets[j] with the one nextDistance bytes further by the low 8 bits of weights[j]
 * (the sample itself when weights[j] >> 8 is at least sampleCount - 1); without, pixel j of the
 * row blends with pixel j of the row nextDistance bytes further, all by weights[0]. Each channel
 * is a + ((w * (b - a)) >> 8). 0, or -6 for an unknown format. */
int ImgRow_BlendToFormat(uint8_t *out, int count, const uint8_t *row, ptrdiff_t nextDistance, int sampleCount,
                         const int32_t *weights, const ptrdiff_t *offsets, int format);

/* The unscaled tiled path: the integer source extent (pixels) copied tile part by tile part to
 * the destination rectangle's top-left, converted to the format; progress per tile part. */
int ImgTiled_CopyToDisplay(ImgImage *img, const ImgRect *extent, const ImgRect *dest, void *pixels, int dw, int dh,
                           int format, int topDown, ImgProgressFn progress, void *user);
/* One tile's part of the extent to destination (dx, dy) of a buffer of dh rows of rowBytes. */
int ImgTile_CopyToDisplay(ImgImage *img, ImgTile *tile, const ImgRect *extent, int dx, int dy, uint8_t *pixels,
                          int rowBytes, int dh, int format, int topDown);

/* Source rectangle in 17.15 fixed point, destination rectangle in pixels of a dw x dh buffer. */
int ImgImage_DrawRegion(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw, int dh,
                        int format, int topDown, int smooth, ImgProgressFn progress, void *user);
int ImgImage_DrawScaled(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw, int dh,
                        int format, int topDown);
int ImgImage_DrawScaledSmooth(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw,
                              int dh, int format, int topDown);
int ImgImage_DrawScaledProgress(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw,
                                int dh, int format, int topDown, ImgProgressFn progress, void *user);
int ImgImage_DrawScaledSmoothProgress(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels,
                                      int dw, int dh, int format, int topDown, ImgProgressFn progress, void *user);

/* Where the scaled path changes tile: part p of the destination columns starts at columnStart[p]
 * (columnStart[columnParts] is the column count) and samples the tile column columnTile[p]; rows
 * likewise. The lists hold tiles across + 2 and tiles down + 2 entries. */
typedef struct ImgSampleCuts {
    int *columnStart, *columnTile, columnParts;
    int *rowStart, *rowTile, rowParts;
} ImgSampleCuts;

/* 8.8 source positions of cols + 1 destination columns (xs) and rows + 1 rows (ys), the last one
 * repeated, and the tile cuts; -3 when the first sample lies in no tile or the last lies past
 * the image's right or bottom edge. */
int ImgTiled_BuildSampleTables(const ImgImage *img, double ox, double oy, double sx, double sy, int cols,
                               int rows, int32_t *xs, int32_t *ys, ImgSampleCuts *cuts);
/* Source row r at the positions xs[0..count), as B, G, R triples, blended with the next column
 * when hsmooth; fetch holds the source columns from xs[0] >> 8 to one past the last at the
 * image's depth (rows continue into the neighbouring tiles). */
int ImgTile_ResampleRow(ImgImage *img, const ImgTile *tile, int r, const int32_t *xs, int count, int hsmooth,
                        uint8_t *fetch, uint8_t *out);
/* One tile's part of a scaled draw: cols x rows destination pixels from out, rowStep bytes from
 * one row to the next (negative for bottom-up buffers). */
int ImgTile_DrawScaledPart(ImgImage *img, const ImgTile *tile, const int32_t *xs, const int32_t *ys, int cols,
                           int rows, uint8_t *out, ptrdiff_t rowStep, int format, int vsmooth, int hsmooth);

/* The tiled path with the mapping given directly: destination column j shows x = ox + j / sx. */
int ImgTiled_DrawScaled(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest, void *pixels,
                        int dw, int dh, int format, int topDown, int smooth, ImgProgressFn progress, void *user);

/* The view renderer: scroll and zoom (or fit into the destination) over either kind of image. */
int ImgImage_ViewGeometry(ImgImage *img, ImgRect *source, double *zoom, int fit, ImgRect *dest, int scrollX,
                          int scrollY, int dw, int dh);
int ImgImage_DrawView(ImgImage *img, ImgRect *dest, int scrollX, int scrollY, double *zoom, int fit, void *pixels,
                      int dw, int dh, int bpp, int swap);
int ImgImage_DrawView24(ImgImage *img, ImgRect *dest, int scrollX, int scrollY, double *zoom, int fit,
                        void *pixels, int dw, int dh);
/* Draws the view into the image's own extra tile (white behind it) and returns its block's
 * back-end handle, or 0. */
uintptr_t ImgImage_RenderViewCached(ImgImage *img, const ImgRect *dest, int scrollX, int scrollY, double zoom,
                                    int fit, int width, int height, int bpp);

/* The rows of a rectangle of a tiled image (clamped to it; out: the clamped one) at a scale, in
 * bands of at most 10,240 bytes of BGR rows, top row first, handed to the callback (rows, row
 * count, width, first row index, data), which answers 0 to stop (-5). */
typedef int (*ImgRowsFn)(const uint8_t *rows, int rowCount, int width, int firstRow, void *data);
int ImgImage_RenderRows(ImgImage *img, ImgRect *rect, double scale, ImgRowsFn callback, void *data);
/* Rows per band and band count for rows of rowBytes; the band buffer's size. */
int ImgRows_BandSize(int *rowsPerBand, int *bandCount, int rows, int rowBytes);
#endif
