/* Inverse DCT family: fast and accurate 8x8, and the reduced 4x4, 2x2 and 1x1 outputs. */
#ifndef PIXWRIGHT_JPEGIDCT_H
#define PIXWRIGHT_JPEGIDCT_H

#include <stdint.h>

#include "jpegmem.h"

int ImgJpegIdct_Fast8x8(const int32_t *mult, const int16_t *in, uint8_t *out, ImgJpegArena *arena);
int ImgJpegIdct_Accurate8x8(const uint16_t *quant, const int16_t *in, uint8_t *out, ImgJpegArena *arena);
void ImgJpegIdct_4x4(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_2x2(const int32_t *mult, const int16_t *in, uint8_t *out);
void ImgJpegIdct_1x1(const int32_t *mult, const int16_t *in, uint8_t *out);

#endif
