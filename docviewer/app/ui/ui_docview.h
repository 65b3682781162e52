#pragma once
// The document view: the area of the screen that shows the current document's pages from the
// UI screen's frame buffer, with its pan, zoom and fit mode, moved by keys.
#include <cstdint>

struct AppContext;
struct App_TickResult;
struct UiWidget;
struct UiGesture;
struct UiScrollBar;
struct UiPageStrip;
struct UiBubble;

// How the view moves the page (the display's pan; tests put their own in its place).
typedef int (*UiDocView_PanFn)(struct AppContext *app, int32_t dx, int32_t dy, int moving);
typedef int (*UiDocView_ZoomFn)(struct AppContext *app, int32_t scale, int32_t cx, int32_t cy, int moving);
// The address of the link at a screen point, a new text or null (the display's; tests' own).
typedef char16_t *(*UiDocView_LinkFn)(struct AppContext *app, int32_t x, int32_t y);
// The document's pages (the display's; tests' own): how many, which shows, and a move to another.
typedef struct UiDocView_PageOps {
    int32_t (*count)(struct AppContext *app);
    int32_t (*current)(struct AppContext *app);
    int (*goTo)(struct AppContext *app, int32_t page);
    int (*rect)(struct AppContext *app, int32_t out[4]); /* where the page is on the screen, 0 when shown */
    int (*thumbnail)(struct AppContext *app, int32_t page, int32_t maxWidth, int32_t maxHeight, uint16_t **pixels,
                     int32_t *width, int32_t *height);
    void (*setContentHeight)(struct AppContext *app, int32_t height); /* the rows the page may use */
} UiDocView_PageOps;

typedef struct UiDocView {
    struct AppContext *app;
    struct UiWidget *widget;
    int width, height;
    int32_t panX, panY;  /* pixels, 0 at the page's top-left; grows as the view moves down */
    int32_t zoom;        /* 16.16 */
    int fitWidth;
    struct UiGesture *gesture; /* drags, flicks and taps of the pointer; null without memory */
    int pressed;               /* a press inside the view is being followed */
    int32_t lastX, lastY;
    uint32_t lastMs;           /* the clock at the last pointer sample */
    struct UiScrollBar *bar;   /* the vertical bar at the right edge while the page is taller */
    int32_t barRange, barPage; /* what the bar was made for: the page's height and the view's */
    int barDragging;           /* a press on the bar is being followed */
    int32_t barAsked;          /* the bar's position the page was last moved to */
    UiDocView_PanFn pan;
    UiDocView_LinkFn linkAt;
    UiDocView_ZoomFn zoomTo;
    struct UiWidget *linkLabel; /* the address of the link under the finger, or null */
    char16_t *linkText;
    char16_t *activeLink;       /* the address of the link pressed last on this page, or null */
    uint32_t linkShownMs;       /* the clock when it was last placed */
    int zoomBoxing;             /* a zoom drag turned sideways: the finger draws a box to zoom into */
    int32_t boxPressX, boxPressY, boxZoom;
    int32_t box[4];             /* x, y, width, height of the box drawn, width 0 for none */
    struct UiWidget *boxWidget;
    struct UiWidget *corner;    /* the button that leaves full screen, shown while in it */
    int cornerPressed;
    UiDocView_PageOps pages;
    // The page and its place on the screen when the display last finished drawing: what the
    // user has seen. Moves asked since may still be drawing (slowly, on a heavy page).
    struct {
        int valid;
        int32_t page;
        int32_t rect[4];
    } seen;
    struct UiWidget *pageLabel; /* the page counter, shown a while after a page turn */
    char16_t *pageText;
    uint32_t pageShownMs;
    struct UiPageStrip *strip;  /* the page thumbnails, in the band */
    int stripPressed;           /* a press on the strip is followed until its release */
    // The pull-up bar along the bottom: its handle slides up the panel that holds the band.
    struct UiPullUpBar *pullUp;
    int pullUpPressed; /* a press on the handle is followed until its release */
    // The band in the pull-up panel that holds the strip (and, placed by the document controls,
    // the back and forward buttons beside it): there while the panel is up.
    struct UiWidget *band;
    // Fills a new band (the strip and whatever sits beside it) and empties it before it goes;
    // without placeBand the strip takes the band's whole width.
    int (*placeBand)(void *arg, struct UiWidget *band, int width, int height);
    void (*clearBand)(void *arg);
    void *bandArg;
    // The mode button: the picture of the open document's view mode, made when the host asks for
    // it (host callback 31); its label shows while it is held.
    struct UiWidget *modeButton;
    int withModeButton;
    int shownMode;              /* the mode the button shows, -1 until the first tick */
    int modePressed;
    uint32_t modePressMs;
    struct UiBubble *modeTip;
    int ownViewMode;            /* the view mode while there is no document list (tests) */
    uint32_t heldDirections;    /* direction bits of the keys pressed and not yet released */
    uint32_t heldZoom;          /* a held zoom key's direction (0x80 in, 0x200 out), 0 for none */
    int32_t keyZoom;            /* 16.16: the zoom when the key that zooms came */
    int32_t keySpeed;           /* 16.16: the held zoom's speed, growing while the key stays down */
    uint32_t heldPan;           /* the direction keys of a held pan (0x80 up ... 0x400 left), 0 for none */
    int32_t panSpeed;           /* 16.16 pixels per 100 ms: the held pan's speed */
    // The document's own hooks (null: the document takes nothing): pointer events in its
    // bottom-up coordinates (code 1 press, 3 release, 4 move), activation of its focused link,
    // its link mode, and the long press of the select key.
    int (*docPointer)(struct AppContext *app, int code, int32_t x, int32_t y);
    // With focus navigation on (engine option bit 1): a key offered to the document's focus (code
    // 47 down, 45 up, 41 left, 43 right, 19 another key, 0 a pan); 1 when the focus took it. Then
    // the focus's rectangle on the screen (x0, y0, x1, y1, y down); 0 when there is one.
    int (*focusKey)(struct AppContext *app, int code);
    int (*focusRect)(struct AppContext *app, int32_t out[4]);
    int (*activate)(struct AppContext *app, int follow);
    int (*linkMode)(struct AppContext *app);
    void (*longPressed)(struct AppContext *app);
    int longPress;              /* the select key: 0 not held, 1 timing, 2 the long press was told */
    uint32_t longPressMs;
    int documentPointer;        /* latch: while key bit 0x100000 is held the pointer is the document's */
    int zoomDragLatch;          /* latch from key bit 0x200000: a press zoom-drags at once */
    // Page turning by the view's own bottom strip: 0 off, 1 idle, 2 pressed in the strip,
    // 3 scrubbing (a held press slides through the pages).
    int pageTurn;
    int32_t stripFraction;      /* 16.16 share of the view's height */
    int32_t turnX, turnY, turnNowX, turnNowY, scrubPage;
    uint32_t turnMs;
    int turnReleased;
} UiDocView;

enum {
    DOCVIEW_LINE_STEP = 16,
    DOCVIEW_ZOOM_MIN = 4096,
    DOCVIEW_HELD_ZOOM_ACCELERATION = 16, /* 16.16 per millisecond */
    DOCVIEW_HELD_ZOOM_MAX_SPEED = 0x4000,
    DOCVIEW_HELD_PAN_ACCELERATION = 2048, /* 16.16 per millisecond */
    DOCVIEW_HELD_PAN_MAX_SPEED = 0x200000, /* 32 pixels per 100 ms */
    DOCVIEW_ZOOM_MAX = 0xa0000,
    DOCVIEW_KINETIC_FLAG = 0x200, /* user flag: a flick glides on after the release */
    DOCVIEW_PAGE_UP = 0x92,  /* the shell's Page Up press (and its repeats) */
    DOCVIEW_PAGE_DOWN = 0x212,
    DOCVIEW_LINK_LABEL_MS = 4000, /* how long the link's address stays after the finger left it */
    DOCVIEW_LINK_TEXT_SIZE = 12,  /* pixels: the label's size 6 at the display's scale of 2 */
    DOCVIEW_LINK_BACKGROUND = 0xc00000,
    DOCVIEW_LINK_BORDER = 0xc0c0c0,
    DOCVIEW_BOX_RGB = 0xf094f0,   /* the zoom box, half translucent */
    DOCVIEW_BOX_OPACITY = 128,
    DOCVIEW_CORNER_SIZE = 24,     /* the corner button's side in pixels */
    DOCVIEW_CORNER_RGB = 0x404040,
    DOCVIEW_NEXT_PAGE = 0x8000,   /* key flags of the page keys */
    DOCVIEW_PREVIOUS_PAGE = 0x10000,
    DOCVIEW_PAGE_KEYS_FLAG = 0x4, /* user flag: left and right turn pages */
    DOCVIEW_PAGE_COUNTER_MS = 1000,
    DOCVIEW_PAGE_TEXT_SIZE = 16,  /* pixels: size 8 at the display's scale */
    DOCVIEW_PAGE_TEXT_ID = 69,    /* the counter's localized prefix ("Page ") */
    DOCVIEW_ZOOM_KEYS_FLAG = 0x8, /* user flag: up and down zoom */
    DOCVIEW_MODE_KEYS = 3,        /* view modes: keys turn pages or zoom (the user's switch) */
    DOCVIEW_MODE_FOCUS = 4,       /* keys move the focus between links */
    DOCVIEW_MODE_IMAGE = 27,      /* the mode button's pictures: other modes, 3 and 4 */
    DOCVIEW_MODE_KEYS_IMAGE = 153,
    DOCVIEW_MODE_FOCUS_IMAGE = 154,
    DOCVIEW_MODE_TEXT = 47,       /* and their localized labels */
    DOCVIEW_MODE_KEYS_TEXT = 44,
    DOCVIEW_MODE_FOCUS_TEXT = 119,
    DOCVIEW_MODE_SIZE = 20,       /* the button's side without a skin picture */
    DOCVIEW_TIP_TEXT_SIZE = 20,   /* pixels: the tooltip's size 0xa0000 at the display's scale */
    DOCVIEW_LONG_PRESS_MS = 700,
    DOCVIEW_STRIP_FRACTION = 0x2000, /* the bottom strip's share of the height until the owner sets one */
    DOCVIEW_SCRUB_HOLD_MS = 1200, /* a press held this long in the strip slides through the pages */
    DOCVIEW_SCRUB_STEP = 14,      /* pixels per page while sliding */
    DOCVIEW_TURN_TAP = 32,        /* a strip press moved less than this is a tap */
    DOCVIEW_TURN_UP = 12          /* moved up further than this (and than sideways) it drags the page */
};

// The zoom box between the press (px, py) and the pointer (qx, qy) at the zoom (16.16) on a
// view of width x height: widened or heightened to the view's shape, from the press towards the
// pointer. 0 and no box when it is smaller than 64 pixels at that zoom both ways.
int UiDocView_zoomBox(int32_t px, int32_t py, int32_t qx, int32_t qy, int32_t zoom, int width, int height,
                    int32_t box[4]);

int UiDocView_create(struct AppContext *app, int width, int height, UiDocView **out);
void UiDocView_destroy(UiDocView *v);
// A new size of the view; the corner button that leaves full screen is shown when the host says
// the window is in full screen (host callback 43), at the bottom-right corner.
void UiDocView_resize(UiDocView *v, int width, int height);
void UiDocView_reset(UiDocView *v);
// Follows which direction keys are down from a key's flags; a release naming no direction lets
// go of all of them (the shell sends one when the window loses its keys), ending a held zoom.
void UiDocView_trackHeldKeys(UiDocView *v, uint32_t flags);
// Pans the page by step (16.16 pixels) for the direction keys (0x80 up, 0x100 right, 0x200 down,
// 0x400 left; two neighbouring keys move 3/4 of the step on both axes) in a pan mode.
void UiDocView_panStep(UiDocView *v, uint32_t keys, int32_t step, int mode);
// Zooms around the view's centre from the zoom at key time (keyZoom) by the direction keys: up,
// or right without down, multiplies it by a / b (at most DOCVIEW_ZOOM_MAX); down or left by b / a
// (at least DOCVIEW_ZOOM_MIN); other keys leave it. mode as the display's zoom takes it (1 one
// step, 3 moving, 4 final). A step that changes nothing is drawn only when final.
void UiDocView_zoomStep(UiDocView *v, uint32_t keys, int32_t a, int32_t b, int mode);
// Key-flag words: 0x80 up, 0x100 right, 0x200 down, 0x400 left, 0x20 press, 0x8 release; the
// page keys scroll by a screen less a line, and turn to the next (previous) page of a document of
// several when the page's end (start) already shows; 0x8000 and 0x10000 pressed turn a page, and
// so do right and left with user flag 0x4. 1 when the view moved (or a move was asked for).
int UiDocView_handleKey(UiDocView *v, uint32_t flags);
// '+' and '-' zoom in and out by 3/2 around the screen's centre.
void UiDocView_handleChar(UiDocView *v, uint16_t c);
// A pointer event (phase 1 press, 2 move, 3 release) at a point of the screen, at the
// millisecond clock now: a drag pans the page, a flick glides on, a tap clicks the page there;
// a press that is the second of a double click (second) starts the vertical zoom drag instead.
void UiDocView_pointer(UiDocView *v, int phase, int32_t x, int32_t y, uint32_t now, int second);
int UiDocView_animate(UiDocView *v, struct App_TickResult *r);
void UiDocView_refresh(UiDocView *v);
void UiDocView_setFitWidth(UiDocView *v, int on);
int UiDocView_isFitWidth(const UiDocView *v);
// The label with the address of the link at a screen point (x, y of the pointer), centred under
// it and kept inside the view; none when no link is there. Replaces any label shown.
void UiDocView_showLinkLabel(UiDocView *v, int32_t x, int32_t y, uint32_t now);
void UiDocView_hideLinkLabel(UiDocView *v);
// The page counter at the top-right corner: the localized prefix and "%d" of page + 1, or "%d/%d"
// with the document's page count; gone DOCVIEW_PAGE_COUNTER_MS after now.
void UiDocView_showPageCounter(UiDocView *v, int32_t page, int withTotal, uint32_t now);
void UiDocView_hidePageCounter(UiDocView *v);
// Turns by delta pages, kept inside the document, and shows the counter (also when the page
// stays, at either end). 1 when the page changed.
int UiDocView_turnPage(UiDocView *v, int32_t delta);
// The page's rectangle on the screen (left, top, right, bottom; null when no page shows): a page
// taller than the view gets the vertical scroll bar at the right edge, its thumb where the view
// is; a page that fits loses it. A bar being dragged is left alone.
void UiDocView_syncScrollBar(UiDocView *v, const int32_t page[4]);
// The same with the page's place as the display has it.
void UiDocView_updateScrollBar(UiDocView *v);
// The display has finished a frame: the page and its place now on the screen are what the page
// keys act on.
void UiDocView_noteShown(UiDocView *v);
// Takes the pull-up bar away with what its panel holds (it comes back down at the next tick).
void UiDocView_dropPullUp(UiDocView *v);
// The pull-up bar along the bottom, and the band with the page strip in its panel while the
// panel is up and the document has pages; the page keeps clear of the band.
void UiDocView_syncPageStrip(UiDocView *v);
// The strip's operations over the view's pages.
struct UiPageStripOps UiDocView_stripOps(const UiDocView *v);
// The rows of the view the page shows in (the strip covers the rest).
int UiDocView_pageHeight(const UiDocView *v);

// The mode button on (made at the next tick, at the view's bottom-left corner above the band) or
// off.
void UiDocView_setModeButton(UiDocView *v, int on);
// The open document's view mode word (1 normal; 3 and 4 have their own pictures) and its change.
int UiDocView_viewMode(const UiDocView *v);
void UiDocView_setViewMode(UiDocView *v, int mode);
// The mode button's picture and label for a view mode.
int UiDocView_modeImage(int mode);
int UiDocView_modeText(int mode);
// One tick of the mode button: made or remade when the view mode changed since the last, the
// mode forced to 4 while the engine moves the focus by keys (option flag 2); its label once it
// has been held for UI_TIP_DELAY_MS.
void UiDocView_syncModeButton(UiDocView *v, uint32_t now);

// Glides the page by (dx, dy) pixels, then zooms to zoom (16.16; 0 keeps the zoom).
void UiDocView_glideBy(UiDocView *v, int32_t dx, int32_t dy, int32_t zoom);
// A rectangle (x0, y0, x1, y1) of the document's view coordinates (y up from the view's bottom)
// brought to the middle of the view by a glide and then zoomed to zoom; one already in view is
// only zoomed (around its centre), or left as it is without a zoom.
void UiDocView_ensureVisible(UiDocView *v, const int32_t rect[4], int32_t zoom);
// A point of the document's view coordinates brought into the view (to its middle) when it lies
// outside.
void UiDocView_showPoint(UiDocView *v, int32_t x, int32_t y);
// Page turning by a swipe in the bottom strip (fraction: its 16.16 share of the height, 0 keeps it).
void UiDocView_setPageTurning(UiDocView *v, int on, int32_t fraction);
