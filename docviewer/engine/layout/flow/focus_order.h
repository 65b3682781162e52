#pragma once
// Which elements of a page take the keyboard focus and in which order: document order for the
// arrow keys, tab indexes (then document order) for the tab key. Tab indexes live in the
// element's property record as signed 16-bit values.
#include <cstdint>

#include "edr_node.h"

enum { FOCUS_NOTHING_TO_MOVE_TO = 1546 };

// The caller holds the document's read lock (the Locked form takes it).
int Focus_isFocusable(Edr_Doc *doc, Edr_Node *node);
int Focus_isFocusableLocked(Edr_Doc *doc, Edr_Node *node);
// Values above the signed 16-bit range are clamped, not wrapped; negative ones store 0.
int Focus_setTabIndex(Edr_Doc *doc, Edr_Node *element, int32_t value);
int32_t Focus_getTabIndex(const Edr_Node *element);
// The n-th focusable element after (or before) start in document order; navigation word: bits
// 0-7 the step count, bits 8-11 the direction (4 and 8 backwards). result holds a reference.
int Focus_findNext(Edr_Doc *doc, Edr_Node *start, Edr_Node **result, uint32_t navigation, int *found);
// The element the tab key moves to from element: the nearest following tab index, ties in
// cyclic post-order. 0 with a reference in *winner, 1546 when nothing qualifies.
int Focus_chooseByTabIndex(Edr_Doc *doc, Edr_Node *element, int forward, Edr_Node **winner);

// Whether a candidate may take the focus: 0 takes it, 4102 (no visible box) passes over it,
// anything else ends the search with that code. Null: the candidate's box in its document's
// first view must not be empty.
typedef int (*Focus_AcceptFn)(Edr_Doc *doc, Edr_Node *candidate, void *data);

// The arrow keys in document order: the next candidate after start in doc, entering framed
// documents and leaving the ones this search entered, wrapping round in doc itself. Every
// candidate is visited at most once per call: when all are passed over the answer is 1546.
// *outDoc and *outNode come with a user reference and a node reference.
int Focus_findNextInOrder(Edr_Doc *doc, Edr_Node *start, uint32_t navigation, Focus_AcceptFn accept, void *data,
                          Edr_Doc **outDoc, Edr_Node **outNode);
