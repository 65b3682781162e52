/* The image library's fixed point: Q15 for zooms, view rectangles and effect strengths (the
 * same product and quotient the vector graphics use) and Q25 for finer geometry. */
#ifndef PIXWRIGHT_IMGFIX_H
#define PIXWRIGHT_IMGFIX_H

#include <stdint.h>

int32_t ImgFix_Mul(int32_t a, int32_t b);
int32_t ImgFix_Div(int32_t a, int32_t b);
int32_t ImgFix_Mul25(int32_t a, int32_t b, int shiftA, int shiftB);
int32_t ImgFix_MulInt25(int32_t a, int32_t n);

#endif
