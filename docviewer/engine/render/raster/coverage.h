#pragma once
// Scan conversion: the crossings of a path's edges with sample lines, 2^s sub-rows per pixel row
// (s = 0 to 3), walked into per-pixel coverage under the non-zero or even-odd rule.
//
// A crossing is one word: bit 31 set when the edge runs toward smaller y, bits 0-30 its x in units
// of 1/2^s pixel. Each sub-row's list is a count word followed by its crossings.
#include "path.h"
#include "plotter.h"

#include <cstdint>

static const uint32_t COVERAGE_DIR_DOWN = 0x80000000u;
static const uint32_t COVERAGE_X_MASK = 0x7FFFFFFF;
static const int COVERAGE_MAX_SHIFT = 3;

// Upper bounds of the words each sub-row list needs (1 + crossings), added into counts (zeroed by
// the caller); returns their sum.
int64_t Coverage_countCrossings(const Path *path, int32_t *counts, int32_t subRows, int32_t yOffset, int s,
                                int hiddenLines);
// Appends every crossing of the path to its sub-row's list (each list's count word starts at 0).
void Coverage_addCrossings(const Path *path, uint32_t **rowPtrs, int32_t subRows, int32_t yOffset, int s,
                           int hiddenLines);
// One straight edge in 24.8 units, the y offset applied; shift is 8 - s.
void Coverage_addLineCrossings(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t **rowPtrs, int32_t subRows,
                               int shift);
// Sorts each list by x (direction bit ignored).
void Coverage_sortLists(uint32_t **rowPtrs, int32_t subRows);

/* Where the rows of a band are drawn. A colour source or constant alpha is given with stride 0. */
typedef struct CoverageTarget {
    uint8_t *dst;
    int32_t dstStride;
    const void *source;
    int32_t srcStride;
    const void *mask;
    int32_t maskStride;
    Plotter_SetupFn setup;
} CoverageTarget;

// Paints rows top to bottom; topSubRow is the table index of the lowest sub-row of the top pixel row.
void Coverage_drawRows(const CoverageTarget *t, uint32_t *const *rowPtrs, int32_t topSubRow, int32_t width,
                       int32_t rows, int32_t startColumn, int fillRule, int s, const uint8_t *edgeTable);

// Encodes rows (s = 3) as coverage-run codes from the bottom row up: rowEntries[i] for pixel row i
// from the top. Returns the rows still to do (0 when finished) when the code area runs out;
// *written is the code bytes used.
int32_t Coverage_encodeMask(uint32_t *const *rowPtrs, int32_t topSubRow, int32_t width, int32_t rows,
                            int32_t startColumn, int fillRule, uint32_t *rowEntries, uint8_t *codes,
                            uint8_t *codesEnd, size_t *written, const uint8_t *edgeTable);

// 1 when the sample at column x of a one-sub-row list is inside.
int Coverage_testPoint(int32_t x, const uint32_t *list, int fillRule);
