#pragma once
// Events layout posts to an engine's event processor about a document, with the payload routines
// that free and copy them: type 8 carries a word, a hold on the document (or none) and two more
// words; type 10 a hold on the document taken over from the poster, a text it owns and a word. A
// listener that keeps such an event beyond its call copies it (Event_copy): the copy takes its own
// hold and its own text, so each of the two frees exactly what it holds.
#include <cstdint>

#include "edr_types.h"
#include "event.h"

enum {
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
