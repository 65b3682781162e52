#pragma once
// The grid border item: a spreadsheet's cell fills and border lines drawn by one display item,
// each line a band whose thickness follows the border style, gathered into one path per colour.
#include <cstdint>

#include "displaylist.h"

typedef struct GridFill {
    uint8_t colour[4];
    Point corners[4]; /* item coordinates */
} GridFill;

typedef struct GridFillSet {
    int32_t count;
    GridFill *fills;
} GridFillSet;

// flags: bits 0-1 the start end's shape, bits 2-3 the finish end's, bits 4-15 the style code.
typedef struct GridHLine {
    uint8_t colour[4];
    int32_t x0, x1, y, width;
    uint32_t flags;
} GridHLine;

typedef struct GridVLine {
    uint8_t colour[4];
    int32_t x, y0, y1, width;
    uint32_t flags;
} GridVLine;

typedef struct GridDLine {
    uint8_t colour[4];
    int32_t x0, y0, x1, y1, width, style;
} GridDLine;

typedef struct GridLineSet {
    int32_t hCount, vCount, dCount;
    GridHLine *h;
    GridVLine *v;
    GridDLine *d;
} GridLineSet;

// Both sets belong to the grid layout that made the item.
typedef struct GridItem {
    DisplayItem head;
    const GridFillSet *fills;
    const GridLineSet *lines;
} GridItem;

extern const DisplayItemOps DisplayItem_gridOps;

// Half the thickness of a line of width and border style code style (0 for style 0).
int32_t GridLine_halfWidth(int32_t style, int32_t width);
// The band of a line as a quadrilateral P0..P3 (see the routines for the corner order).
void GridLine_horizontalBand(const GridHLine *line, Point out[4]);
void GridLine_verticalBand(const GridVLine *line, Point out[4]);
void GridLine_diagonalBand(const GridDLine *line, Point out[4]);
