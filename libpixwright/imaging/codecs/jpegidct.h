/* Inverse DCT family: fast and accurate 8x8, and the reduced 4x4, 2x2 and 1x1 outputs. */
#ifndef PIXWRIGHT_JPEGIDCT_H
#define PIXWRIGHT_JPEGIDCT_H

#include <stdint.h>

#include "jpegmem.h"

int ImgJpegIdct_Fast8x8(const int32_t *mult, const int16_t *in, uint8_t *out, ImgJpegArena *arena);
int ImgJpegIdct_Accurate8x8(const uint16_t *quant, const int16_t *in, uint8_t *out, ImgJpegArena *arena);
/* The same transform in vector registers, where the machine has them: 1 when it wrote the
 * block, 0 (nothing written) when the block's values leave the range it computes exactly. */
int ImgJpegIdct_Accurate8x8Vector(const uint16_t *quant, const int16_t *in, uint8_t *out);
/* Whether the codec may use its fast forms (vector transforms and colour conversion, the
 * multiplying quantiser; on by default); the previous setting. Tests turn them off to compare
 * the outputs with the plain routines'. */
int ImgJpeg_SetVectorPaths(int on);
int ImgJpeg_VectorPaths(void);
void ImgJpegIdct_4x4(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_2x2(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_1x1(const int32_t *mult, const int16_t *in, uint8_t *out);

#endif
