#pragma once
// The engine's document: a locked, reference-counted tree of nodes with everything the agents
// know about the source, its change queue, its own event processor, its manager and its views.
#include "edr_types.h"
#include "pal_thread.h"

struct Atom_Table;
struct Worker_Job;
struct Event_Processor;

enum {
    EDR_STATE_NEW = 223,
    EDR_STATE_WORD = 224,
    EDR_STATE_HTML = 225,
    EDR_STATE_SHEET = 226,
    EDR_STATE_PDF = 227,
    EDR_STATE_SLIDES = 228,
    EDR_STATE_METAFILE = 229,
    EDR_MAX_FRAME_DEPTH = 7,
    EDR_CAP_PAGES_ON_DEMAND = 4
};

typedef struct Edr_RwLock {
    int32_t readers;
    Pal_Mutex mutex;
    Pal_Sem sem; /* initial 0, maximum 1 */
} Edr_RwLock;

typedef struct Edr_ViewState {
    Edr_RwLock lock;    /* the document's view lock */
    Edr_Doc *doc;
    Edr_ViewEntry *views;
    void *layoutState;  /* layout's record of the document (the fonts its passes open), or null */
    void (*destroyLayoutState)(void *state); /* what frees it with the document */
    void *selection;
    struct ViewState *focus; /* the focus record (viewstate.h), made on first use */
} Edr_ViewState;

typedef struct Edr_WakeRequest {
    intptr_t kind; /* 1 empty; 3 holds a node reference in node */
    intptr_t word1;
    Edr_Node *node;
    intptr_t word2;
} Edr_WakeRequest;

typedef void (*Edr_PostLayoutFn)(Edr_Doc *doc, void *data);

typedef struct Edr_Manager {
    Pal_Mutex mutex;
    struct Worker_Job *job;
    int jobActive;         /* the job's body has not finished yet */
    uint32_t lastPassStart;
    uint32_t busyStart, busyEnd;
    int32_t wakeTimer;     /* 0 when none */
    int32_t delay;
    int suspended, loadResult, closed, scheduled, runNow, idlePending;
    int timerHolds, timerPaused, running;
    int busy, imageBusy;
    int settlesQueued;     /* resource settles waiting in the change queue for the next pass */
    Edr_WakeRequest slots[4];
    int requestCount;
    Edr_PostLayoutFn postLayout;
    void *postLayoutData;
    int32_t postWidth, postHeight;
    uint32_t passes;       /* full passes run, for diagnostics */
    uint32_t passesStarted; /* the number of the pass that started last */
    uint32_t lastPassEnded; /* the number of the pass that ended last (failed or not) */
} Edr_Manager;

typedef struct Edr_ClickTracker {
    Edr_Node *pressed;
    uint32_t pressTime;
    uint32_t lastClick;
    int count;
} Edr_ClickTracker;

typedef struct Edr_SharedGroup {
    intptr_t key;
    Edr_Node *group[3];
    struct Edr_SharedGroup *next;
} Edr_SharedGroup;

typedef struct Edr_NumberedGroup {
    int32_t number;
    Edr_Node *group;
    struct Edr_NumberedGroup *next;
} Edr_NumberedGroup;

typedef struct Edr_SheetEntry {
    Edr_StyleSheet *sheet;
    struct Edr_SheetEntry *next;
} Edr_SheetEntry;

typedef struct Edr_Handler Edr_Handler;
typedef struct Edr_AttachTable Edr_AttachTable;
typedef struct Edr_PendingJob {
    struct Worker_Job *job;
    struct Edr_PendingJob *next;
} Edr_PendingJob;

typedef int (*Edr_CellHook)(Edr_Doc *doc, void *cell, void *out);
typedef int (*Edr_ValueHook)(Edr_Doc *doc, void *cell, void *out);
typedef int (*Edr_AncestorHook)(Edr_Doc *doc, Edr_Node *node, void *data, int *cont);
// Whether doc's selection is shown where other is drawn (doc itself, or the document showing it
// in a frame): 0 with *shown set, or an error code.
typedef int (*Edr_SelectionHook)(Edr_Doc *doc, Edr_Doc *other, int *shown);
typedef void (*Edr_HostCallback)(void *user, intptr_t a, intptr_t b);

// The marquee clock of a document (layout's marquees): the tick count since the timer was armed,
// the timer's id (0 when not armed) and the stop word (set once the document is closing).
// Guarded by the document manager's mutex: take it with Edr_Doc_lockMarquees.
typedef struct Edr_MarqueeClock {
    uint32_t ticks;
    int32_t timer;
    int32_t stop;
} Edr_MarqueeClock;

// What a secure loader tells of its connection: four texts (each may be null) and two words.
typedef struct Edr_SecurityInfo {
    char16_t *text[4];
    int32_t word[2];
} Edr_SecurityInfo;

enum { EDR_OPEN_FORMS_BELOW = 4 };

struct Edr_Doc {
    Pal_Mutex recordMutex;      /* users, holds, loads, closing, node reference counts */
    int32_t users;
    int32_t holds;
    int32_t loads;
    /* ---- from here on a released-but-held record is reset ---- */
    Edr_RwLock tree;
    int closing;
    int32_t posting;            /* node events being posted; release waits for them (recordMutex) */
    int destroying;
    uint32_t options;
    Edr_Node *root;
    Edr_Node *detached;         /* parked nodes, chained through next */
    struct Atom_Table *atoms;
    Pal_Mutex jobMutex;
    int translateActive;
    struct Worker_Job *translateJob;
    int pageOnDemand;
    Edr_SharedGroup *sharedGroups;
    Edr_NumberedGroup *numberedGroups;
    void *openForm;
    // Forms the reader still fills under the open one (markup inserted while a form is open makes
    // its own form the open one), each held, the most recent last.
    void *openFormsBelow[EDR_OPEN_FORMS_BELOW];
    int openFormsBelowCount;
    uint32_t capabilities;
    int32_t contentLength;
    char16_t *mimeType;
    uint64_t sourceSize;
    int32_t mimeKind;
    int32_t stateCode;
    Edr_Stream *retainedStream;
    Edr_AttachTable *attachments;
    struct Url *url;
    struct Url *baseUrl;
    char16_t *defaultTarget;
    Edr_Doc *parent;
    Edr_Node *hostNode;
    char16_t *title;
    int32_t encoding;
    Edr_SheetEntry *sheets;
    Edr_Handler *parked;
    int embedded;
    struct Event_Processor *events;
    Edr_ClickTracker click;
    Edr_Manager mgr;
    Edr_MarqueeClock marquees;
    Edr_Doc *nextOpen;
    uint32_t serial;            /* on the engine's list; 0 without one */
    int isRoot;
    int32_t layoutMode;
    int32_t textSize;           /* the root's text size in 16.16 points; 0 follows the engine's */
    void **fonts;
    int32_t fontCapacity, fontCount;
    Edr_ChangeQueue *changes;
    uint16_t changeCount;
    int firstPageOnly;
    int32_t frameDepth;
    const Edr_AgentOps *agent;
    void *agentData;            /* the agent's own (it frees it when it closes the document) */
    Edr_Stream *sourceStream;
    int32_t referrerDecision;   /* 3 undecided, 0 send, 1 do not send */
    int32_t insecureAnswer;     /* 0 never asked, 1 refused, 2 allowed */
    Pal_Sem questionSem;        /* one insecure-transition question at a time */
    Edr_SecurityInfo *security; /* the source's security details; null when it gave none */
    int32_t currentPage, requestedPage;
    int32_t pageCount;          /* pages the agent declares, 0 until it knows */
    Pal_Mutex callbackMutex;
    void *hostUser;
    Edr_HostCallback hostCallbacks[3];
    Edr_CellHook cellHook;
    Edr_ValueHook valueHook;
    Edr_AncestorHook ancestorHook;
    Edr_SelectionHook selectionHook; /* set under the write lock, read atomically by drawing */
    // The pending-entry list: background jobs waiting on the document (newest first), how many
    // and their flags. Empty from creation (Doc_clearPendingEntries) until an entry is added;
    // cancelled when the load stops, freed with the document (Doc_freePendingEntries).
    Edr_PendingJob *pendingJobs;
    uint32_t pendingFlags;
    int32_t pendingCount;
    void *jobList;              /* layout's background jobs of the document, freed through the routine */
    void (*freeJobList)(Edr_Doc *doc);
    Edr_Node *freeList;
    int listening;              /* engine listeners installed */
    int made;                   /* creation steps done, for undoing */
    /* ---- kept across the reset ---- */
    Engine_Context *engine;
    void *progress;
    Edr_ViewState *viewState;
    Edr_Doc *unsentReset;       /* the module's list of reset records whose notice waits */
};

struct Edr_Module {
    Pal_Mutex mutex;
    int32_t pendingDestroys;
    Pal_Sem destroyed;          /* posted when pendingDestroys returns to 0 */
    int32_t reflowMode;
    void *reflowParam;
    int32_t layoutWord;         /* 524288 at creation */
    int32_t rejectWidth, rejectHeight;
    uint32_t options;           /* bit 0: document event processors drain synchronously */
    int32_t focusMode;
    void *hostUser;
    Edr_HostCallback hostCallbacks[3];
    // Hook calls under way. Documents keep copies of the hooks, so a document on another thread
    // can be inside one when its owner takes them away and frees what they use: taking them away
    // waits until the calls already in have returned, and a copy of a hook taken away (kept here
    // until it is installed again) is no longer called. A document given hooks of its own keeps
    // them.
    Edr_HostCallback retiredCallbacks[3];
    int32_t hostCalls;
    int32_t hostWaiters;
    Pal_Sem hostIdle;
    // Reset records whose notice could not be posted (memory short), each keeping one hold until
    // the tick gets its notice out: whoever waits for the record to go must hear of it.
    Edr_Doc *unsentResets;
};

/* ---- module ---- */
int Edr_Module_create(Engine_Context *ctx, uint32_t options);
void Edr_Module_destroy(Engine_Context *ctx);
// Installs the host hooks (null: none) and returns once no call of the earlier ones is running.
void Edr_Module_setHostCallbacks(Engine_Context *ctx, void *user, Edr_HostCallback a, Edr_HostCallback b, Edr_HostCallback c);
// 1 when the document's hook `which` may be called (it is not one taken away since the document
// copied it): the call must then be ended with Edr_Module_endHostCall. 0: make no call.
int Edr_Module_beginHostCall(Edr_Doc *doc, int which, Edr_HostCallback cb);
void Edr_Module_endHostCall(Edr_Doc *doc);
int Edr_Module_setReflowMode(Engine_Context *ctx, Edr_Doc *doc, int mode, void *param);
int Edr_Module_getReflowMode(Engine_Context *ctx, void **param);
void Edr_Module_setLayoutWord(Engine_Context *ctx, int32_t word);
int32_t Edr_Module_getLayoutWord(Engine_Context *ctx);
// Posts the reset notices that could not be posted before; run by the engine's tick. Those that
// fail again stay for the next tick.
void Edr_Module_retryResetNotices(Engine_Context *ctx);
// The routine that posts a document notification for the reset notices (null: Edr_postDocNote).
typedef int (*Edr_NotePoster)(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t extra);
void Edr_Module_setResetPoster(Edr_NotePoster poster);
void Edr_Module_beginPendingDestroy(Engine_Context *ctx);
void Edr_Module_endPendingDestroy(Engine_Context *ctx);
// The engine's event processor, on which timers and view requests run.
struct Event_Processor *Edr_engineEvents(Engine_Context *ctx);
void Engine_setFocusMode(Engine_Context *ctx, int mode);
int Engine_getFocusMode(Engine_Context *ctx);

/* ---- creation and references ---- */
int Edr_Doc_create(Engine_Context *ctx, Edr_Doc **out, Edr_Node **root);
int Edr_Doc_createFirstPageOnly(Engine_Context *ctx, Edr_Doc **out, Edr_Node **root);
void Edr_Doc_addRef(Edr_Doc *doc);
int Edr_Doc_tryAddRef(Edr_Doc *doc, Edr_Doc **out);
void Edr_Doc_release(Edr_Doc *doc);
void Edr_Doc_hold(Edr_Doc **out, Edr_Doc *doc);
void Edr_Doc_addHold(Edr_Doc *doc);
void Edr_Doc_releaseHold(Edr_Doc *doc);
// Takes a hold on doc when it is still on the engine's list of open documents; null otherwise
// (a timer's document that has closed meanwhile).
Edr_Doc *Edr_Doc_holdIfOpen(Engine_Context *ctx, Edr_Doc *doc);
int Edr_Doc_dropUserUnlessLast(Edr_Doc *doc);
/* Drops a user reference; when it is the last, the document ends on a worker of its own rather
   than on the calling thread, which its end might wait for (a frame document's pass, say, whose
   parent's end frees the frame document). */
void Edr_Doc_releaseElsewhere(Edr_Doc *doc);
Edr_Doc *Edr_Doc_getParent(Edr_Doc *doc);
Edr_Doc *Edr_Doc_holdParent(Edr_Doc *doc);
Edr_Doc *Edr_Doc_getOutermost(Edr_Doc *doc);
Edr_Node *Edr_Doc_getHostNode(Edr_Doc *doc);
int Edr_Doc_parentIsRoot(Edr_Doc *doc);
int Edr_Doc_isClosing(Edr_Doc *doc);
int32_t Edr_Doc_getUserCount(Edr_Doc *doc);

/* ---- locks ---- */
int Edr_RwLock_init(Engine_Context *ctx, Edr_RwLock *lock);
void Edr_RwLock_destroy(Edr_RwLock *lock);
void Edr_RwLock_read(Edr_RwLock *lock);
void Edr_RwLock_readUnlock(Edr_RwLock *lock);
int Edr_RwLock_write(Edr_RwLock *lock, int interruptible);
int Edr_RwLock_tryWrite(Edr_RwLock *lock);
void Edr_RwLock_writeUnlock(Edr_RwLock *lock);
void Edr_readLock(Edr_Doc *doc);
void Edr_readUnlock(Edr_Doc *doc);
int Edr_writeLock(Edr_Doc *doc);
void Edr_writeLockUninterruptible(Edr_Doc *doc);
void Edr_writeUnlock(Edr_Doc *doc);
void Edr_Doc_viewReadLock(Edr_Doc *doc);
void Edr_Doc_viewReadUnlock(Edr_Doc *doc);
int Edr_Doc_viewWriteLock(Edr_Doc *doc);
int Edr_Doc_viewTryWriteLock(Edr_Doc *doc);
void Edr_Doc_viewWriteUnlock(Edr_Doc *doc);

/* ---- accessors ---- */
int Edr_Doc_getUrl(Edr_Doc *doc, struct Url **out);
int Edr_Doc_setUrl(Edr_Doc *doc, const struct Url *url);
int Edr_Doc_getBaseUrl(Edr_Doc *doc, struct Url **out);
// url made absolute against the base URL, else the document's URL (a plain copy without
// either); 1 when it cannot be made.
// The number of the layout pass that started last and of the one that ended last (passes are
// numbered from 1 as they start); a pass numbered above a count read after a change took it in.
void Edr_Doc_getPassNumbers(Edr_Doc *doc, uint32_t *started, uint32_t *ended);
int Edr_Doc_resolveUrl(Edr_Doc *doc, const struct Url *url, struct Url **out);
// The document's URL becomes a copy of the address stream was opened on; EDR_MISSING_OBJECT
// (nothing changed) for a stream opened on no address.
int Edr_Doc_setUrlFromStream(Edr_Doc *doc, Edr_Stream *stream);
// A copy of the source's security details (Edr_SecurityInfo_destroy), null when it gave none.
int Edr_Doc_getSecurityInfo(Edr_Doc *doc, Edr_SecurityInfo **out);
int Edr_SecurityInfo_copy(const Edr_SecurityInfo *from, Edr_SecurityInfo **out);
void Edr_SecurityInfo_destroy(Edr_SecurityInfo *info);
int Edr_Doc_setBaseUrl(Edr_Doc *doc, const struct Url *url);
int Edr_Doc_getMimeType(Edr_Doc *doc, char16_t **out, int32_t *kind);
int Edr_Doc_setMimeType(Edr_Doc *doc, const char16_t *mime, int32_t kind);
int Edr_Doc_setSourceInfo(Edr_Doc *doc, Edr_Stream *stream);
int32_t Edr_Doc_getLength(Edr_Doc *doc);
uint64_t Edr_Doc_getSourceSize(Edr_Doc *doc);
int Edr_Doc_setTitle(Edr_Doc *doc, const char16_t *title, size_t length);
int Edr_Doc_getTitle(Edr_Doc *doc, char16_t **out);
void Edr_Doc_setEncoding(Edr_Doc *doc, int32_t id);
int32_t Edr_Doc_getEncoding(Edr_Doc *doc);
void Edr_Doc_setKind(Edr_Doc *doc, int32_t code);
int32_t Edr_Doc_getStateCode(Edr_Doc *doc);
int Edr_Doc_setDefaultTarget(Edr_Doc *doc, const char16_t *name);
int Edr_Doc_getDefaultTarget(Edr_Doc *doc, char16_t **out);
// The default target as the page's base element names it: setting copies length characters;
// getting gives a copy, and 1 with no copy when the document has none or the copy fails.
int Edr_Doc_setBaseTarget(Edr_Doc *doc, const char16_t *name, size_t length);
int Edr_Doc_getBaseTarget(Edr_Doc *doc, char16_t **out);
void Edr_Doc_setCapabilities(Edr_Doc *doc, uint32_t bits);
int Edr_Doc_hasCapabilities(Edr_Doc *doc, uint32_t mask);
int Edr_Doc_isPageOnDemand(Edr_Doc *doc);
void Edr_Doc_setLayoutMode(Edr_Doc *doc, int32_t mode);
int32_t Edr_Doc_getLayoutMode(Edr_Doc *doc);
int Edr_Doc_isStrictMode(Edr_Doc *doc);
int Edr_Doc_internName(Edr_Doc *doc, const char16_t *name, size_t length, int *atom);
int Edr_Doc_findName(Edr_Doc *doc, const char16_t *name);
int Edr_Doc_findNameN(Edr_Doc *doc, const char16_t *name, size_t length);
char16_t *Edr_Doc_getAtomName(Edr_Doc *doc, int atom);
int Edr_Doc_hasAtomTable(Edr_Doc *doc);
void Edr_Doc_setAtomTable(Edr_Doc *doc, struct Atom_Table *table);
int Edr_Doc_addFont(Edr_Doc *doc, void *font);
void Edr_Doc_setAgent(Edr_Doc *doc, const Edr_AgentOps *agent);
const Edr_AgentOps *Edr_Doc_getAgent(Edr_Doc *doc);
// The agent's private pointer for the document (what it keeps across parses of one document);
// the core never reads or frees it.
void Edr_Doc_setAgentData(Edr_Doc *doc, void *data);
void *Edr_Doc_getAgentData(Edr_Doc *doc);
void Edr_Doc_setSourceStream(Edr_Doc *doc, Edr_Stream *stream);
Edr_Stream *Edr_Doc_getSourceStream(Edr_Doc *doc);
void Edr_Doc_setRetainedStream(Edr_Doc *doc, Edr_Stream *stream);
void Edr_Doc_markEmbedded(Edr_Doc *doc);
void Edr_Doc_addLoad(Edr_Doc *doc);
int32_t Edr_Doc_getLoadCount(Edr_Doc *doc);
int Edr_Doc_isFirstPageOnly(Edr_Doc *doc);
Edr_Node *Edr_Doc_getPage(Edr_Doc *doc, int index);
int Edr_Doc_setPagePending(Edr_Doc *doc, int index, int discard, int pending);
int Edr_Doc_setCurrentPage(Edr_Doc *doc, int index);
int Edr_Doc_getCurrentPage(Edr_Doc *doc);
void Edr_Doc_setRequestedPage(Edr_Doc *doc, int index);
int Edr_Doc_getRequestedPage(Edr_Doc *doc);
// The number of pages of a paged document as its agent declares it on opening, before every page
// is built (a viewer's page strip and counter need it at once); 0 when the agent has not said.
void Edr_Doc_setPageCount(Edr_Doc *doc, int32_t count);
int32_t Edr_Doc_getPageCount(Edr_Doc *doc);
Engine_Context *Edr_Doc_getEngine(Edr_Doc *doc);
// Layout's record of the document: made with the document once layout has installed its hooks,
// else by the first pass that asks, and freed with the document by the routine stored with it.
void *Edr_Doc_getLayoutState(Edr_Doc *doc);
// Stores state when the document has none yet: 1 when stored, 0 when another was there first
// (the caller frees its own).
int Edr_Doc_offerLayoutState(Edr_Doc *doc, void *state, void (*destroy)(void *state));
int Edr_Doc_isRoot(Edr_Doc *doc);
void Edr_Doc_setRoot(Edr_Doc *doc, int flag);
Edr_Node *Edr_Doc_getRoot(Edr_Doc *doc);
void Edr_Doc_setCellHook(Edr_Doc *doc, Edr_CellHook hook);
int Edr_Doc_callCellHook(Edr_Doc *doc, void *cell, void *out);
int Edr_Doc_hasCellHook(Edr_Doc *doc);
void Edr_Doc_setValueHook(Edr_Doc *doc, Edr_ValueHook hook);
int Edr_Doc_hasValueHook(Edr_Doc *doc);
int Edr_Doc_callValueHook(Edr_Doc *doc, void *cell, void *out);
void Edr_Doc_setAncestorHook(Edr_Doc *doc, Edr_AncestorHook hook);
int Edr_Doc_callAncestorHook(Edr_Doc *doc, Edr_Node *node, void *data);
// Installs (null: removes) the routine the selection drawing asks whether doc's selection is
// shown; waits for the document's write lock (EDR_STOPPED when asked to stop meanwhile).
int Edr_Doc_setSelectionHook(Edr_Doc *doc, Edr_SelectionHook hook);
// 1 when doc's selection is to be drawn where other is drawn: no hook is installed, or the hook
// answers 0 with its flag set. A hook that answers 0 with the flag clear, or fails, hides it.
int Edr_Doc_isSelectionShown(Edr_Doc *doc, Edr_Doc *other);
// The marquee clock, locked; release with Edr_Doc_unlockMarquees.
Edr_MarqueeClock *Edr_Doc_lockMarquees(Edr_Doc *doc);
void Edr_Doc_unlockMarquees(Edr_Doc *doc);
// Sets the stop word and cancels an armed marquee timer (waiting for a tick that runs).
void Edr_Doc_stopMarquees(Edr_Doc *doc);
int Edr_Doc_queryEngine(Edr_Doc *doc, Engine_Context **out);

/* ---- sub-documents ---- */
int Edr_Obj_setFrameDocument(Engine_Context *ctx, Edr_Doc *parent, Edr_Node *frame, Edr_Doc *child,
                             intptr_t view1, intptr_t view2);

/* ---- style sheets of a document ---- */
int Edr_Doc_addStyleSheet(Edr_Doc *doc, Edr_StyleSheet *sheet);
int Edr_Doc_nextStyleSheet(Edr_Doc *doc, Edr_StyleSheet *sheet, Edr_StyleSheet **out);
int Edr_Doc_hasRuleFor(Edr_Doc *doc, intptr_t selector, int32_t property, int *out);
int Edr_Doc_getOwnStyleSheet(Edr_Doc *doc, Edr_StyleSheet **out);

/* ---- manager ---- */
int Edr_Doc_initManager(Edr_Doc *doc);
void Edr_Doc_stopManager(Edr_Doc *doc);
int Edr_Doc_wakeManager(Edr_Doc *doc, const Edr_WakeRequest *request);
int Edr_Doc_startManager(Edr_Doc *doc);
int Edr_Doc_requestPass(Edr_Doc *doc);
void Edr_Doc_beginBusy(Edr_Doc *doc);
void Edr_Doc_endBusy(Edr_Doc *doc);
// A resource's settle waits in the change queue, and the busy count it ends falls only when the
// next pass runs it: once every load still counted has its settle queued, the loads are over and
// the pass runs now, as at the end of the last load, not after the loading pace's delay.
// countSettle adds delta to the settles waiting; runIfLoadsSettled starts that pass when due.
void Edr_Doc_countSettle(Edr_Doc *doc, int delta);
void Edr_Doc_runIfLoadsSettled(Edr_Doc *doc);
void Edr_Doc_endAllBusy(Edr_Doc *doc);
void Edr_Doc_beginImageBusy(Edr_Doc *doc);
void Edr_Doc_endImageBusy(Edr_Doc *doc);
void Edr_Doc_holdTimer(Edr_Doc *doc);
void Edr_Doc_releaseTimer(Edr_Doc *doc);
void Edr_Doc_setPostLayoutCallback(Edr_Doc *doc, Edr_PostLayoutFn fn, void *data, int32_t width, int32_t height);
void Edr_Doc_markLoadResult(Edr_Doc *doc);
void Edr_Doc_wakeParentManager(Edr_Doc *doc);
void Edr_Doc_setSuspended(Edr_Doc *doc, int flag);
uint16_t Edr_Doc_getChangeCount(Edr_Doc *doc);
int Edr_Doc_checkChangeCount(Edr_Doc *doc, uint16_t *counter);
int32_t Edr_Doc_nextDelay(Edr_Doc *doc); /* the delay the next wake would arm */
// Engine-event listener of every document (kinds 0 and 1).
void Edr_Doc_onEngineEvent(Engine_Context *ctx, struct Event *event, void *user, int *removeMe);

/* ---- load job ---- */
int Edr_Doc_load(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *root, struct Url *url, void *options);
int Edr_Doc_requestPage(Edr_Doc *doc, Edr_Node *root, int page);
int Edr_Doc_tryStartTranslate(Edr_Doc *doc);
void Edr_Doc_clearTranslateActive(Edr_Doc *doc);
void Edr_Doc_endTranslateJob(Edr_Doc *doc);
void Edr_Doc_cancelTranslateJob(Edr_Doc *doc);
// Stopping a document's picture loads (the user's Stop): on a worker job ("stopImages"), or at
// once. The picture module's routines come from whoever links it, before any document loads.
typedef struct Edr_ImageStopper {
    void (*block)(Engine_Context *ctx);   /* holds the picture jobs while pictures stop */
    void (*unblock)(Engine_Context *ctx);
    void (*stop)(void *image);            /* stops the picture loading */
    void (*drop)(void *image);            /* drops the picture's queued work */
} Edr_ImageStopper;
void Edr_setImageStopper(const Edr_ImageStopper *stopper);
int Edr_Doc_stopImages(Edr_Doc *doc);
void Edr_Doc_stopImagesNow(Edr_Doc *doc);

/* ---- node attachments, pending jobs, small services ---- */
typedef void (*Edr_DatumDestroyFn)(void *datum);
int Edr_Doc_setNodeUserData(Edr_Doc *doc, Edr_Node *node, void *datum, Edr_DatumDestroyFn destroy);
void Edr_Doc_removeNodeUserData(Edr_Doc *doc, Edr_Node *node);
int Edr_Doc_getNodeUserData(Edr_Doc *doc, Edr_Node *node, void **out);
int Edr_Doc_getNodeUserDataDestructor(Edr_Doc *doc, Edr_Node *node, Edr_DatumDestroyFn *out);
void Edr_Doc_freeNodeUserData(Edr_Doc *doc);
void Edr_Doc_removeNodeUserDataLocked(Edr_Doc *doc, Edr_Node *node);
int Edr_Doc_addPendingJob(Edr_Doc *doc, struct Worker_Job *job);
void Edr_Doc_cancelPendingJobs(Edr_Doc *doc);
// The pending-entry list at the document's two ends: made empty (count 0, no entry, flags 0)
// when the document is created; every entry still listed freed, its job cancelled and destroyed,
// when the document is torn down.
void Doc_clearPendingEntries(Edr_Doc *doc);
void Doc_freePendingEntries(Edr_Doc *doc);
void Edr_Style_copyStockColour(uint8_t dest[4], int index);
void Edr_writeUint32BE(uint8_t *cursor, uint32_t value);
uint32_t Edr_readUint32BE(const uint8_t *bytes);
int Edr_equalBytes4(const void *a, const void *b);
