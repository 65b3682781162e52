#pragma once
// The arrow keys moving a document's focus record from element to element: in document order,
// into framed documents and out of the ones the move entered, wrapping round within the document
// that holds the focus; or, with bit 0 of the engine's option flags, spatially, to the candidate
// nearest on the screen in the key's direction, across frames. A caller's filter may pass
// candidates over or stop the move.
#include <cstdint>

#include "edr_node.h"
#include "geom_rect.h"
#include "layout_item.h"

struct DisplayLayoutServices;
struct Url;

// Navigation word: bits 0-7 the step count, bits 8-11 the direction (256 and 512 forwards, 1024
// and 2048 backwards), bit 12 the move started without a focus.
enum {
    // Spatially, in layout units (y up): forwards in document order is down or right, backwards
    // up or left.
    FOCUS_NAV_DOWN = 256,
    FOCUS_NAV_RIGHT = 512,
    FOCUS_NAV_UP = 1024,
    FOCUS_NAV_LEFT = 2048,
    FOCUS_NAV_DIRECTIONS = 0xF00,
    FOCUS_NAV_NO_FOCUS = 0x1000,
    // The engine option bit that selects spatial movement.
    FOCUS_OPTION_SPATIAL = 1,
    // What a move reports besides its result: the filter's last answer, or this when nothing was
    // found.
    FOCUS_ANSWER_NOTHING = 2
};

// Asked before the focus moves to candidate (its bounds in its own document's coordinates in
// document order, in the top document's in spatial movement): 0 takes it, 1 passes over it (the search goes on from it, one step at a time), anything else
// stops the move without moving.
typedef int (*Focus_Filter)(Edr_Doc *top, Edr_Doc *candidateDoc, Edr_Node *candidate, const Rect *rect,
                            uint32_t navigation, void *data);

// In document order from the innermost focus. 0 when the focus moved (answer 0) or a filter
// stopped the move (its answer); FOCUS_NOTHING_TO_MOVE_TO when nothing qualifies, including no
// focus to start from and a filter that passed over every candidate (answer 2, or 1 when the
// filter's passes went round); the codes of the document core and of measuring otherwise. The
// focus stays where it was unless the move succeeds.
int Focus_moveInOrder(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data,
                      int *answer);
// The move the arrow keys make, in the engine's mode (spatial with FOCUS_OPTION_SPATIAL set in
// its option flags, else document order); answer may be null. Focus_move is the same without a
// filter. hint: 0, or in spatial movement a pointer to a Rect (top document's layout units) that
// candidates must overlap enough, such as the visible area.
int Focus_moveFiltered(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data,
                       int *answer);
int Focus_move(Edr_Doc *doc, uint32_t navigation, intptr_t hint);

// The n-th focusable element (0 the first) of the document in tree order with a node reference
// (Edr_Obj_release), or null.
Edr_Node *Doc_findFocusableByIndex(Edr_Doc *doc, int32_t n);
// Focuses that element (state 0); n -1 does nothing. FOCUS_NOTHING_TO_MOVE_TO past the last.
int Focus_setByIndex(Edr_Doc *doc, int32_t n);

// The link an element belongs to: the address of the nearest element at or above node carrying
// one, resolved against the document's base (a new Url, Edr_Url_destroy; null when there is
// none); the element's group kind (0 a plain group, 1 a form control); its focus index (how many
// focusable elements precede it in tree order; its own index when it is focusable). A text node
// is answered for its element. Each out-parameter may be null. EDR_DESTROYING while the document
// closes, EDR_NOT_LIVE for a node that is gone.
int Doc_getLinkInfo(Edr_Doc *doc, Edr_Node *node, struct Url **url, int *groupKind, int32_t *focusIndex);
int Doc_getLinkUrl(Edr_Doc *doc, Edr_Node *node, struct Url **url);

enum { FOCUS_KIND_OTHER = 0, FOCUS_KIND_CONTROL = 1, FOCUS_KIND_LINK = 2 };
// What the innermost focus is: its kind (FOCUS_KIND_*), its link (as Doc_getLinkInfo) and its
// focus index. EDR_NOT_LIVE when nothing has the focus. Each out-parameter may be null.
int Focus_describe(Edr_Doc *doc, int *kind, struct Url **link, int32_t *index);
int Focus_getLink(Edr_Doc *doc, struct Url **link);

// Spatially from the innermost focus, from where its highlight stands, to the nearest candidate
// in the direction of navigation (FOCUS_NAV_*), in the document or any of its frames; the same
// results and answers as Focus_moveInOrder. apply 0 only looks: the focus does not move.
int Focus_moveSpatial(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data, int *answer,
                      int apply);
// The directions of mask (1 up, 2 down, 4 left, 8 right) in which a spatial move would find
// something; nothing moves. 0 without a focus.
uint32_t Focus_availableDirections(Edr_Doc *doc, uint32_t mask, intptr_t hint, Focus_Filter filter, void *data);

// The search itself: in, the current document, element and part and the highlight's bounds (top
// document's coordinates); out, the winner's document (a user reference), element (a reference:
// the nearest focusable element at or above the item found) and item, or nulls. viewIndex: the
// top document's view to search, -1 all of them; hint as above.
int Focus_spatialSearch(Edr_Doc *doc, uint32_t navigation, Edr_Doc **inOutDoc, Edr_Node **inOutElement,
                        const void **inOutPart, const Rect *current, int viewIndex, intptr_t hint);

// Called under doc's read lock for doc, then, unless it answered non-zero or set *skip, depth first
// for the document of every frame of doc's tree whose element's bounds are not empty; offset: where
// the document's top-left corner stands in the first document's coordinates. The first non-zero
// answer ends the walk and is returned.
typedef int (*Doc_FramedFn)(Edr_Doc *doc, const Point *offset, int *skip, void *data);
int Doc_forEachFramedDocument(Doc_FramedFn fn, void *data, Edr_Doc *doc);

// Every display item with a focus mark (its element can take the focus, it shows and is not
// empty) in doc (only the view at viewIndex, or all with -1) and in every view of its framed
// documents, in drawing order: fn gets the item's document and node (a reference held for the
// call), its rectangle in doc's coordinates and whether it is highlighted. A non-zero answer ends
// the walk and is returned.
typedef int (*Focus_CandidateFn)(Edr_Doc *doc, Edr_Node *element, DisplayItem *item, const Rect *rect, void *data,
                                 int highlighted, int viewIndex);
int Focus_forEachCandidate(Edr_Doc *doc, Focus_CandidateFn fn, int viewIndex, void *data);

// Hands the display library's direction search its walk over focusable boxes.
void Focus_installSpatialServices(struct DisplayLayoutServices *services);
