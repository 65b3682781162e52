#pragma once
// The display manager's records, shared by its files only.
#include "dispman.h"
#include "bitmap.h"
#include "pal_thread.h"

enum {
    DISPMAN_INITIAL_CAPACITY = 32,
    DISPMAN_GROWTH = DISPMAN_INITIAL_CAPACITY / 2,
    DISPMAN_SHRINK_AFTER = 16,
    DISPMAN_HQ_INITIAL = 16,
    DISPMAN_MIN_SCALE = 4096,
    DISPMAN_MAX_SCALE = 16777216,
    /* Only a layout that never reports ends the wait: a slow machine laying out a long page must
       not turn into an error for the user. */
    DISPMAN_SIZE_WAIT_MS = 60000,
    DISPMAN_GREY = (int32_t)0xFF808080u
};

// One growable array of requests.
typedef struct Dispman_Array {
    Dispman_Request *items;
    uint32_t capacity, count; /* wider than the 16-bit fields, same growth and shrink rule */
    uint32_t shrinkCount;     /* under-used batches in a row */
} Dispman_Array;

typedef struct Dispman_Queue {
    Dispman_Array incoming, working;
    uint32_t readIndex; /* of the working array; the updater inserts its own requests here */
    Dispman_Request *newestPan, *newestZoom; /* in the incoming array */
    Dispman_Request *lastPan, *lastZoom;     /* remembered by the coalescing of the working array */
    intptr_t servingKind, servingDisplay;    /* the request taken and not yet carried out (kind 255 none) */
    Pal_Mutex mutex;
} Dispman_Queue;

typedef struct Dispman_RegionHook {
    intptr_t key[2];
    Dispman_RegionFn fn;
    void *data;
    struct Dispman_RegionHook *next;
} Dispman_RegionHook;

// The frame a display shows, as found at the start of a request.
typedef struct Dispman_Frame {
    Edr_Node *node;  /* the display document's frame node, null when none */
    Edr_Doc *doc;    /* the document it shows (no reference of its own) */
    intptr_t view1, view2;
    int32_t scale, panX, panY; /* display-document units (16.16 pixels times the resolution) */
} Dispman_Frame;

// A high-quality area entry: the request's document, view words and area, and the report flag.
typedef struct Dispman_HqEntry {
    Edr_Doc *doc;
    intptr_t view1, view2;
    Rect area; /* screen pixels */
    int report;
} Dispman_HqEntry;

struct Dispman_Display {
    Bitmap bitmap; /* over the screen buffer's pixels, retargeted at each lock */
    Edr_Doc *doc;
    Edr_Node *frameGroup;
    Matrix transform;
    int32_t scale;
    Pal_Mutex mutex;
    ScreenBuffer *screen;
    Rect visible;
    Dispman_Frame frame;
    Rect content;
    Rect frameRect;
    Rect dirty;
    Dispman_HqEntry *hq;
    uint32_t hqCapacity, hqCount, interrupts;
    int panning, fastZoom, fullRender, paused;
    // A zoom taken while the page had no place on the screen: the page is kept on the display
    // once it has one.
    int edgesOwed;
    // The last area render showed less than the full drawing (the page's thumbnail, or the page
    // drawn with the fast option): the high-quality pass owes that area the page itself.
    int previewed;
    // The last area render drew items short of their final form (the render said so).
    int pendingItems;
    Rect panRect;
    int32_t viewWidth, viewHeight;
    int32_t minScale, maxScale;
    uint32_t background;
    struct Bitmap *backgroundImage;
    Pal_Mutex viewLock;
    Dispman_Display *next, *previous;
    int32_t redrawMode;
    int32_t quality[6];
    int32_t cost[8];
    int madeMutexes;
    // Counts each move of the view's origin twice, before and after: odd while the origin has
    // moved and the pan not yet (Dispman_originMoves).
    uint32_t originMoves;
};

// Read on the application's thread, written by the updater, both through these.
static inline uint32_t Dispman_originMoves(const Dispman_Display *d)
{
    return __atomic_load_n(&d->originMoves, __ATOMIC_ACQUIRE);
}
static inline void Dispman_countOriginMove(Dispman_Display *d)
{
    __atomic_fetch_add(&d->originMoves, 1u, __ATOMIC_ACQ_REL);
}

// One display waiting for its document to lay out a new size: woken by each pass-ended note of
// the document, it is done once a pass numbered above `after` (read after the size went in) ended.
typedef struct Dispman_SizeWait {
    Edr_Doc *doc;
    uint32_t after;
    Pal_Sem sem;
    struct Dispman_SizeWait *next;
} Dispman_SizeWait;

struct Dispman {
    Engine_Context *ctx;
    uint8_t *pageBuffer;
    uint32_t pageBufferSize;
    uint8_t *thumbBuffer;
    uint32_t thumbBufferSize;
    Dispman_RegionHook *regionHooks;
    int renderingEnabled;
    // The request being worked on had an area drawn with items still pending (updater only).
    int requestPending;
    Dispman_Display *displays;
    Pal_Mutex listMutex;
    Edr_Doc *idleDoc, *failedThumbDoc; /* compared only, never dereferenced */
    struct Dispman_Thumb *thumbs;
    Pal_Mutex thumbMutex;
    int listLocking;
    struct Dispman_SizeWait *sizeWaits; /* displays waiting for their size to be laid out */
    Pal_Mutex sizeWaitMutex;
    Dispman_Queue queue;
    Pal_Thread *updater, *thumbUpdater;
    Pal_Sem updaterSem;
    int state;
    Pal_Mutex stateMutex;
    int running;
    Pal_Mutex runningMutex;
    int navigations;
    Pal_Mutex navMutex;
    Pal_Sem thumbSem;
    int savedHqPending;
    int hqPending;
    int interruptAllowed;
    int noInterrupt;
    int32_t maxHqInterrupts;
    uint32_t borderWidth;
    int32_t redrawMode;
    int32_t quality[6];
    int32_t cost[8];
    int thumbnailsEnabled;
    int32_t sizeWaitMs; /* how long a display's size waits for its layout */
    Dispman_ViewOps ops;
    Pal_Mutex opsMutex;
    int made; /* creation steps done, for undoing */
};

static inline Dispman *Dispman_get(Engine_Context *ctx) { return ctx ? (Dispman *)ctx->dispman : nullptr; }
static inline int32_t Dispman_resolution(const ScreenBuffer *s)
{
    return s && s->resolution > 0 ? s->resolution : 0x10000;
}

/* queue (dispman_queue.cpp) */
int Dispman_Queue_init(Engine_Context *ctx, Dispman_Queue *q);
void Dispman_Queue_final(Dispman_Queue *q);
int Dispman_Queue_append(Dispman_Queue *q, const Dispman_Request *r);
int Dispman_Queue_swap(Dispman *dm);
// Takes the next working request (kind 255 when none is left); it counts as being carried out
// until Dispman_Queue_served.
int Dispman_Queue_next(Dispman_Queue *q, Dispman_Request *out, int *remembered);
void Dispman_Queue_served(Dispman_Queue *q);
// Whether a request of this kind moves its display's page (a pan, zoom, placement or document).
bool Dispman_Request_movesPage(intptr_t kind);
// Inserts at the front of what remains of the working array (updater thread only).
int Dispman_Queue_insertFront(Dispman_Queue *q, const Dispman_Request *r);
// Puts a request back into the incoming array (it comes again with the next batch).
int Dispman_Queue_putBack(Dispman_Queue *q, const Dispman_Request *r);
int Dispman_Queue_incomingHas(Dispman_Queue *q, int kind);
void Dispman_Request_releaseHolds(Dispman_Request *r);
// Whether r is meant for display d alone (view and node changes name no display).
bool Dispman_Request_namesDisplay(const Dispman_Request *r, const Dispman_Display *d);
// Drops every unread request meant for d, with its holds (d is leaving the list).
void Dispman_Queue_dropDisplay(Dispman_Queue *q, const Dispman_Display *d);
// The unread requests meant for d (for tests).
int Dispman_countRequestsFor(Dispman *dm, const Dispman_Display *d);
void Dispman_coalesce(Dispman_Request *items, uint32_t count, Dispman_Request **lastPan, Dispman_Request **lastZoom);
uint32_t Dispman_compact(Dispman_Request *items, uint32_t count);

/* manager (dispman.cpp) */
void Dispman_wake(Dispman *dm, const Dispman_Request *r);
int Dispman_queueRequest(Dispman *dm, Dispman_Request *r);
void Dispman_postNote(Dispman *dm, int kind, Edr_Doc *doc);
void Dispman_getOps(Dispman *dm, Dispman_ViewOps *out);
// The node at a view point (with a reference; null when none) found by walking the view's items
// (ops->withItems must be given) through the core's view hit test, with the character under the
// point and whether the point lies in its right half.
int Dispman_hitViewItems(const Dispman_ViewOps *ops, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x,
                         int32_t y, Edr_Node **node, int32_t *index, int *after);
// The handler of those walks (hits only: it keeps no focus).
const struct Edr_ViewHandler *Dispman_itemViewHandler(void);

/* rendering (dispman_render.cpp) */
void Dispman_fillRect(Bitmap *b, const Rect *r, uint32_t argb); /* 16-bit formats */
/* processing (dispman_process.cpp) */
int Dispman_processBatch(Dispman *dm);
int Dispman_hqPass(Dispman *dm);
int Dispman_findFrame(Dispman_Display *d, Dispman_Frame *out);
void Dispman_frameMatrix(const Dispman_Display *d, const Dispman_Frame *f, Matrix *out);
int Dispman_frameScreenRect(Dispman *dm, Dispman_Display *d, const Dispman_Frame *f, Rect *out);
// The display's frame data and on-screen rectangle as its document has them now (view lock held);
// a display whose document shows no frame forgets both (Dispman_forgetFrame).
void Dispman_updateFrame(Dispman *dm, Dispman_Display *d);
int Dispman_renderArea(Dispman *dm, Dispman_Display *d, const Rect *area, const Dispman_Request *r);
// A view rectangle (16.16) of the display's current frame as the screen pixels it touches, and
// screen pixels as that frame's view rectangle.
Rect Dispman_viewToScreen(const Dispman_Display *d, const Rect *r);
Rect Dispman_screenToView(const Dispman_Display *d, const Rect *r);
int Dispman_lockPixels(Dispman_Display *d);
void Dispman_unlockPixels(Dispman_Display *d);
void Dispman_tellScreen(Dispman_Display *d);

/* displays (dispman_display.cpp) */
// The number of size waits on doc's layout (for tests).
int Dispman_countSizeWaits(Dispman *dm, Edr_Doc *doc);

/* thumbnails (dispman_thumb.cpp) */
int Dispman_thumbStart(Dispman *dm);
void Dispman_thumbClear(Dispman *dm, int notify);
void Dispman_wakeThumbnails(Dispman *dm);
void Dispman_addThumbnailRequest(Dispman *dm, const Dispman_ViewKeys *keys, int kind);
