#pragma once
#include <cstdint>
#include "pal_engine.h"

// Event processors: a queue of small event records drained on a worker job, handlers per type,
// merging of equal events, notifications to the host and requests that wait for its answer.

enum {
    EVENT_TYPE_COUNT = 11,
    EVENT_TYPE_LOAD = 0,
    EVENT_TYPE_DOC = 1,
    EVENT_TYPE_REQUEST = 3,
    EVENT_TYPE_NOTE = 4,
    EVENT_NOT_FOUND = 13,
    EVENT_SLOT_TAKEN = 15,
    EVENT_STOPPED = 52,
    EVENT_FLAG_SYNC_DRAIN = 1
};

typedef struct Event Event;
typedef struct Event_Processor Event_Processor;
typedef struct Event_CallState Event_CallState;

typedef void (*Event_DestroyFn)(Event *event, void *arg);
typedef int (*Event_CopyFn)(const Event *source, Event *copy);
typedef int (*Event_EqualFn)(const Event *newEvent, const Event *queued);
// A handler sets *removeMe to non-zero to be removed after this call.
typedef void (*Event_HandlerFn)(Engine_Context *ctx, Event *event, void *user, int *removeMe);

struct Event {
    int32_t type;            /* 0 to 10 */
    Event_DestroyFn destroy; /* null: types 7 and 9 free an 8-byte payload */
    Event_CopyFn copy;       /* duplicates the payload for Event_copy */
    void *destroyArg;        /* second argument of destroy */
    Event_EqualFn equal;     /* merges a new event into an equal queued one */
    void *payload;
};

// Synchronous request (Event_callAndWait). word[k] is word k + 4 counting the kind as word 1.
typedef struct Event_Request {
    intptr_t kind;           /* 0 to 5 */
    int *result;             /* in: the default answer; out: the answer */
    Event_CallState *state;  /* filled in by Event_callAndWait */
    intptr_t word[6];
} Event_Request;

// Asynchronous notification (Event_notify). word[k] is word k + 2 counting the kind as word 1.
typedef struct Event_Note {
    intptr_t kind;
    intptr_t word[5];
} Event_Note;

int Event_createProcessor(Engine_Context *ctx, Event_Processor **out);
int Event_createProcessorFlags(Engine_Context *ctx, Event_Processor **out, int flags);
int Event_post(Event_Processor *proc, Event *event);
int Event_addHandler(Engine_Context *ctx, Event_Processor *proc, int type, Event_HandlerFn routine, void *user);
int Event_removeHandler(Event_Processor *proc, int type, Event_HandlerFn routine, void *user);
int Event_setFallback(Event_Processor *proc, int type, Event_HandlerFn routine, void *user);
int Event_clearFallback(Event_Processor *proc, int type, Event_HandlerFn routine, void *user);
int Event_copy(const Event *event, Event **out);
void Event_destroy(Event *event);
void Event_stop(Event_Processor *proc);
void Event_waitIdle(Event_Processor *proc);
void Event_drain(Event_Processor *proc);
void Event_destroyProcessor(Event_Processor *proc);
int Event_callAndWait(Event_Processor *proc, const Event_Request *request);
int Event_notify(Event_Processor *proc, const Event_Note *note);

struct Url;
// 1 when the redirection may be followed, 0 when not.
int Url_checkRedirection(Engine_Context *ctx, struct Url *from, struct Url *to, intptr_t word1, intptr_t force);
