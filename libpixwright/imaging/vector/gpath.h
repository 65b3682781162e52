/* Lengths of paths for the dash walk: a small path built from a command list, each curve
 * measured by adaptive midpoint subdivision into a table of cumulative chord lengths. Q15. */
#ifndef PIXWRIGHT_GPATH_H
#define PIXWRIGHT_GPATH_H

#include <stdint.h>

#include "gellipse.h"

enum {
    GPATH_MOVE = 1,
    GPATH_LINE = 2,
    GPATH_CUBIC = 3,
    GPATH_QUAD = 4,
    GPATH_CLOSE = 5,
    GPATH_MAX_DEPTH = 12, /* a table of at most 4096 entries, however bent the curve */
};

typedef struct GPathSegment {
    int32_t *points;            /* pointCount (x, y) pairs, then the length table of a curve */
    int32_t *lengths;           /* null for a line */
    uint16_t pointCount;        /* 2 line, 3 quadratic, 4 cubic */
    uint16_t entries;           /* entries of the length table */
    int32_t length;
    struct GPathSegment *next;
} GPathSegment;

typedef struct GPath {
    GPathSegment *first;
    int32_t length;
    int32_t unused;
} GPath;

GPath *GPath_Create(const GPoint *points, int pointCount, const uint8_t *commands, int commandCount);
int GPath_AppendCommands(GPath *path, const GPoint *points, int pointCount, const uint8_t *commands,
                         int commandCount);
int32_t GPath_Length(const GPath *path);
void GPath_Delete(GPath *path);
int GPathSegment_Init(GPathSegment *segment, const GPoint *points, int n);

#endif
