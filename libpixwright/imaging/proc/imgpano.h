/* The panorama stitcher: frames of a sweep projected onto a cylinder, placed by matching edge maps
 * of their overlap with the kept end of the previous frame, cross-faded, and handed to an output
 * sink row by row as soon as rows are final. A horizontal sweep (direction 0) comes out turned:
 * each output row is a frame column read from the frame's last row to its first. */
#ifndef PIXWRIGHT_IMGPANO_H
#define PIXWRIGHT_IMGPANO_H

#include <stdint.h>

#include "imgimage.h"

typedef void *(*ImgPanoOpenFn)(const char *name, int rowLength, int rowBytes, int quality);
typedef int (*ImgPanoWriteFn)(void *handle, const uint8_t *row);
typedef void (*ImgPanoCloseFn)(const char *name, void *handle, int direction);

typedef struct ImgPanoStitcher {
    char magic[4];              /* "PMK" */
    char *name;
    uint8_t *strip;             /* the kept end of the last frame, in sweep order (see imgpano.cpp) */
    int stripOwned;
    uint8_t *row;               /* one output row */
    int width, height, bpp;     /* the frame */
    int cross;                  /* sideways shift of the last frame */
    int stripWidth, stripHeight; /* in frame orientation */
    int focal;
    int margin;                 /* depth of the matched overlap */
    int quality;
    int minCross, maxCross, lastCross;
    int direction;
    int firstDone, healthy;
    void *handle;
    ImgPanoOpenFn open;
    ImgPanoWriteFn write;
    ImgPanoCloseFn close;
    int rowsWritten;
    uint8_t *work;              /* the frame in sweep order (turned for direction 0) */
    uint8_t *warped;
    int warpedRows;
} ImgPanoStitcher;

/* Frames are 24-bit B, G, R, rows padded to 4 bytes; other depths are refused (null). */
ImgPanoStitcher *ImgPano_Create(const char *name, int width, int height, int bpp, int unused, int direction,
                                int quality, uint8_t *stripBuffer);
int ImgPano_SetCallbacks(ImgPanoStitcher *st, ImgPanoOpenFn open, ImgPanoWriteFn write, ImgPanoCloseFn close);
int ImgPano_AddFrame(ImgPanoStitcher *st, uint8_t *frame);
int ImgPano_Finish(ImgPanoStitcher *st, ImgRect *out);

/* Vertical-sweep projection of a packed 24-bit picture (rows of width * 3 bytes) into out, which
 * holds as many rows; the warped height, or 0. */
int ImgPano_WarpRows(const uint8_t *in, uint8_t *out, int width, int height, int focal);
/* The same for a horizontal sweep (columns and rows exchanged): out holds rows of the warped
 * width, which is returned (0 on failure). */
int ImgPano_WarpColumns(const uint8_t *in, uint8_t *out, int width, int height, int focal);
/* 16-bit Laplacian of 4x4 block sums over the region (left, top, right, bottom) of a packed
 * 24-bit picture; columns and rows of the map; null without memory or an empty region. */
uint16_t *ImgPano_EdgeMap(const uint8_t *picture, int width, const ImgRect *region, int *columns, int *rows);
/* The best offset (j, i) of the frame map against the strip map within +-reach blocks; its cost. */
int64_t ImgPano_Match(const uint16_t *strip, const uint16_t *frame, int columns, int rows, int reach, int *j, int *i);

#endif
