/* The mesh's records: one GSegment per line, quadratic or cubic of a shape and one GOutlineEdge
 * per edge of a stroke outline, the pools they come from (16 KB blocks cut into slices of 16
 * records), the constructors that store a segment top-first, the trivial-reject tests against the
 * clip box grown by the line margin, and the ordered inserts of the rendering loop. Coordinates
 * are mesh units: a block row is y >> 15, a sub-row y >> 13. */
#ifndef PIXWRIGHT_GSEGMENT_H
#define PIXWRIGHT_GSEGMENT_H

#include <stddef.h>
#include <stdint.h>

#include "gfix.h"

enum {
    GSEG_LINE = 0x10,
    GSEG_QUAD = 0x20,
    GSEG_CUBIC = 0x40,
    GSEG_KIND_MASK = 0x70,
    GSEG_XMAJOR = 1,
    GSEG_YMAJOR = 2,
    GSEG_HORIZONTAL = 4,
    GSEG_VERTICAL = 8,
    GSEG_CLASS_MASK = 0x0F,
    GCLIP_ALL_INSIDE = 0x10,    /* every point inside the outcode box */
    GCLIP_ABOVE = 0x20,         /* rejected with every point above the box */
    GARENA_BLOCK_BYTES = 16384, /* bytes of records in one block, after its link word */
    GPOOL_SLICE = 16,           /* records carved from a block at a time */
};

typedef struct GClipRecord {
    int32_t clipX0, clipX1, clipY0, clipY1;
    int32_t outX0, outY0, outX1, outY1; /* clip box grown by the line margin */
    int32_t inX0, inY0, inX1, inY1;     /* clip box shrunk by the line margin */
    int32_t rejectAll;                  /* the clip box is empty */
} GClipRecord;

typedef struct GOutlineEdge GOutlineEdge;

typedef struct GStrokeState {
    int16_t dashIndex;          /* negative: a solid line */
    int32_t dashDone;
    struct GStrokeState *prev, *next;
    int32_t leftEndX, leftEndY;
    int32_t rightEndX, rightEndY;
    int32_t open;
    int32_t endShaped;
    int32_t endLeftX, endLeftY;
    int32_t endRightX, endRightY;
    GOutlineEdge *first, *last, *cursor; /* outline edges by topY */
    int32_t unsorted;           /* 1 once edges were appended out of order (GStrokeState_SortEdges) */
} GStrokeState;

/* The common part of all three kinds; quadratics and cubics are the larger records below. */
typedef struct GSegment {
    uint16_t flags;
    uint16_t lineStyle;         /* 0: not stroked */
    struct GSegment *next, *prev;
    void *stepper;
    int32_t topX, topY;
    int32_t x1, y1;
    uint16_t fillLeft, fillRight;
    GStrokeState *stroke;
    int32_t x0;                 /* a line's "reversed" flag; a curve's start x */
} GSegment;

typedef struct GQuadSegment {
    GSegment base;
    int32_t y0;
    int32_t x2, y2;
} GQuadSegment;

typedef struct GCubicSegment {
    GSegment base;
    int32_t y0;
    int32_t x2, y2;
    int32_t x3, y3;
} GCubicSegment;

struct GOutlineEdge {
    uint16_t flags;             /* 0x14 once snapped to one sub-row */
    GOutlineEdge *next, *prev;
    void *stepper;
    int32_t topX, topY;
    int32_t x1, y1;
    uint16_t fillLeft, fillRight; /* side values: 1 inside the stroke */
};

typedef struct GQuadOutlineEdge {
    uint16_t flags;
    GOutlineEdge *next, *prev;
    void *stepper;
    int32_t topX, topY;
    int32_t x1, y1;             /* control point */
    int32_t x2, y2;             /* lower end point */
    uint16_t fillLeft, fillRight;
} GQuadOutlineEdge;

typedef struct GBlockArena {
    void *blocks;               /* chained through each block's first word */
    uint8_t *current;           /* null once used up */
    uint8_t *nextFree;
    int32_t used;
} GBlockArena;

/* List A holds the pool's records, list B their steppers; free records are chained through
 * their first word. */
typedef struct GRecordPool {
    void *listA, *listB;
    GBlockArena *arena;
    size_t sizeA, sizeB;
} GRecordPool;

GRecordPool *GRecordPool_Create(size_t sizeA, size_t sizeB);
void GRecordPool_Destroy(GRecordPool *pool);
void *GRecordPool_TakeA(GRecordPool *pool);
void *GRecordPool_TakeB(GRecordPool *pool);
void GRecordPool_GiveA(GRecordPool *pool, void *record);
void GRecordPool_GiveB(GRecordPool *pool, void *record);

GStrokeState *GStrokeState_New(int dashIndex, int32_t dashDone);
/* Puts edges appended out of order back in order of topY (stably); the cursor becomes the first. */
void GStrokeState_SortEdges(GStrokeState *state);
/* Gives an outline edge back with its stepper (and a curved edge's straight pieces). */
void GOutlineEdge_Give(GOutlineEdge *edge, GRecordPool *straightPool, GRecordPool *curvedPool);
/* Gives the state's outline edges back to the two outline pools and deletes the state. */
void GStrokeState_Delete(GStrokeState *state, GRecordPool *straightPool, GRecordPool *curvedPool);

GSegment *GSegment_NewLine(GRecordPool *pool, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int fillLeft,
                           int fillRight, int lineStyle, int dashIndex, int32_t dashDone);
GSegment *GSegment_NewQuad(GRecordPool *pool, int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2, int32_t y2,
                           int fillLeft, int fillRight, int lineStyle, int dashIndex, int32_t dashDone);
GSegment *GSegment_NewCubic(GRecordPool *pool, int32_t x0, int32_t y0, int32_t c1x, int32_t c1y, int32_t c2x,
                            int32_t c2y, int32_t x3, int32_t y3, int fillLeft, int fillRight, int lineStyle,
                            int dashIndex, int32_t dashDone);
GOutlineEdge *GOutlineEdge_NewLine(GRecordPool *pool, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int sideA,
                                   int sideB);

/* 1 keep, 0 reject; flags collects GCLIP_ALL_INSIDE and GCLIP_ABOVE. */
int GClip_TestLine(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t *flags);
int GClip_TestQuad(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t *cx, int32_t *cy, int32_t x2, int32_t y2,
                   uint16_t *flags);
int GClip_TestCubic(const GClipRecord *clip, int32_t x0, int32_t y0, int32_t *c1x, int32_t *c1y, int32_t c2x,
                    int32_t c2y, int32_t x3, int32_t y3, uint16_t *flags);

/* out = {xMin, yMin, xMax, yMax} of rect {x0, y0, x1, y1} mapped through the matrix. */
void GMatrix_BoundRect(int32_t out[4], const GMatrix *matrix, const int32_t rect[4]);

/* The pools a shape's records go back to. */
typedef struct GSegmentPools {
    GRecordPool *line, *quad, *cubic, *straightOutline, *curvedOutline;
} GSegmentPools;

/* A list of segments and the chain of stroke states detached from them. */
typedef struct GSegmentList {
    GSegment *first;
    GSegment *cursor;           /* the entry inserted last */
    GStrokeState *detached;
} GSegmentList;

/* The stepper shape the release routine and the x order need: the flattened pieces. */
typedef struct GCurvePieces {
    GSegment *first;            /* line pieces, each with its own stepper and stroke state */
} GCurvePieces;

void GMesh_FreeSegments(GSegmentList *list, const GSegmentPools *pools);

/* The order value of an entry: a line's current x comes from the caller. */
typedef int32_t (*GSegmentOrder)(const GSegment *segment);
void GMesh_InsertByX(GSegmentList *list, GSegment *segment, GSegmentOrder order);

typedef struct GStrokeList {
    GStrokeState *first, *cursor;
} GStrokeList;
void GMesh_InsertStroke(GStrokeList *list, GStrokeState *state, GRecordPool *straightPool, GRecordPool *curvedPool);

#endif
