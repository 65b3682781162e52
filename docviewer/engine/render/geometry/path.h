#pragma once
// The engine's one vector-shape record: a growable array of 32-bit words holding element codes
// and their points, optionally packed into a delta-coded bit stream for the glyph caches.
#include "geom_matrix.h"
#include "geom_rect.h"

#include <cstddef>
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;

enum {
    PATH_ERR_NO_CURRENT_POINT = 256,
    PATH_ERR_BAD_ELEMENT = 259,

    PATH_CODE_END = 0,
    PATH_CODE_HIDDEN_LINE = 1,
    PATH_CODE_CLOSE = 4,
    PATH_CODE_LINE = 5,
    PATH_CODE_QUAD = 6,
    PATH_CODE_CUBIC = 7,
    PATH_CODE_MOVE = 9,

    PATH_STATE_NONE = 0,
    PATH_STATE_MOVE = 1,
    PATH_STATE_HIDDEN = 2,
    PATH_STATE_LINE = 3,
    PATH_STATE_QUAD = 4,
    PATH_STATE_CUBIC = 5,
    PATH_STATE_PACKED = 7,

    PATH_INITIAL_WORDS = 256
};

typedef struct Path {
    int32_t *end;      /* first free word after the stored elements */
    int32_t *buffer;   /* element buffer, owned by the path */
    int32_t *lastMove; /* the current subpath's move-to element */
    int32_t capacity;  /* buffer size in words */
    int32_t count;     /* elements stored */
    int32_t unitScale; /* path units per inch-scale unit; 0x10000 for layout and agents */
    int32_t state;     /* what the last element was; 7 when packed */
} Path;

/* A walk callback: the element's points (null for the end slot), user data, the previous point
 * and the current subpath's start (null when none). Non-zero stops the walk and is returned. */
typedef int (*Path_WalkFn)(const Point *points, void *user, const Point *prev, const Point *start);

typedef struct Path_WalkTable {
    Path_WalkFn fn[16]; /* indexed by element code; slot 0 is called at the end of an open path */
} Path_WalkTable;

/* Gives the flattener's pieces to the caller: non-zero stops the flattening and is returned. */
typedef int (*Path_PointFn)(const Point *p, void *user);

// A table whose slots that no well-formed path reaches return 259, and every other slot is null.
void Path_WalkTable_init(Path_WalkTable *table);

int Path_create(Path **out, int32_t unitScale);
void Path_destroy(Path *path);
void Path_reset(Path *path);
int Path_moveTo(Path *path, int32_t x, int32_t y);
int Path_lineTo(Path *path, int32_t x, int32_t y);
int Path_hiddenLineTo(Path *path, int32_t x, int32_t y);
int Path_quadTo(Path *path, int32_t cx, int32_t cy, int32_t x, int32_t y);
int Path_curveTo(Path *path, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t x, int32_t y);
int Path_close(Path *path);
int Path_addRect(Path *path, const Rect *r);
int Path_addArc(Path *path, const Rect *r, int32_t sx, int32_t sy, int32_t ex, int32_t ey);
int Path_compact(Path *path);
int Path_pack(Path *path);
int Path_unpack(Path *dst, const Path *src);
Path *Path_copy(const Path *path);
// Bytes Path_copyFlat needs for src.
size_t Path_flatSize(const Path *src);
Path *Path_copyFlat(void *block, const Path *src);
int Path_reserveFor(Path *dst, const Path *src);
int Path_transform(Path *dst, const Path *src, const Matrix *m);
void Path_translate(Path *path, int32_t dx, int32_t dy);
int Path_getCurrentPoint(const Path *path, Point *out);
int32_t *Path_getData(const Path *path);
int32_t Path_getDataSize(const Path *path);
int Path_isEmpty(const Path *path);
int Path_walk(const Path *path, const Path_WalkTable *table, void *user);
int Path_getBounds(Engine_Context *ctx, const Path *path, Rect *out);
int Path_getTransformedBounds(Engine_Context *ctx, const Path *path, const Matrix *m, Rect *out);
int Path_flattenQuadratic(const Point pts[3], Path_PointFn fn, void *user, const Rect *clip);
int Path_flattenCubic(const Point pts[4], Path_PointFn fn, void *user, const Rect *clip);
