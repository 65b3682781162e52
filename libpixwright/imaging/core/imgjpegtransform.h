/* Transform codes of the JPEG block-grid edits and the pieces of a transform that work on one
 * MCU: where an output block comes from in the source, aligning a rectangle to the MCU grid, and
 * turning or mirroring a block of decoded pixels. */
#ifndef PIXWRIGHT_IMGJPEGTRANSFORM_H
#define PIXWRIGHT_IMGJPEGTRANSFORM_H

#include "imgfw.h"
#include "imgpool.h"
#include "imgresult.h"
#include "imgstream.h"

#include <cstdint>

/* Where output pixel (X, Y) comes from in the source rectangle (right and bottom exclusive). */
typedef enum ImgJpegTransform {
    IMG_JPEG_TRANSFORM_NONE = 0,        /* (left + X, top + Y) */
    IMG_JPEG_TRANSFORM_MIRROR = 1,      /* left-right */
    IMG_JPEG_TRANSFORM_FLIP = 2,        /* top-bottom */
    IMG_JPEG_TRANSFORM_ROT90 = 3,       /* a quarter turn clockwise */
    IMG_JPEG_TRANSFORM_ROT180 = 4,
    IMG_JPEG_TRANSFORM_ROT270 = 5,
    IMG_JPEG_TRANSFORM_TRANSPOSE = 6,
    IMG_JPEG_TRANSFORM_TRANSVERSE = 7
} ImgJpegTransform;

/* The code of turning by angle (0, 90, 180, 270 clockwise) and then mirroring (kind 0 none,
 * 1 top-bottom, 2 left-right, 3 both); any other kind or angle gives 0. */
int ImgJpegTransform_FromMirrorAngle(int mirrorKind, int angle);
/* The source rectangle within src that the output rectangle out comes from under the code; it
 * has out's size, its sides exchanged for the codes that turn by a quarter. */
void ImgJpegTransform_MapRect(int code, const ImgRect *src, const ImgRect *out, ImgRect *result);
/* Fits rect (source pixels, or none for the whole picture) to the MCU grid: without snap its
 * sides must lie on the grid; with snap they are rounded to it within the whole MCUs of the
 * picture. The code and the output size are returned; 1 when the edit is possible, else 0. */
int ImgJpegTransform_AlignRect(int32_t width, int32_t height, int32_t mcuWidth, int32_t mcuHeight, ImgRect *rect,
                               int mirrorKind, int angle, int snap, int *code, int32_t *outWidth,
                               int32_t *outHeight);
/* Turns or mirrors one block of width x height pixels of bits 8 or 24 by the code from src into
 * dst. Codes that keep the sides keep the row stride; the others write width rows of height pixels
 * with rows padded to 4 bytes. -1 for a bad code, bits or size, else 0. */
int ImgJpegTransform_Pixels(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t stride,
                            int code, int bits);

/* The step-by-step transform job (imgjpegjob.cpp, in the engine library): the source JPEG turned,
 * mirrored and cut to rect one output MCU at a time. */
typedef struct ImgJpegTransformJob ImgJpegTransformJob;
/* Pixels of one decoded MCU (or run) that the caller may change: rows of bits 24 (B, G, R) or 8
 * with rowStride bytes, whose first pixel is rect's top-left (source picture pixels). */
typedef ImgResult (*ImgJpegRegionPixelFn)(uint8_t *pixels, const ImgRect *rect, int bits, int mode,
                                          int32_t rowStride, void *user);
/* Opens the job over the source (its position kept) writing to out: rect (source pixels, or none
 * for the whole picture) is snapped to the whole MCUs and written back; mode 0 moves the coded
 * coefficients, 2 decodes, hands over and encodes the pixels, 1 only counts. Quarter turns need
 * square MCUs; what cannot lie on the grid gives 0x4200F. *steps output MCUs. */
ImgResult ImgJpegTransform_Begin(ImgStream *source, ImgStream *out, ImgPool *pool, ImgRect *rect, int mirrorKind,
                                 int angle, int mode, int snap, ImgJpegTransformJob **job, int *steps);
/* The next output MCU; 0x42009 when none is left. */
ImgResult ImgJpegTransform_Step(ImgJpegTransformJob *job, ImgJpegRegionPixelFn fn, void *user);
/* Finishes the file (every step done, else 0x42009) and frees the job; 0x42008 for none. */
ImgResult ImgJpegTransform_End(ImgJpegTransformJob *job);

#endif
