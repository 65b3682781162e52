#pragma once
// Recorded path lists: many small filled or stroked paths kept in one word buffer, each record
// carrying only the drawing-state values that changed since the record before it.
#include "edr_types.h"
#include "geom_matrix.h"
#include "geom_rect.h"

struct Path;
struct StrokeStyle;
struct Edr_Node;

// Drawing state, nine words. A colour holds RGB in its low 24 bits and the opacity on top; one
// not above 0xFFFFFF means no fill or no stroke. Style bits: bit 0 and the two-bit fields 1-2,
// 3-4 and 5-6 (join, cap and dash kinds).
typedef struct Edr_PathState {
    uint32_t fill;
    uint32_t stroke;
    uint32_t fillRule; /* bit 0: even-odd */
    uint32_t style;
    int32_t width;     /* 16.16 */
    int32_t width2;    /* 16.16 */
    int32_t dash[2];
    int32_t last;      /* reset to 0 by every record */
} Edr_PathState;

typedef struct Edr_PathList {
    Edr_PathState state;
    size_t used, capacity; /* in words */
    uint32_t *words;
} Edr_PathList;

typedef struct Edr_PathRecord {
    uint32_t flags;
    uint32_t reserved;     /* packed bounds in shape data */
    int32_t elementCount;
    const int32_t *path;
    int32_t wordCount;
} Edr_PathRecord;

enum {
    EDR_PATHLIST_FIRST_CAPACITY = 16384,
    EDR_PREC_FILL = 1u << 0,
    EDR_PREC_STROKE = 1u << 1,
    EDR_PREC_STROKED = 1u << 2,
    EDR_PREC_EVEN_ODD = 1u << 3,
    EDR_PREC_WIDTH = 1u << 4,
    EDR_PREC_WIDTH2 = 1u << 8,
    EDR_PREC_DASH1 = 1u << 13,
    EDR_PREC_DASH2 = 1u << 14,
    EDR_PREC_ELEMENTS_SHIFT = 15,
    EDR_PREC_WORDS_SHIFT = 23
};

void Edr_PathState_initDefault(Edr_PathState *state);
void Edr_PathList_init(Edr_PathList *list);
void Edr_PathList_finalise(Edr_PathList *list);
// One record for the path drawn with the state; the path is left as it was. 0 also for a null
// or empty path; 1 when memory is short.
int Edr_PathList_append(Edr_PathList *list, const struct Path *path, const Edr_PathState *state);
// Decodes the record at *position into state and record and moves past it; 0, or 1 when the
// record runs past end.
int Edr_PathList_readRecord(const uint32_t **position, const uint32_t *end, Edr_PathRecord *record,
                            Edr_PathState *state);
// True when both sequences of `count` words hold the same records (reserved words aside).
int Edr_PathList_equal(const uint32_t *words, const uint32_t *other, size_t count);

// ---- Shape data: the records of a shape-data node ----
// The record's path words as a read-only path (nothing owned; valid while the words are).
void Edr_PathRecord_view(const Edr_PathRecord *record, struct Path *out);
// The stroke of a state as the stroker takes it.
void Edr_PathState_strokeStyle(const Edr_PathState *state, struct StrokeStyle *out);
static inline int Edr_PathState_hasFill(const Edr_PathState *state) { return state->fill > 0xFFFFFFu; }
static inline int Edr_PathState_hasStroke(const Edr_PathState *state) { return state->stroke > 0xFFFFFFu; }
// The record's path bounds drawn with the state (its stroke included), through matrix when one
// is given.
int Edr_PathRecord_bounds(Engine_Context *ctx, const Edr_PathRecord *record, const Edr_PathState *state,
                          const Matrix *matrix, Rect *out);
// Computes every record's bounds (with its stroke) and the overall bounds, then writes each
// record's packed bounds into its reserved word. All records empty: the overall bounds stay
// Rect_emptyBounds and every packed word is 0. 1 for records running past the end.
int Edr_ShapeData_computeBounds(Engine_Context *ctx, uint32_t *words, size_t count, Rect *out);
// One record's packed bounds within the overall box (bytes x0, x1, y0, y1, lowest first).
uint32_t Edr_ShapeData_packBounds(const Rect *record, const Rect *overall);
// True when the node is shape data holding the same records (their packed bounds aside).
int Edr_ShapeData_equalsNode(const uint32_t *words, size_t count, const struct Edr_Node *node);
