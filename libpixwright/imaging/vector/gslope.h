/* The slope table of the stroker: the unit vector of a direction from its slope, with one ratio
 * and no square root, and the half-pen-width offsets built from it. The mesh carries one table
 * and passes its line width and pen inverse. */
#ifndef PIXWRIGHT_GSLOPE_H
#define PIXWRIGHT_GSLOPE_H

#include <stdint.h>

#include "gfix.h"

enum { GSLOPE_ENTRIES = 256, GSLOPE_DIAGONAL = 23167 };

typedef struct GSlopeTable {
    int32_t slopeSin[GSLOPE_ENTRIES];   /* sine of the angle whose tangent is i / 256 */
    int32_t slopeCos[GSLOPE_ENTRIES];
} GSlopeTable;

void GSlope_Init(GSlopeTable *table);
/* The Q15 unit normal (-dy, dx) / |d| of d = (x1 - x0, y1 - y0). */
void GSlope_UnitNormal(const GSlopeTable *table, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t *nx,
                       int32_t *ny);
/* That normal times width >> 1. */
void GSlope_PenOffset(const GSlopeTable *table, int32_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t *ox, int32_t *oy);
/* As GSlope_PenOffset, the direction first mapped into pen space when a pen inverse is given. */
void GSlope_PenOffsetXf(const GSlopeTable *table, int32_t width, const GMatrix *penInverse, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, int32_t *ox, int32_t *oy);

#endif
