#pragma once
// Affine matrices in 16.16 fixed point: x' = a*x + c*y + tx, y' = b*x + d*y + ty (0x10000 is 1.0),
// and the precise form with 32.32 linear coefficients that image resampling needs.
#include "geom_rect.h"

#include <cstdint>

typedef struct Matrix {
    int32_t a, b, c, d, tx, ty;
} Matrix;

typedef struct PreciseMatrix {
    int64_t a, b, c, d; /* 32.32 */
    int32_t tx, ty;     /* 16.16 */
} PreciseMatrix;

const Matrix *Matrix_identity(void);
void Matrix_setIdentity(Matrix *m);
void Matrix_transformPoint(Point *out, int32_t x, int32_t y, const Matrix *m);
void Matrix_transformPoints(const Point *src, int count, Point *dst, const Matrix *m);
void Matrix_transformCubic(Point dst[4], const Point src[4], const Matrix *m);
void Matrix_transformQuadratic(Point dst[3], const Point src[3], const Matrix *m);
// m becomes m followed by n.
void Matrix_concat(Matrix *m, const Matrix *n);
void Matrix_multiply(Matrix *dst, const Matrix *m, const Matrix *n);
int64_t Matrix_determinant(const Matrix *m);
void Matrix_invert(Matrix *dst, const Matrix *src);
void Matrix_inverseTransformPoint(Point *out, int32_t x, int32_t y, const Matrix *m);
void Matrix_rotate(Matrix *m, int32_t angle);
void Matrix_translate(Matrix *m, int32_t dx, int32_t dy);
void Matrix_scaleBy(Matrix *m, int32_t s);
void PreciseMatrix_transformPoint(Point *out, int32_t x, int32_t y, const PreciseMatrix *p);
void PreciseMatrix_concat(PreciseMatrix *p, const Matrix *m);
