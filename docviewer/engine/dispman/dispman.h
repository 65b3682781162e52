#pragma once
// The display manager: turns laid-out documents into pixels of the screen buffers the application
// lends it. Every change to what a display shows arrives as a request in one queue; the thread
// "DispMan_displayUpdater" renders what the requests need at once and, while nothing new arrives,
// repaints the touched areas in high quality; "DispMan_tnUpdater" renders page thumbnails.
#include "dispman_hooks.h"
#include "engine.h"
#include "geom_matrix.h"
#include "renderopts.h"

struct Bitmap;

enum {
    DISPMAN_ALREADY_QUEUED = 4352,  /* a thumbnail request for that view was waiting already */
    DISPMAN_BAD_WHOLE_FLAG = 4353,  /* a redraw's whole flag other than 0 and 1 */
    DISPMAN_TILE_TOO_LARGE = 4354,  /* the page buffer cannot hold one render tile */
    DISPMAN_NOT_SHOWN = 4355,       /* the node (or a frame) is not on the display */
    DISPMAN_NOTHING_HERE = 4356,    /* no node under the point */
    DISPMAN_SIZE_WAIT_FAILED = 4357, /* the display document's layout did not report in time */
    DISPMAN_STRIP_TOO_SMALL = 23552, /* one row of the area does not fit the work buffer */

    DISPMAN_KIND_REDRAW = 0,
    DISPMAN_KIND_VIEW = 1,
    DISPMAN_KIND_PAN = 2,
    DISPMAN_KIND_ZOOM = 3,
    DISPMAN_KIND_PAN_TO = 4,
    DISPMAN_KIND_SET_DOC = 5,
    DISPMAN_KIND_NODE = 6,
    DISPMAN_KIND_EMPTY = 255,

    DISPMAN_WORD1_FAST = 2,
    DISPMAN_WORD1_BACKGROUND = 3,
    DISPMAN_WORD1_BOTH = 4,

    DISPMAN_STATE_IDLE = 0,
    DISPMAN_STATE_REQUESTS = 1,
    DISPMAN_STATE_HQ = 2,
    DISPMAN_STATE_HQ_INTERRUPTED = 3,

    /* document notifications of the display manager */
    DISPMAN_NOTE_THUMBS_DONE = 8,
    DISPMAN_NOTE_HQ_STARTED = 9,
    DISPMAN_NOTE_HQ_DONE = 10,
    DISPMAN_NOTE_HQ_INTERRUPTED = 11,
    DISPMAN_NOTE_FRAME_DOC = 12,
    DISPMAN_NOTE_ITEMS_PENDING = 36,
    DISPMAN_NOTE_ZOOM = 37,

    EVENT_TYPE_NAVIGATION = 6,
    DISPMAN_THUMB_PAGE = 0,
    DISPMAN_THUMB_NOW = 1,
    DISPMAN_THUMB_DISCARD = 2,
    EVENT_TYPE_THUMBNAIL = 8 /* payload Dispman_ThumbReady */
};

typedef struct Dispman Dispman;
typedef struct Dispman_Display Dispman_Display;

// One queued request: word 0 kind, 1 sub-kind or flags, 2 tell the screen when drawn, 3 may
// interrupt, 4 to 7 the document core's descriptor, 8 to 15 the payload of the kind.
typedef struct Dispman_Request {
    intptr_t w[16];
} Dispman_Request;

// A frame of a view, which shows a view of another document at its own place and scale.
typedef struct Dispman_FrameShown {
    Edr_Doc *doc;          /* the document the frame shows, with a user reference; null for none */
    intptr_t view1, view2; /* its view that the frame shows */
    Matrix toView;         /* that view's points to the points of the view holding the frame */
} Dispman_FrameShown;

struct DisplayItem;
// A view's display items as layout keeps them: one chain per record of the view, in drawing
// order, with the view's scale as drawing applies it (the items' document units to view points;
// a hit goes back through it exactly). itemsBelow: on a long page shown through a moved origin,
// how many document units lower every item stands than itemsToView alone says (0 otherwise).
// A page laid out block by block hands each block's chains in a call of their own.
typedef int (*Dispman_ItemsFn)(void *user, struct DisplayItem *const *chains, int count, const Matrix *itemsToView,
                               int32_t itemsBelow);

// What layout offers the display manager: views measured, drawn and searched. Until layout
// installs it (Dispman_setViewOps) every view counts as missing and nothing is drawn.
typedef struct Dispman_ViewOps {
    void *data;
    // The view's bounds in its own coordinates (16.16, y growing downwards); EDR_NO_VIEW when
    // the document has no such view.
    int (*getBounds)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out);
    // Draws the view into the target; toTarget maps view points onto target pixels (16.16).
    // 0, 47 when the thread was asked to stop, or an error. *pending (when not null) is set to 1
    // when something was drawn short of its final form (a picture from a coarse decoding) and
    // is left alone otherwise: the caller clears it before the pass.
    int (*render)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                  struct Bitmap *target, const RenderOptions *options, int32_t *pending);
    // Sums the cost of the items that meet the area (target pixels) until it passes the limit;
    // may be null (then every fast render is a direct one).
    int (*estimateCost)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                        const Rect *area, const RenderOptions *options, int32_t *cost);
    // The innermost node at a view point, with a reference; null when none.
    int (*nodeAtPoint)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y,
                       Edr_Node **node, int32_t *charIndex, int *after);
    // The node that holds the whole area (an area hit); may be null.
    int (*nodeAtArea)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Rect *area, Edr_Node **node);
    // A node's layout box in the view (16.16); 1 when it has none.
    int (*nodeBox)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, Edr_Node *node, Rect *out);
    // The view's background colour (ARGB) for strips; may be null (white).
    uint32_t (*background)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2);
    // Gives the page view its new thumbnail (taken over; null takes the old one away and frees
    // it); EDR_NO_VIEW when the view is gone (the bitmap is then the caller's). May be null: the
    // page view's own record keeps it (Edr_View_setThumbnail).
    int (*setThumbnail)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, struct Bitmap *thumbnail);
    // The documents' focus records (layout keeps them). Each may be null: clear and set both
    // null, or isFocused null, leave those questions to the records' own operations that layout
    // installs (ViewState_setFocusOps); without those no node counts as focused and focusing at
    // a point only hits.
    int (*clearFocus)(void *data, Edr_Doc *doc);
    // state 0 focused, 2 active; view: the view the node was hit in, or null.
    int (*setFocus)(void *data, Edr_Doc *doc, Edr_Node *node, int state, const Dispman_ViewKeys *view);
    // 1 when node is the document's focused node.
    int (*isFocused)(void *data, Edr_Doc *doc, Edr_Node *node);
    // Calls fn with the view's items while they cannot change (the view held for reading) and
    // gives back what fn gave, or EDR_NO_VIEW. May be null. When given, a point hit walks these
    // items through the core's view hit test (shapes hit on their shape, widgets give their
    // control's node, text gives the character under the point) instead of asking nodeAtPoint.
    int (*withItems)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, Dispman_ItemsFn fn, void *user);
    // The item a wrapping item draws (one drawn through a clip) and the rectangle it shows in,
    // null for any other item. May be null. A point hit asks the drawn item about its shape,
    // control or characters, within the part that shows.
    struct DisplayItem *(*innerItem)(const struct DisplayItem *item, Rect *shownIn);
    // Moves the view's coordinates along by about *dy (16.16 pixels): afterwards a point of the
    // view has view y less the move made, which comes back in *dy. May be null. The manager moves
    // a view far down a long page this way, so that its pan and the coordinates near the screen
    // stay within 16.16 pixels.
    int (*moveOrigin)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t *dy);
    // The frame drawn topmost at the view point (x, y) of the view: out->doc null when none is
    // there. May be null: a hit then ends at the frame's own element, short of its document.
    int (*frameAt)(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y,
                   Dispman_FrameShown *out);
} Dispman_ViewOps;

// A region hook: called with phase 0 before a kind-6 area with descriptor word 0 value 2 is
// drawn, and phase 1 after.
typedef void (*Dispman_RegionFn)(void *data, int phase, const Rect *area);

/* ---- manager ---- */
int Dispman_init(Engine_Context *ctx);
void Dispman_requestStop(Engine_Context *ctx);
void Dispman_join(Engine_Context *ctx);
void Dispman_destroy(Engine_Context *ctx);
// Puts the display manager's start, shutdown and teardown into the engine's display slot, after
// whatever module the slot already holds (the display-list defaults and screen list).
int Dispman_installEngineModule(Engine_Context *ctx);

// A thumbnail was made: the document (with a hold, released with the event) and the view keys.
typedef struct Dispman_ThumbReady {
    intptr_t word;
    Edr_Doc *doc;
    intptr_t view1, view2;
} Dispman_ThumbReady;
// Queues a thumbnail request of kind 0, 1 (served at once) or 2 (discard); takes over a hold on
// doc. 0 when queued; 4352 when an existing request took the new kind (the hold is the caller's
// again; kind 1 answers 0); 1 out of memory.
int Dispman_queueThumbnail(Engine_Context *ctx, int kind, Edr_Doc *doc, intptr_t view1, intptr_t view2);
int Dispman_countThumbnailRequests(Engine_Context *ctx);
// The thumbnail the page view keeps, fitted into maxWidth x maxHeight with the page's shape: new
// RGB565 pixels, width x height (Pal_Mem_free). While the view has none, a request for it is
// queued (a thumbnail-ready event follows once it is drawn) and EDR_MISSING_OBJECT answered;
// EDR_NO_VIEW when there is no such view.
int Dispman_pageThumbnail(Engine_Context *ctx, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t maxWidth,
                          int32_t maxHeight, uint16_t **pixels, int32_t *width, int32_t *height);
void Dispman_setViewOps(Engine_Context *ctx, const Dispman_ViewOps *ops);
int Dispman_addRegionHook(Engine_Context *ctx, intptr_t key1, intptr_t key2, Dispman_RegionFn fn, void *data);
int Dispman_removeRegionHook(Engine_Context *ctx, intptr_t key1, intptr_t key2);
void Dispman_pause(Engine_Context *ctx);
void Dispman_resume(Engine_Context *ctx);
void Dispman_setInterruptible(Engine_Context *ctx, int value);
void Dispman_tick(Engine_Context *ctx);
int Dispman_getState(Engine_Context *ctx);

/* ---- displays ---- */
int Dispman_createDisplay(Engine_Context *ctx, Dispman_Display **out, ScreenBuffer *screen, const Rect *visible,
                          uint32_t background, const char *backgroundPath);
void Dispman_destroyDisplay(Engine_Context *ctx, Dispman_Display **display);
int Dispman_setScreen(Engine_Context *ctx, Dispman_Display *display, ScreenBuffer *screen, const Rect *visible);
void Dispman_setScaleLimits(Dispman_Display *display, int32_t minimum, int32_t maximum);
void Dispman_setContentArea(Dispman_Display *display, const Rect *area);
int Dispman_getDisplayedNode(Dispman_Display *display, Edr_Doc **doc, Edr_Node **node);
// The frame node the display shows (the last one in its document, no reference of its own), or
// DISPMAN_NOT_SHOWN when it has none.
int Dispman_getFrameNode(Dispman_Display *display, Edr_Node **frame);
int Dispman_refreshDisplay(Engine_Context *ctx, Dispman_Display *display, int render);
void Dispman_forgetFrame(Dispman_Display *display);

/* ---- requests: 0 queued, 1 when the queue cannot grow (the holds are released then) ---- */
// area: the display, then left, top, right, bottom (screen pixels).
int Dispman_requestRedraw(Engine_Context *ctx, intptr_t flags, int whole, Dispman_Display *display, const Rect *area);
int Dispman_requestPanBy(Engine_Context *ctx, int gesture, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                         intptr_t view2, Edr_Node *frame, int32_t dx, int32_t dy);
int Dispman_requestZoom(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                        intptr_t view2, Edr_Node *frame, int32_t scale, int32_t cx, int32_t cy);
// A pan-to's position counts from the page's top-left corner in 64 bits, so that a place far down
// a page longer than 16.16 pixels reach (an anchor) can be asked for: the view's origin goes there.
int Dispman_requestPanTo(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc, intptr_t view1,
                         intptr_t view2, Edr_Node *frame, int64_t x, int64_t y);
int Dispman_requestSetFrameDocument(Engine_Context *ctx, int subKind, Dispman_Display *display, Edr_Doc *doc,
                                    intptr_t view1, intptr_t view2, Edr_Node *frame, Edr_Doc *newDoc,
                                    intptr_t word1, intptr_t word2);
// 1 while a pan, zoom, placement or document change asked of the display is queued or being
// carried out: until then the page is not yet where it was asked to go, and a move worked out from
// where it shows would count the unfinished one twice.
int Dispman_placementPending(Engine_Context *ctx, const Dispman_Display *display);

// A frame node's pan and zoom for the engine's first display (view words 0, 0): the request's
// result, or the node's type when it is not a frame (0 without one).
int Engine_requestFramePanBy(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int32_t dx, int32_t dy, int gesture);
int Engine_requestFrameZoom(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int32_t scale, int subKind, int32_t cx,
                            int32_t cy);
void Engine_requestFramePanTo(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *frame, int64_t x, int64_t y, int subKind);
// The engine's names for a display's shown document and frame group, and for its end.
int Engine_getDisplayedNode(Dispman_Display *display, Edr_Doc **doc, Edr_Node **node);
void Engine_destroyDisplay(Engine_Context *ctx, Dispman_Display **display);

/* ---- hit testing and coordinates ---- */
enum {
    DISPMAN_HIT_FOCUS_TARGET = 1,
    DISPMAN_HIT_AREA = 0xE,
    DISPMAN_HIT_CENTRE = 0x70,
    DISPMAN_HIT_AREA_DOC = 0x80,
    DISPMAN_ROUND_NEAREST_SIZE = 0,
    DISPMAN_ROUND_COVER = 1,
    DISPMAN_ROUND_EDGES = 2
};
// The innermost node under the screen point, with a reference: a point inside a frame of the page
// goes on into the document that frame shows (frames inside it too), at the frame's place and
// scale. *doc is the node's document (no reference of its own: the page or its frame keeps it),
// *docPoint the point in that document's view, *frameTransform that view's points to the screen.
Edr_Node *Dispman_hitTest(Edr_Node **node, Edr_Doc **doc, Point *docPoint, void *hit, Matrix *frameTransform,
                          int32_t *charIndex, int *after, Dispman_Display *display, int32_t x, int32_t y,
                          uint32_t flags);
int Dispman_getFrameTransform(Dispman_Display *display, Matrix *out);
int Dispman_getNodeTransform(Dispman_Display *display, intptr_t ignored, Edr_Node *node, Matrix *out,
                             int32_t *resolution);
// Document points of a node (16.16) to screen pixels, count at a time, with one transform.
int Dispman_nodePointsToScreen(Dispman_Display *display, Edr_Node *node, intptr_t ignored, int count, const Point *in,
                               Point *out);
int Dispman_nodePointToScreen(Point *out, Dispman_Display *display, Edr_Node *node, intptr_t ignored, Point p);
int Dispman_nodeRectToScreen(Dispman_Display *display, Edr_Node *node, intptr_t ignored, const Rect *r,
                             Point corners[4]);
int Dispman_getTextAtPoint(int mode, char16_t **out, Dispman_Display *display, int32_t x, int32_t y);
// Selects from the character under the point with the unit (0 to 8); 4356 over no node, 0 and no
// change for a unit above 8.
int Dispman_selectAtPoint(Dispman_Display *display, int32_t x, int32_t y, intptr_t ignored1, intptr_t ignored2,
                          int unit);
// 1 and a copy of the picture's own address (Url_destroy) when the node under the point is an
// external resource holding a loaded picture; else 0 and null.
int Dispman_getResourceUrlAtPoint(Dispman_Display *display, int32_t x, int32_t y, struct Url **out);
// Clears doc's focus, then gives the node hit at the point the focus (state 0) or the active
// state (2); with bit 0 of the engine option flags the hit view goes with it.
int Dispman_focusAtPoint(Dispman_Display *display, Edr_Doc *doc, int32_t x, int32_t y, uint32_t flags, int state);
// When the node hit is its document's focused node: payload words 0 and 1 of click get the
// document point, 2 and 3 the screen point, and click is posted to the node. 1 when posted.
int Dispman_clickAtPoint(Dispman_Display *display, int32_t x, int32_t y, struct Edr_NodeEvent *click,
                         uint32_t flags);
int Dispman_transformRect(Rect *out, const Rect *docRect, const Matrix *m, int32_t resolution, int mode);
int Dispman_subtractRect(Rect out[4], const Rect *area, const Rect *hole);
