#pragma once
// The engine-drawn explorer of the application's explorer mode: an up button and a path bar above
// a scrolling list (or grid of icons) of the current folder's entries in the "FileOrder" order. A
// folder's entry enters it, a file's opens it as the document, a path segment goes up to its
// folder, and the direction keys move between the up button and the entries.
#include "ui_button.h"
#include "ui_control.h"
#include "ui_scrollview.h"

#include <cstdint>

struct AppContext;
struct ExploreEntry;

enum {
    EXPLORE_UP_IMAGE = 40,
    EXPLORE_FOLDER_ICON = 41,   /* icon mode */
    EXPLORE_FOLDER_ROW = 43,    /* list mode */
    EXPLORE_UP_TIP = 43,        /* localized text of the up button's tip */
    EXPLORE_UNREADABLE_TEXT = 12,
    APP_HOST_EXPLORER_UNREADABLE = 45,
    EXPLORE_LABEL_SIZE = 12,    /* pixels: text size 6.0 at the display's scale of 2 */
    EXPLORE_PATH_SIZE = 14,     /* 7.0 */
    EXPLORE_PATH_RGB = 0x000000,
    EXPLORE_PATH_LIT_RGB = 0x0000ff,
    EXPLORE_LIST_ICON = 16,
    EXPLORE_GRID_ICON = 32,
    EXPLORE_ROW_HEIGHT = 18,    /* the list icon and 2 */
    EXPLORE_CELL_WIDTH = 70     /* the grid icon and 38 */
};

typedef struct ExploreView ExploreView;

// One entry's place in the list: its icon and its name, shortened to fit.
typedef struct ExploreItem {
    UiControl head;
    ExploreView *view;
    int index;        /* in the sorted listing */
    int imageId;
    char16_t *label;
    int32_t iconX, iconY, labelX, labelY; /* relative to the item's node */
    int centred;      /* icon mode: the label centred under the icon */
} ExploreItem;

// One folder of the path bar, a text that goes up `up` folders when pressed (0: the current one).
typedef struct ExploreSegment {
    UiControl head;
    ExploreView *view;
    int up;
    char16_t *text;
    int lit;
} ExploreSegment;

struct ExploreView {
    struct AppContext *ctx;
    UiWidget *paper;           /* under everything of the explorer */
    UiScrollView *list;
    UiButton *upButton;
    UiWidget *pathBar;         /* the segments' parent */
    ExploreSegment **segments;
    int segmentCount;
    struct ExploreEntry *entries;
    int count;
    int atTop;
    int focus;                 /* 0 undecided, 1 the up button, 2 the list */
    int changed;               /* the folder changed since the shell was last told */
    int listMode;              /* 1 rows, 0 icons */
    int32_t x, y, width, height; /* the area */
    int pending;               /* a selection made by a press or key, carried out by the tick */
    int pendingIndex;
    uint32_t changedAt;        /* when the folder last changed (ms) */
    // Opens a file's address (null: the application's own opening).
    void (*open)(void *arg, const char16_t *url);
    void *openArg;
};

// Entering and leaving the explorer mode: the view over the application's list layer, built for
// the current folder. A failed build leaves nothing.
int Explore_create(struct AppContext *ctx);
void Explore_destroy(struct AppContext *ctx);
// Lists the current folder again and makes the list and the path bar anew.
int Explore_build(struct AppContext *ctx);
// Has Explore_build run on the application thread (from the shell's thread, say).
void Explore_requestRebuild(struct AppContext *ctx);
// Has the engine-drawn explorer go up one folder on the application thread (nothing unless it
// shows then).
void Explore_requestUp(struct AppContext *ctx);
// The order and the layout the explorers show the folder in. The sort-menu item of the stored
// "FileOrder" (0 for a value no item gives); setting an item stores the order it gives, kept in
// the file. The view mode is 2 for the list ("ExploreList" set) and 1 for icons; setting another
// mode writes the settings at once and, with refresh, has the engine-drawn explorer on the screen
// rebuilt. Each answers 0, or APP_ERR_NULL without a context or its settings.
int Explore_getSortItem(struct AppContext *ctx, int *item);
int Explore_setSortItem(struct AppContext *ctx, int item);
int Explore_getViewMode(struct AppContext *ctx, int *mode);
int Explore_setViewMode(struct AppContext *ctx, int mode, int refresh);
// A negative index goes up that many folders; otherwise entry index (sorted) is entered or opened.
int Explore_select(struct AppContext *ctx, ExploreView *view, int index);
void Explore_key(struct AppContext *ctx, uint32_t flags);
// The mode's tick: the selection a press or a key made, the shell told of a new folder, and back
// to the previous mode when the list has gone. 1 when it left the explorer.
int Explore_tick(struct AppContext *ctx);
