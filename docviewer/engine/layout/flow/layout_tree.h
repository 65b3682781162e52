#pragma once
// The box tree of a view in deferred layout: one entry per block of the section, each laid out
// only when the view first reaches it, with a scroll anchor (an entry and an offset into it)
// so that content above can change height without the view jumping.
#include <cstdint>

#include "boxtree.h"
#include "edr_types.h"
#include "layout_item.h"
#include "pal_thread.h"


typedef struct SectionEntry {
    int32_t child;        /* index among the section's children */
    int32_t built;
    LayoutUnit height;    /* of the laid-out entry */
    DisplayItem *items;   /* owned: the entry's items, its top at y = 0 */
} SectionEntry;

typedef struct SectionAnchor {
    int32_t kind;         /* 0 before the start, 1 inside an entry, 2 past the end */
    int32_t index;
    LayoutUnit offset;    /* from the entry's top down to the view's top */
} SectionAnchor;

typedef struct SectionTree {
    Pal_Mutex mutex;
    Edr_Doc *doc;         /* not counted: the tree dies with the document's views */
    int32_t sectionIndex;
    LayoutUnit width;     /* the layout width of the entries */
    LayoutUnit viewHeight;
    SectionEntry *entries;
    int32_t count, capacity;
    SectionAnchor anchor;
    int32_t built;        /* entries laid out so far */
    int32_t moreBefore, moreAfter;
} SectionTree;

int SectionTree_create(SectionTree **out, Engine_Context *ctx, Edr_Doc *doc, int32_t sectionIndex, LayoutUnit width,
                   LayoutUnit viewHeight);
void SectionTree_destroy(SectionTree *tree);
int SectionTree_addEntry(SectionTree *tree, int32_t child);
// Lays out the entries the view shows from the anchor (the caller holds the document's read lock
// when locked is 1; otherwise it is taken here).
int SectionTree_fitView(SectionTree *tree, int locked);
// Moves the anchor by distance (positive: down) and lays out what comes into view; the distance
// is cut at the start and end and the allowed one stored back; 1 when it was cut.
int SectionTree_scrollBy(SectionTree *tree, LayoutUnit *distance);
int32_t SectionTree_builtCount(SectionTree *tree);
SectionAnchor SectionTree_getAnchor(SectionTree *tree);
// The scroll range and position for a scroll bar: the laid-out entries' heights with the margins
// above and below, less one view height; the position is the view top's distance from the top
// margin's top. Both at least 0. Entries not laid out yet count nothing.
int SectionTree_getExtents(SectionTree *tree, LayoutUnit *range, LayoutUnit *position);
// Whether there is content above the view's top and more than one view height below it (each 2
// until the first computation after layout, then 0 or 1).
void SectionTree_updateMoreFlags(SectionTree *tree);
void SectionTree_getMoreFlags(SectionTree *tree, int32_t *before, int32_t *after);
// A new view size: the entries are laid out again at the new width as the view reaches them, and
// the anchor keeps its place at the same share of its entry's height.
int SectionTree_setViewSize(SectionTree *tree, LayoutUnit width, LayoutUnit height);
// Carries other's position over to t (a tree of the same section made by a new pass): the
// anchor goes to the entry laying out the same child of the section, at the same offset (the
// last unit of the entry when it got shorter; the entry before the child's place when the child
// is gone); positions before the start and past the end are copied. Another section, or an
// entry with no height, gives the top of the document. locked as for SectionTree_fitView.
int SectionTree_takePosition(SectionTree *t, SectionTree *other, int locked);
// The anchor, naming the first entry when it names none; how far the anchor lies above the top
// margin's top (minus its offset, minus the margin).
SectionAnchor SectionTree_initAnchor(SectionTree *tree);
LayoutUnit SectionTree_anchorLead(SectionTree *tree);
