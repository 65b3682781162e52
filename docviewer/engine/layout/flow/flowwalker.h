#pragma once
// The inline content of a block as a flat sequence: the walker descends through inline elements,
// computes every node's style on the way, applies style-change nodes to the running style, and
// reports text, leaves, block-level, floated and positioned elements. The cursor buffers what
// the walker reported so that a line can be re-read after a rewind.
#include <cstdint>

#include "edr_node.h"
#include "layout_style.h"

typedef struct FlowWalkerLevel {
    Edr_Node *node;
    LayoutStyle *style;
    int32_t dx, dy; /* the relative offsets of the node's inline ancestors in the walk, summed */
    // How far its inline ancestors' vertical-align raise the node's baseline (y up): above the
    // line's baseline, or inside an ancestor aligned to the line box's top or bottom (align:
    // ITEM_FLAG_ALIGN_TOP or _BOTTOM) above that ancestor's baseline. alignGroup numbers that
    // ancestor within the walk (0: none).
    int32_t shift;
    uint32_t align;
    int32_t alignGroup;
} FlowWalkerLevel;

// How far an inline element's vertical-align raises its content's baseline above its parent's
// (y up), or the line-box alignment flag it asks for instead (top, bottom); parent is the
// element's parent's style.
typedef int (*FlowWalker_ShiftRoutine)(void *user, LayoutStyle *parent, LayoutStyle *element, int32_t *shift,
                                       uint32_t *align);

typedef struct FlowWalker {
    const LayoutStyleOps *ops;
    Edr_Doc *doc;
    LayoutStyle *rootStyle;
    Edr_Node *lastNode;
    LayoutStyle *lastStyle;
    FlowWalkerLevel *levels;
    int32_t depth, capacity;
    int descend, skip;
    int staticOnly;            /* relative offsets are not applied (fit-width layout) */
    int32_t lastDx, lastDy;    /* the offsets of the node FlowWalker_next reported last */
    int32_t lastShift;
    uint32_t lastAlign;
    int32_t lastAlignGroup;
    int32_t alignGroups;       /* the groups numbered so far */
    LayoutStyle *lastParent;   /* its parent's style (a reference), null at the walk's top */
    // Set by a caller that builds lines (null: no element shifts its content).
    FlowWalker_ShiftRoutine shiftOf;
    void *shiftUser;
} FlowWalker;

// shiftOf (with shiftUser): how inline elements shift their content, for a walk that builds lines.
// staticOnly: relative offsets are not applied (set here: the walk descends into the first inline
// elements at once).
int FlowWalker_create(const LayoutStyleOps *ops, Edr_Doc *doc, Edr_Node *parent, LayoutStyle *parentStyle,
                      FlowWalker **out, FlowWalker_ShiftRoutine shiftOf = nullptr, void *shiftUser = nullptr,
                      int staticOnly = 0);
// out null at the end. breakable: 0 only between two text nodes that join without white space.
int FlowWalker_next(FlowWalker *w, Edr_Node **out, LayoutStyle **style, int *breakable, int *finished);
void FlowWalker_destroy(FlowWalker *w);

enum { CURSOR_ANCHORED = 2 };

// An anchored object of a word-processing document (flow_anchored.cpp).
int Layout_isAnchoredObject(const LayoutStyleOps *ops, LayoutStyle *style);

typedef struct CursorEntry {
    LayoutStyle *style; /* a reference held by the cursor */
    Edr_Node *node;     /* null at the end */
    int32_t offset;     /* characters of a text node already placed */
    int32_t floated;    /* 1: a CSS float; CURSOR_ANCHORED: an anchored object */
    int32_t breakable;
    int32_t spare;
    int32_t repeat;
    int32_t dx, dy;     /* where relatively positioned inline ancestors move its items */
    int32_t shift;      /* how far vertical-align of its inline ancestors raises its baseline (y up) */
    uint32_t align;     /* the line-box alignment flag it takes from an ancestor (0: none) ... */
    int32_t alignGroup; /* ... and that ancestor's number: the shift is from its baseline */
    LayoutStyle *parent; /* the style of the node's parent (a reference held by the cursor), or null */
} CursorEntry;

typedef struct EntryList {
    CursorEntry *items;
    int32_t read, count, capacity;
} EntryList;

typedef struct ElementCursor {
    FlowWalker *walker;
    EntryList main;
    EntryList deferred;
    int32_t markIndex, markOffset;
    int stopAtPosition;      /* a position change (absolute or a pair) is handed out as the end */
    int stopAtUnalignedCell; /* so is an element whose engine anchor is not top, middle or bottom */
    int floatDetectionOff;
} ElementCursor;

int ElementCursor_create(ElementCursor **out, const LayoutStyleOps *ops, Edr_Doc *doc, Edr_Node *block,
                         LayoutStyle *blockStyle, int floatDetectionOff, FlowWalker_ShiftRoutine shiftOf = nullptr,
                         void *shiftUser = nullptr, int staticOnly = 0);
void ElementCursor_destroy(ElementCursor *c);
int ElementCursor_next(ElementCursor *c, CursorEntry *out);
void ElementCursor_pushBack(ElementCursor *c, const CursorEntry *entry);
int ElementCursor_defer(ElementCursor *c, const CursorEntry *entry);
void ElementCursor_nextDeferred(ElementCursor *c, CursorEntry *out);
void ElementCursor_dropConsumed(ElementCursor *c);
void ElementCursor_mark(ElementCursor *c);
void ElementCursor_rewindToMark(ElementCursor *c);
int ElementCursor_atMark(ElementCursor *c);
// While a stop is set, ElementCursor_next hands out no node where the stop applies (the entry
// stays in place, read again once the stop is cleared), so that a caller's loop ends there.
void ElementCursor_setStopAtPosition(ElementCursor *c);
void ElementCursor_clearStopAtPosition(ElementCursor *c);
void ElementCursor_setStopAtUnalignedCell(ElementCursor *c);
void ElementCursor_clearStopAtUnalignedCell(ElementCursor *c);
