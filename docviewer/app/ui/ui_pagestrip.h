#pragma once
// The page strip: a row of page thumbnails along the bottom of the document view for documents
// of several pages. The current page sits in the middle at full slot size, its neighbours shrink
// towards 0.61 of it; the row slides (a quarter of the way per 40 ms) to a new current page. A
// tap on a thumbnail goes to its page, the buttons at the two ends to the first and last page,
// and a translucent box on the current page's thumbnail shows the part of it on the screen.
#include <cstdint>

struct AppContext;
struct UiBubble;
struct UiWidget;

typedef struct UiPageStripOps {
    int32_t (*count)(struct AppContext *app);
    int32_t (*current)(struct AppContext *app);
    int (*goTo)(struct AppContext *app, int32_t page);
    // A page fitted into maxWidth x maxHeight: new RGB565 pixels; nonzero while it cannot be made.
    int (*thumbnail)(struct AppContext *app, int32_t page, int32_t maxWidth, int32_t maxHeight, uint16_t **pixels,
                     int32_t *width, int32_t *height);
    // Where the page is on the screen (left, top, right, bottom); nonzero when unknown.
    int (*rect)(struct AppContext *app, int32_t out[4]);
    // Moves the page on the screen by pixels; moving 0 for the last move, which redraws finely.
    int (*pan)(struct AppContext *app, int32_t dx, int32_t dy, int moving);
} UiPageStripOps;

typedef struct UiPageStripThumb {
    int32_t page;     /* -1: the slot is empty */
    uint16_t *pixels; /* null: not made yet (a white box stands in) */
    int32_t width, height;
} UiPageStripThumb;

enum {
    UI_STRIP_HEIGHT = 56,
    UI_STRIP_BUTTON = 24,          /* the width of each end button's area */
    UI_STRIP_GAP = 4,
    UI_STRIP_SMALL_SCALE = 40000,  /* the smallest thumbnail against the current one (16.16) */
    UI_STRIP_SNAP = 1024,          /* the slide stops within 1/64 of a page */
    UI_STRIP_BACKGROUND = 0x303030,
    UI_STRIP_BOX_RGB = 0x0000a0,   /* the box of the part on the screen */
    UI_STRIP_BOX_OPACITY = 160,
    UI_STRIP_SLOTS = 24,           /* thumbnails kept at most */
    UI_STRIP_VERTICAL = 1,         /* orientation: a column instead of a row */
    UI_STRIP_END_BUTTONS = 1,      /* flags: first- and last-page buttons at the row's ends */
    UI_STRIP_SCROLL_BAR = 2,       /* a scroll bar over the pages along the row's bottom */
    UI_STRIP_BUTTONS_BY_BAR = 4,   /* the end buttons beside the bar instead */
    UI_STRIP_FULL_SLOT = 8,        /* a column's current page takes the whole strip */
    UI_STRIP_BAR_ROW = 16,         /* the bar's row (and the buttons beside it) across the strip */
    UI_STRIP_SWIPE = 32,           /* a swipe this long along the strip turns a page */
    UI_STRIP_LABEL_TEXT = 10,      /* pixels: the page number shown while dragging over the strip */
    UI_STRIP_LABEL_RGB = 0xc00000,
    UI_STRIP_LABEL_BORDER = 0xc0c0c0,
    UI_STRIP_FIRST_IMAGE = 31,     /* the skin's pictures of the end buttons */
    UI_STRIP_LAST_IMAGE = 32,
    UI_STRIP_FIRST_TEXT = 34,      /* and their localized labels */
    UI_STRIP_LAST_TEXT = 35,
    UI_STRIP_TIP_TEXT = 20,        /* pixels: the labels' size 0xa0000 at the display's scale */
    UI_STRIP_RELOAD = 1,           /* pending: the thumbnails are made anew */
    UI_STRIP_REBUILD_BAR = 2       /* pending: the scroll bar is made anew */
};

typedef struct UiPageStrip {
    struct AppContext *app;
    struct UiWidget *widget;
    int orientation;               /* 0 a row, UI_STRIP_VERTICAL a column */
    uint32_t flags;                /* UI_STRIP_END_BUTTONS ... */
    struct UiScrollBar *bar;       /* with UI_STRIP_SCROLL_BAR, once there are pages */
    int32_t barCount;              /* the page count the bar was made for */
    int barDragging;
    struct UiWidget *numberLabel;  /* the page number over the slot under a dragging finger */
    char16_t numberText[12];
    int pressX, pressY;            /* where the press was, relative to the strip */
    int panning;                   /* the press on the settled current page moves the view */
    int x, y, width, height;       /* on the screen */
    int viewWidth, viewHeight;     /* the display the view box is measured against */
    int32_t position;              /* the page in the middle, 16.16 */
    int large, small;              /* thumbnail sizes: the current page's and the least */
    UiPageStripThumb thumbs[UI_STRIP_SLOTS];
    int pressedPage;               /* -1 none, -2 the first-page button, -3 the last-page button */
    UiPageStripOps ops;
    int endWidth[2];               /* the end buttons' areas along the strip: their picture and 6 */
    uint32_t pending;              /* UI_STRIP_RELOAD, UI_STRIP_REBUILD_BAR: what the document's events asked */
    uint32_t pressMs;              /* when an end button was pressed: its label shows after a while */
    struct UiBubble *tip;
    int leftButton;                /* the finger left the pressed end button: no label until the release */
    int listening;                 /* registered for the application's document events */
} UiPageStrip;

// parent: the widget the strip is drawn in (null: none, for tests of its rules alone).
int UiPageStrip_create(struct AppContext *app, struct UiWidget *parent, int x, int y, int width, int height,
                       int viewWidth, int viewHeight, const UiPageStripOps *ops, UiPageStrip **out);
// The same with an orientation and flags (UI_STRIP_...); UiPageStrip_create makes a row with
// end buttons. The end buttons show the skin's pictures 31 and 32 (drawn ones without them) and,
// held, their labels 34 and 35. With an application the strip follows its document events:
// thumbnails made, a view added or a pass ended (notifications 1, 14, 19) and load results make the
// thumbnails anew, notifications the scroll bar too.
int UiPageStrip_createWith(struct AppContext *app, struct UiWidget *parent, int orientation, uint32_t flags, int x,
                           int y, int width, int height, int viewWidth, int viewHeight, const UiPageStripOps *ops,
                           UiPageStrip **out);
// Unregisters and frees everything the strip made, and clears the caller's pointer.
void UiPageStrip_release(UiPageStrip **strip);
// The slide towards the current page and the thumbnails still missing (one made per call), for
// elapsedMs; 1 while it still moves or thumbnails are missing.
int UiPageStrip_tick(UiPageStrip *s, uint32_t elapsedMs);
// Where page p stands for the strip's position: the centre of its thumbnail's slot along the
// strip (relative to the strip's left or top edge) and its scale (16.16).
void UiPageStrip_place(const UiPageStrip *s, int32_t page, int *centre, int32_t *scale);
// The page whose thumbnail holds the point (relative to the strip), -2 / -3 the end buttons, -1
// nothing.
int UiPageStrip_pageAt(const UiPageStrip *s, int x, int y);
// Pointer phases 1 press, 2 move, 3 release, relative to the strip; 1 when a page was asked for.
// A drag over the settled current page moves the view with it; a drag over the others shows the
// page number under the finger; a swipe from beside the thumbnails turns one page; the bar's
// row goes to the scroll bar.
int UiPageStrip_pointer(UiPageStrip *s, int phase, int x, int y);
// A thumbnail made anew at the next ticks (the page was laid out again).
void UiPageStrip_forgetThumbnails(UiPageStrip *s);
