#pragma once
// The running-load list: one node for every document load in progress, so the application can
// tell whether everything has loaded, stop the loads, and keep image decoding paused while a
// document is being read. Used on the application thread only.
#include <cstdint>

struct Edr_Doc;
struct Engine_Context;
struct Worker_Job;

enum {
    LOAD_STARTED = 1,
    LOAD_COMPLETE = 32,
    LOAD_BUSY = 8,        /* a mark that travels with the state */
    LOAD_BUSY_CLEAR = 16, /* the change that clears it */
    LOAD_NOTICE = 64      /* a change that leaves the state as it is */
};

typedef struct LoadNode {
    Edr_Doc *document;   /* no reference: compared only */
    Edr_Doc *held;       /* the same document with a hold */
    Worker_Job *job;
    int32_t state;
    intptr_t value;
    struct LoadNode *next, *prev;
    int resumed;         /* image decoding was resumed for this node */
    int reachedEnd;
} LoadNode;

typedef LoadNode *LoadList;

// Where image decoding is paused and resumed (tests count the calls); null restores the image
// manager's.
void LoadList_setDecodingHooks(void (*pause)(Engine_Context *), void (*resume)(Engine_Context *));

int LoadList_add(LoadNode **out, Edr_Doc *document, Engine_Context *engine);
void LoadList_append(LoadNode *node, LoadList *list);
void LoadList_unlink(LoadNode *node, LoadList *list, Engine_Context *engine);
void LoadList_remove(Edr_Doc *document, LoadList *list, Engine_Context *engine);
void LoadList_removeAll(LoadList *list, Engine_Context *engine);
void LoadList_freeAll(LoadList *list, Engine_Context *engine);
// The new state of the document's node; 0 when it has none.
int32_t LoadList_setState(Edr_Doc *document, int32_t change, LoadList *list, Engine_Context *engine);
int LoadList_getState(Edr_Doc *document, int32_t *state, LoadList *list);
int LoadList_setValue(Edr_Doc *document, intptr_t value, LoadList *list);
int LoadList_getValue(Edr_Doc *document, intptr_t *value, LoadList *list);
// 32 for an empty list; 1 when any node carries a job; else the smallest state (the busy mark
// aside), with the busy mark when any node has it.
int32_t LoadList_combinedState(LoadList *list);
// Stops every load: jobs are cancelled and their nodes removed; documents stop translating and
// loading images, and with markComplete their nodes become complete.
void LoadList_stopAll(LoadList *list, int markComplete, Engine_Context *engine);
// Stops the picture loads of every node's document and leaves the loads themselves running and
// listed; a node carried by a job is left alone.
void LoadList_stopImages(LoadList *list);
