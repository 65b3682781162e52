#pragma once
// The change queue (work the manager does at the start of its next pass) and node events
// (dispatched DOM-style: capture, target, bubble; then default actions and click synthesis).
#include "edr_types.h"
#include "pal_thread.h"

enum {
    EDR_CHANGE_FRAME = 0,
    EDR_CHANGE_RESOURCE = 1,
    EDR_CHANGE_WIDGET = 2,

    EDR_EVENT_KEY = 1,
    EDR_EVENT_POINTER = 2,
    EDR_EVENT_DOCUMENT = 3,
    EDR_EVENT_CHANGE = 5,

    EDR_DOM_LOAD = 0,
    EDR_DOM_KEYDOWN = 12,
    EDR_DOM_KEYPRESS = 13,
    EDR_DOM_KEYUP = 14,
    EDR_DOM_MOUSEDOWN = 15,
    EDR_DOM_MOUSEUP = 18,
    EDR_DOM_CLICK = 20,
    EDR_DOM_DBLCLICK = 21,
    EDR_DOM_ACTIVATE = 24,
    EDR_DOM_MODIFICATION = 26,
    EDR_DOM_NONE = 28,

    EDR_CLICK_INTERVAL_MS = 500,
    EDR_NODE_EVENT_TYPE = 5 /* event type of node events in the document's processor */
};

typedef void (*Edr_FrameAttachFn)(Engine_Context *ctx, Edr_Doc *sub, Edr_Node *subNode, struct Url *url, void *closure);
typedef void (*Edr_WidgetCallback)(Edr_Node *node, intptr_t data, void *user, intptr_t extra);

typedef struct Edr_Change {
    int32_t kind;
    struct Edr_Change *next;
    Edr_Doc *doc;
    Edr_Node *node;
    /* kind 0 */
    Edr_FrameAttachFn attach;
    Edr_Doc *sub;
    Edr_Node *subNode;
    struct Url *url;
    void *closure;
    int pending;
    /* kind 1 */
    int start;
    int settle; /* the load state set when the load is not started: 0 means 1 */
    int counted; /* a settle counted in the manager's settlesQueued */
    /* kind 2 */
    Edr_WidgetCallback callback;
    intptr_t data;
    void *user;
    intptr_t extra;
} Edr_Change;

struct Edr_ChangeQueue {
    Edr_Change *head, *tail;
    Pal_Mutex mutex;
    int open;
};

typedef struct Edr_NodeEvent {
    int32_t kind;
    int32_t type;
    int32_t holdsRef;
    intptr_t payload[11];
    int32_t stopped;
    int32_t defaultPrevented;
    Edr_Node *target;
} Edr_NodeEvent;

// Who sees node events: a test or a script host can watch each handler lookup.
typedef struct Edr_Handler Edr_Handler;
typedef void (*Edr_HandlerObserver)(Edr_Doc *doc, Edr_Node *node, Edr_NodeEvent *event, Edr_Handler *handler,
                                    int phase, void *user);
void Edr_setHandlerObserver(Edr_HandlerObserver fn, void *user);
// Link navigation on click; navigation itself belongs to another module.
typedef void (*Edr_NavigateFn)(Edr_Doc *doc, Edr_Node *link, struct Url *url, int flag);
void Edr_setNavigateHook(Edr_NavigateFn fn);
// A click's default action on content that is not a link (form controls, which another module
// owns): called with no lock held and a reference on the innermost clicked node, with the click
// (its payload words 0 and 1 the document point, when the click came from a point); 1 when it took
// the click, so no link around it is followed.
typedef int (*Edr_ActivateFn)(Edr_Doc *doc, Edr_Node *node, const Edr_NodeEvent *click);
void Edr_setActivateHook(Edr_ActivateFn fn);

int Edr_ChangeQueue_create(Engine_Context *ctx, Edr_ChangeQueue **out);
// Close drops what is queued (its references released, nothing run) and every later push; the
// record stays for those pushes. Image jobs push from their own threads until the nodes owning
// them are freed, so a document destroys its queue only after its tree.
void Edr_ChangeQueue_close(Edr_Doc *doc, Edr_ChangeQueue *q);
void Edr_ChangeQueue_destroy(Edr_Doc *doc, Edr_ChangeQueue *q);
int Edr_ChangeQueue_push(Edr_Doc *doc, Edr_Change *record, int wake);
int Edr_ChangeQueue_run(Edr_Doc *doc, int run);
void Edr_ChangeQueue_cancel(Edr_Doc *doc, int bits);
int Edr_Doc_queueFrameAttach(Edr_Doc *doc, Edr_Node *node, Edr_Doc *sub, Edr_Node *subNode, struct Url *url,
                             void *closure, Edr_FrameAttachFn callback);
int Edr_Doc_queueResourceLoad(Edr_Doc *doc, Edr_Node *node, int wake);
int Edr_Doc_startResourceLoad(Edr_Doc *doc, Edr_Node *node);
// Sets a resource's load state (1 finished, 2 finished with content) at the manager's next pass;
// for a loader's callbacks, which must not wait for the document's lock.
int Edr_Doc_queueResourceSettle(Edr_Doc *doc, Edr_Node *node, int state);
int Edr_Doc_queueWidgetCallback(Edr_Doc *doc, Edr_WidgetCallback callback, Edr_Node *node, intptr_t data,
                                void *user, intptr_t extra);

int Edr_Doc_postEvent(Edr_Doc *doc, Edr_Node *target, Edr_NodeEvent *event);
int Edr_Doc_postToFirstPage(Edr_Doc *doc, int kind, int type, const intptr_t *words, int count);
int Edr_Doc_postChangeEvent(Edr_Doc *doc, Edr_Node *node, intptr_t relayout, intptr_t repaint, intptr_t extra);
// input: code (16 key down, 17 key up, 32 pointer down, 33 pointer up), key or x, y.
int Edr_Doc_translateInput(Edr_Doc *doc, Edr_Node *focused, const intptr_t input[3]);
void Edr_Event_stopPropagation(Edr_NodeEvent *event);
void Edr_Event_initDefault(Edr_NodeEvent *event);
int Edr_eventIndex(const char16_t *name, size_t length);
const char *Edr_eventName(int index);
int Edr_eventBubbles(int type);
// The document's event-processor handler (type 5).
void Edr_Doc_dispatchNodeEvent(Engine_Context *ctx, struct Event *event, void *user, int *removeMe);
