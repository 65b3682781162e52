#pragma once
// Events layout posts to an engine's event processor about a document, with the payload routines
// that free and copy them: type 6 a navigation request (a hold on its document, its URL, its link
// target and the requester's object); type 8 carries a word, a hold on the document (or none) and
// two more words; type 10 a hold on the document taken over from the poster, a text it owns and a
// word. A listener that keeps such an event beyond its call copies it (Event_copy): the copy takes
// its own hold and its own text, so each of the two frees exactly what it holds.
#include <cstdint>

#include "edr_events.h"
#include "edr_navigate.h"
#include "edr_types.h"
#include "event.h"

enum {
    EVENT_TYPE_NODE = EDR_NODE_EVENT_TYPE,
    EVENT_TYPE_NAVIGATION_REQUEST = EDR_NAVIGATE_EVENT_TYPE,
    EVENT_TYPE_DOCUMENT_WORDS = 8,
    EVENT_TYPE_HELD_TEXT = 10
};

typedef struct Event_DocumentWords {
    intptr_t word;
    Edr_Doc *doc; /* one hold, or null */
    intptr_t word2, word3;
} Event_DocumentWords;

typedef struct Event_HeldText {
    Edr_Doc *doc;   /* one hold, or null */
    char16_t *text; /* owned, NUL-terminated, or null */
    intptr_t word;
} Event_HeldText;

// Posts an engine notice that concerns no document: a type-1 event of the notice's first, second
// and fourth words (kind, word and extra) with no document; never merged with another. 0, 1
// (memory) or the posting's result.
int Edr_postEngineNotice(Event_Processor *processor, const intptr_t notice[4]);

// Frees a payload of the two types above (or an engine notice's) with what it holds (the event's destroy routine).
void Event_destroyPayload(Event *event, void *arg);
// Gives copy its own payload: 0, or 1 when memory is short (then copy has no payload).
int Event_copyPayload(const Event *event, Event *copy);

// Posts {record[0], a new hold on doc (none without doc), record[2], record[3]} as a type-8 event.
// 0, 1 (memory) or the posting's result.
int Event_postDocumentEvent(Edr_Doc *doc, Event_Processor *processor, const intptr_t record[4]);
// Posts a type-10 event that takes over the record's hold and text (freed with the event, and at
// once when it cannot be posted). 0, 1 (memory) or the posting's result.
int Event_postHeldEvent(Event_Processor *processor, const Event_HeldText *record);

// Posts a type-6 event that takes over the request's hold, URL, link target (layout's, as the
// navigation carries it) and requester's object: all released with the event, and at once when
// it cannot be made. 0, 1 (memory) or the posting's result.
int Event_postNavigation(Event_Processor *processor, Edr_NavRequest *request);
// A copy of a navigation request with its own hold, URL and link target: 0, or 1 with *copy null
// when memory is short or the request carries a requester's object. That object's end tells the
// requester its request is over, and it has no way to be duplicated: two of them would tell it
// twice, so such a request is not copied.
int Event_copyNavigation(const Edr_NavRequest *source, Edr_NavRequest **copy);
// Posts a copy of event to doc's own processor, its target node held by the posted one (the
// document core's node events). 0 or the core's posting result.
int Event_postNodeEvent(Edr_Doc *doc, Edr_NodeEvent *event);
// The merge test of document notifications: 1 for two type-1 events whose notes carry the same
// kind, document, word and extra word, else 0.
int Event_sameNotification(const Event *a, const Event *b);
