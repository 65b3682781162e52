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
// The n-th focus target after (or before) start among those the page shows (marked display items
// of doc's views that are not hidden and not empty), put into document order (a target inside
// another keeps its drawing place after them); navigation word: bits 0-7 the step count, bits
// 8-11 the direction (4 and 8 backwards). No wrapping round. result holds a reference.
// With resultDoc the targets of every framed document count too, after the page's own in
// drawing order (start may be one of them), and *resultDoc gets the document the answer belongs
// to with a user reference; without it only doc's own targets count, so the answer is doc's.
int Focus_findNext(Edr_Doc *doc, Edr_Node *start, Edr_Node **result, uint32_t navigation, int *found,
                   Edr_Doc **resultDoc = nullptr);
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

// View requests: posted to the engine's event processor (event type 2) and applied by the
// application's handler on its own thread, so no focus is written under a document's read lock.
// Kind 3 asks for the focus on word[0] (an element with a node reference the request owns until a
// handler takes it over by clearing the word), kind 4 for the document itself; both hold the
// document.
enum { VIEW_REQUEST_EVENT_TYPE = 2, VIEW_REQUEST_FOCUS_NODE = 3, VIEW_REQUEST_FOCUS_DOCUMENT = 4 };
typedef struct View_Request {
    intptr_t kind;
    Edr_Doc *doc;
    intptr_t word[3];
} View_Request;
// Posts a copy of request (taking its own hold on the document for kinds 3, 4 and 6); the node
// reference of a kind 3 request passes to the event. 0, 1 or the posting's result.
int View_postRequest(struct Event_Processor *processor, const View_Request *request);
int Focus_requestNode(Edr_Doc *doc, Edr_Node *element);
int Focus_requestDocument(Edr_Doc *doc);
// The tab key: asks for the focus on the element Focus_chooseByTabIndex picks (1546 when none).
int Focus_moveByTabIndex(Edr_Doc *doc, Edr_Node *element, int forward);
int Focus_nextByTabIndex(Edr_Doc *doc, Edr_Node *element);
int Focus_prevByTabIndex(Edr_Doc *doc, Edr_Node *element);
