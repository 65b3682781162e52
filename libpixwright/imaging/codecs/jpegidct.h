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
/* The same on two consecutive blocks of one table (64 coefficients, then 64 samples, apart) in
 * AVX2 registers where the processor has them and ImgJpeg_WideVectors allows: 1 when it wrote
 * both, 0 (nothing written) otherwise, also when either block leaves the exact range. */
int ImgJpegIdct_Accurate8x8PairVector(const uint16_t *quant, const int16_t *in, uint8_t *out);
/* The same on any two blocks of one table, each with its own place for the samples. */
int ImgJpegIdct_Accurate8x8TwoVector(const uint16_t *quant, const int16_t *first, const int16_t *second,
                                     uint8_t *firstOut, uint8_t *secondOut);
/* Which of the codec's fast forms (vector transforms and colour conversion, the multiplying
 * quantiser, the table-driven Huffman loops) may run: none, those in SSE2 registers, or also
 * those in AVX2 registers where the processor has them (the default); the previous setting.
 * Tests step down through them to compare each form's output with the plain routines'. */
enum { IMG_JPEG_PLAIN = 0, IMG_JPEG_VECTOR_SSE2 = 1, IMG_JPEG_VECTOR_AVX2 = 2 };
int ImgJpeg_SetVectorPaths(int level);
/* the setting: non-zero when any fast form may run */
int ImgJpeg_VectorPaths(void);
/* whether the AVX2 forms run: allowed and the processor has them */
int ImgJpeg_WideVectors(void);
void ImgJpegIdct_4x4(const int32_t *mult, const int16_t *in, uint8_t *out);
/* The 4x4 output in vector registers where the machine has them: 1 when it wrote the 16
 * samples (ImgJpegIdct_4x4's to the bit), 0 (nothing written) when a multiplier leaves 16 bits
 * or a coefficient or column result the range computed exactly. */
int ImgJpegIdct_4x4Vector(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_2x2(const int32_t *mult, const int16_t *in, uint8_t *out);
/* The same for the 2x2 output (the bound is 25000). */
int ImgJpegIdct_2x2Vector(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_1x1(const int32_t *mult, const int16_t *in, uint8_t *out);

#endif
