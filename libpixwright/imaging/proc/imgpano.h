/* The panorama stitcher: frames of a sweep projected onto a cylinder, placed by matching edge maps
 * of their overlap with the kept end of the previous frame, cross-faded, and handed to an output
 * sink row by row as soon as rows are final. A horizontal sweep (direction 0) comes out turned:
 * each output row is a frame column read from the frame's last row to its first. */
#ifndef PIXWRIGHT_IMGPANO_H
#define PIXWRIGHT_IMGPANO_H

#include <stdint.h>

#include "imgimage.h"

typedef void *(*ImgPanoOpenFn)(const char *name, int rowLength, int rowBytes, int quality);
/* The write and close functions answer nonzero when the row or the whole output was taken; a 0
 * means the output is not the stitch, and the stitcher reports it (see ImgPano_Finish). */
typedef int (*ImgPanoWriteFn)(void *handle, const uint8_t *row);
typedef int (*ImgPanoCloseFn)(const char *name, void *handle, int direction);

/* ImgPano_Finish's answer when the sink refused a row or failed to close */
enum { IMG_PANO_OUTPUT_FAILED = -360 };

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
    uint8_t *work;              /* the warped frame in sweep order (turned for direction 0) */
    int warpedRows;             /* of work */
    uint8_t *wide;              /* one output row widened from 5-6-5 */
    uint8_t *shown;             /* a caller's strip buffer of a horizontal sweep (see ImgPano_Create) */
    int outputFailed;           /* the sink refused a row: the sweep ends there */
} ImgPanoStitcher;

/* Frames are 24-bit B, G, R or 16-bit 5-6-5 (little-endian), rows padded to 4 bytes; other depths
 * are refused (null). The sink always gets 24-bit rows. A caller's strip buffer holds the strip in
 * frame orientation, strip height rows of strip width pixels padded to 4 bytes; a horizontal
 * sweep keeps its own strip in sweep order and copies it there, turned back, after every frame. */
ImgPanoStitcher *ImgPano_Create(const char *name, int width, int height, int bpp, int unused, int direction,
                                int quality, uint8_t *stripBuffer);
int ImgPano_SetCallbacks(ImgPanoStitcher *st, ImgPanoOpenFn open, ImgPanoWriteFn write, ImgPanoCloseFn close);
/* The frame is only read: it is warped in the stitcher's own sweep-order copy (a host may hand the
 * frame it shows). A row the sink refuses fails the frame (outputFailed is set) and ends the sweep:
 * no later row is offered. */
int ImgPano_AddFrame(ImgPanoStitcher *st, uint8_t *frame);
/* 0 when the output is whole or was never opened; IMG_PANO_OUTPUT_FAILED when the sink refused a
 * row (of a frame or of the flush) or its close failed, and then the rectangle is not filled. */
int ImgPano_Finish(ImgPanoStitcher *st, ImgRect *out);

/* The cylindrical projection for a vertical sweep, in place on a frame of 16- or 24-bit pixels
 * whose rows are padded to 4 bytes: the warped rows come first and the height becomes their count
 * (the width stays). True on success; false for a bad argument or without memory. */
int ImgPano_WarpRows(uint8_t *frame, int *width, int *height, int bpp, int focal);
/* The same for a horizontal sweep, columns and rows exchanged: the warped columns come first in
 * each row (rows keep their padded length) and the width becomes their count. */
int ImgPano_WarpColumns(uint8_t *frame, int *width, int *height, int bpp, int focal);
/* 16-bit Laplacian of 4x4 block sums over the region (left, top, right, bottom) of a frame of
 * width x height pixels (rows padded to 4 bytes; 5-6-5 pixels count blue x 8, green x 4, red x 8);
 * width and height become the map's columns and rows. Null without memory, for an empty region
 * or one reaching outside the frame. */
uint16_t *ImgPano_EdgeMap(const uint8_t *frame, int *width, int *height, int bpp, const ImgRect *region);
/* The best offset (j, i) of the frame map against the strip map, within the stitcher's reach of
 * (W + H) / 70 blocks; its cost. Without maps or a stitcher, or with maps no wider and higher than
 * twice the reach, the offset is (0, 0) and the cost the limit (nothing matched). */
int64_t ImgPano_Match(const uint16_t *strip, const uint16_t *frame, int columns, int rows, int offset[2],
                      const ImgPanoStitcher *st);

#endif
