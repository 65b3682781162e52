#pragma once
// The engine context: every engine routine finds the engine's modules through it. The
// application allocates it, initialises the base with Engine_init, attaches its settings store,
// starts the rest with Engine_start and ends everything with Engine_destroy.
#include "edr_types.h"
#include "engine_modules.h"
#include "render_engine.h"
#include "pal_thread.h"

struct Event;
struct Event_Processor;

enum {
    ENGINE_TICK_MS = 1000,
    ENGINE_SHARED_WORDS = 22,
    ENGINE_NO_URL = 1
};

// Notification codes of document events (event type 1).
enum {
    EDR_NOTE_LOAD_STARTED = 0,
    EDR_NOTE_VIEW_ADDED = 1,
    EDR_NOTE_VIEWS_REMOVED = 2,
    EDR_NOTE_DOC_RESET = 3,
    EDR_NOTE_LOAD_FINISHED = 13,
    EDR_NOTE_PASS_ENDED = 14,
    EDR_NOTE_IDLE = 15,
    EDR_NOTE_IDLE_AFTER_RESULT = 16,
    EDR_NOTE_IMAGE_BUSY = 21,
    EDR_NOTE_IMAGES_SETTLED = 22,
    EDR_NOTE_REFLOW_ON = 24,
    EDR_NOTE_REFLOW_OFF = 25,
    EDR_NOTE_WAKE_TIMER = 26,
    EDR_NOTE_PASS_FAILED = 35,
    EDR_NOTE_MIME_SET = 38,
    EDR_NOTE_SECURE = 39,
    EDR_NOTE_MIXED = 40,
    EDR_NOTE_INSECURE = 41
};

// The shell's seven words; word 6 asks for synchronous image decoding.
typedef struct Engine_HostOptions {
    int32_t word[7];
} Engine_HostOptions;

// Document notification payload (event type 1).
typedef struct Edr_DocNote {
    int32_t kind;
    Edr_Doc *doc;  /* may be null */
    Edr_Doc *hold; /* the hold the poster took on doc */
    intptr_t extra;
    intptr_t word; /* an engine notice's second word (no document) */
} Edr_DocNote;

// Load-result payload (event type 0).
typedef struct Edr_LoadNote {
    int32_t statusKind; /* 8 = failure */
    int32_t code;
    Edr_Doc *hold;
    char16_t *message; /* owned, may be null */
} Edr_LoadNote;

// What the layout module offers the document core. Layout is not part of this library; until it
// installs itself these stay null and the manager's passes only do the core's own work.
typedef struct Edr_LayoutHooks {
    int (*layoutDocument)(Edr_Doc *doc);                     /* 0, 47 or an error */
    int (*tryPartialUpdate)(Edr_Doc *doc, const intptr_t request[4]); /* 0 full pass needed */
    void (*afterPass)(Edr_Doc *doc);
    void (*findNodeItems)(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *node);
    // Releases the caches a group's layout data holds (the record itself is the core's).
    void (*releaseLayoutData)(Edr_Doc *doc, struct Edr_LayoutData *data);
    // A view replaced after a pass: the new object takes over the old one's cached picture,
    // adapted to the new thumbnail size, and (mode 3) its view state. Layout's records hold both.
    void (*handOverBitmap)(struct Edr_ViewObject *from, struct Edr_ViewObject *to, const struct Rect *thumbSize);
    void (*takeOverState)(struct Edr_ViewObject *from, struct Edr_ViewObject *to);
    // Layout's record of each document, made with the document (EDR_NO_MEMORY fails the
    // creation) and freed with it by the routine the document keeps beside it.
    int (*createDocState)(void **state);
    void (*destroyDocState)(void *state);
} Edr_LayoutHooks;

struct Engine_Context {
    Pal_EngineBase pal;          /* the platform layer's words: must stay first */
    Render_EngineWords render;   /* edge table and link hook of the drawing code */
    Edr_Module *edrModule;       /* document-module state */
    int32_t *thumbSizes;         /* minimum, maximum thumbnail size */
    void *dispman;               /* display manager: not in this library yet */
    void *fontEngine;            /* font engine: not in this library yet */
    void *displayListDefaults;   /* not in this library yet */
    Edr_AgentRegistry *agents;   /* document-agent registry */
    void *imageManager;          /* not in this library yet */
    void *imageCache;            /* not in this library yet */
    void *widgetClasses;         /* form-control classes: not in this library yet */
    void *cookieJar;             /* web content: not in this library yet */
    intptr_t streamLayerWord;    /* cleared at start and at stop */
    void *urlMap;                /* web content: not in this library yet */
    void *sound;                 /* not in this library yet */
    Engine_HostOptions *hostOptions;
    struct Engine_Shared *shared; /* shared state record */
    void *imageDrawLock;         /* not in this library yet */
    void *urlSchemes;            /* web content: not in this library yet */
    int32_t *stateWord;
    void *renderBlock;           /* not in this library yet */
    uint32_t optionFlags;
    void *docHooks;              /* Doc_HookTable (doc_hooks.h); freed at stop */
    Edr_LayoutHooks layout;      /* see Edr_LayoutHooks */
    Pal_Mutex docListLock;       /* guards openDocs */
    int docListLockMade;
    Edr_Doc *openDocs;           /* the engine's open documents, in opening order */
    uint32_t docSerial;          /* the serial number given last */
    int32_t tickTimer;           /* id of the housekeeping timer */
    int tickInstalled;
    int conversionRegistered;
    int threadManagerStarted;
    Engine_Module modules[ENGINE_SLOT_COUNT];            /* see engine_modules.h */
    Engine_AgentRegisterFn agentSlots[ENGINE_AGENT_COUNT];
    Engine_ResourceLoadFn resourceLoader; /* see engine_modules.h */
    Engine_ResourceCheckFn resourceCheck; /* see engine_modules.h; null allows every picture */
    Engine_Drawing drawing;      /* see engine_modules.h: the renderer's part */
    int drawingStarted;
};

typedef int (*Engine_HostStartFn)(Engine_Context *ctx);

Engine_Context *Engine_newContext(void);
int Engine_init(Engine_Context *ctx, Engine_HostOptions *options);
int Engine_start(Engine_Context *ctx, void *ignored, const char16_t *fontFolderUrl,
                 const char16_t *dataFolder, Engine_HostStartFn hostStart);
void Engine_shutdown(Engine_Context *ctx);
void Engine_teardown(Engine_Context *ctx, int skip);
void Engine_destroy(Engine_Context *ctx);
void Engine_freeContext(Engine_Context *ctx);

int Engine_startTick(Engine_Context *ctx);
void Engine_stopTick(Engine_Context *ctx);
// The housekeeping tick: trims the allocator's bins and posts the reset notices still waiting.
void Engine_onTick(Engine_Context *ctx, void *unused);
// The engine's state word, made at the start of Engine_init and freed by the teardown.
int Engine_newStateWord(Engine_Context *ctx);
void Engine_freeStateWord(Engine_Context *ctx);
void Engine_pauseTick(Engine_Context *ctx);
void Engine_resumeTick(Engine_Context *ctx);

int Engine_initSharedState(Engine_Context *ctx);
void Engine_finalSharedState(Engine_Context *ctx);
intptr_t Engine_getSharedWord(Engine_Context *ctx, int index);

int Engine_createDocument(Engine_Context *ctx, Edr_Doc **outDoc, Edr_Node **outRoot);
int Engine_releaseDocument(Edr_Doc *doc);
int Engine_loadDocument(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *target, struct Url *url, void *closure);
int Engine_getViewExtent(Edr_Doc *doc, void *key1, intptr_t key2, double *width, double *height);
int Engine_setFrameDocument(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frameNode, Edr_Doc *sub,
                            intptr_t flag1, intptr_t flag2);
int Engine_insertFrame(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *reference, Edr_Node *position,
                       Edr_Doc *sub, void *key1, intptr_t key2, int32_t scale, int32_t panX, int32_t panY);
int Engine_getFramePan(Edr_Doc *doc, Edr_Node *node, int32_t *x, int32_t *y);
int32_t Engine_getFrameScale(Edr_Doc *doc, Edr_Node *node);
int Engine_getFrameData(Edr_Doc *doc, Edr_Node *node, Edr_Doc **sub, void **key1, intptr_t *key2);
int Engine_getFrameViewIndex(Edr_Doc *doc, Edr_Node *node, Edr_Doc **sub, int *index);
int Engine_addEventHandler(Engine_Context *ctx, int type, void (*handler)(Engine_Context *, struct Event *, void *, int *), void *data);
int Engine_removeEventHandler(Engine_Context *ctx, int type, void (*handler)(Engine_Context *, struct Event *, void *, int *), void *data);
uint32_t Engine_getOptionFlags(Engine_Context *ctx);

// Notifications. note: kind, document, (ignored), extra word.
int Edr_postDocEvent(struct Event_Processor *proc, const intptr_t note[4], void *ignored);
int Edr_postDocNote(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t extra);
// status: kind, code, (ignored), message text (copied).
int Edr_postLoadEvent(Edr_Doc *doc, struct Event_Processor *proc, const intptr_t status[4]);
