#pragma once
// The arrow keys moving a document's focus record from element to element in document order,
// into framed documents and out of the ones the move entered, wrapping round within the document
// that holds the focus; a caller's filter may pass candidates over or stop the move.
#include <cstdint>

#include "edr_node.h"
#include "geom_rect.h"

// Navigation word: bits 0-7 the step count, bits 8-11 the direction (256 and 512 forwards, 1024
// and 2048 backwards), bit 12 the move started without a focus.
enum {
    FOCUS_NAV_NO_FOCUS = 0x1000,
    // What a move reports besides its result: the filter's last answer, or this when nothing was
    // found.
    FOCUS_ANSWER_NOTHING = 2
};

// Asked before the focus moves to candidate (its bounds in its own document's coordinates): 0
// takes it, 1 passes over it (the search goes on from it, one step at a time), anything else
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
// The move the arrow keys make (document order); answer may be null. Focus_move is the same
// without a filter.
int Focus_moveFiltered(Edr_Doc *doc, uint32_t navigation, intptr_t hint, Focus_Filter filter, void *data,
                       int *answer);
int Focus_move(Edr_Doc *doc, uint32_t navigation, intptr_t hint);

// The n-th focusable element (0 the first) of the document in tree order with a node reference
// (Edr_Obj_release), or null.
Edr_Node *Doc_findFocusableByIndex(Edr_Doc *doc, int32_t n);
// Focuses that element (state 0); n -1 does nothing. FOCUS_NOTHING_TO_MOVE_TO past the last.
int Focus_setByIndex(Edr_Doc *doc, int32_t n);
