#pragma once
// The engine-drawn bookmark and history list: a header with the list's name over a scrolling list
// of rows, each with the entry's thumbnail and three lines of its texts. A row opens its page; the
// bookmark list also has a delete button at the bottom.
#include "ui_button.h"
#include "ui_control.h"
#include "ui_controls.h"
#include "ui_scrollview.h"

#include <cstdint>

struct AppContext;
struct BookmarkList;
struct BookmarkEntry;

enum {
    LISTVIEW_HEADER_HEIGHT = 34,
    LISTVIEW_ROW_MIN = 37,
    LISTVIEW_ROW_GAP = 32,        /* in 1/1024 of the mean of the screen's sides */
    LISTVIEW_TITLE_SIZE = 16,     /* pixels: text size 0x80000 at the display's scale of 2 */
    LISTVIEW_LINE_SIZE = 12,      /* 0x60000 */
    LISTVIEW_HEADER_SIZE = 36,    /* 0x120000 */
    LISTVIEW_DELETE_IMAGE = 66,
    LISTVIEW_DELETE_TEXT = 36,
    LISTVIEW_DELETE_QUESTION = 83,
    LISTVIEW_BOOKMARKS_TEXT = 1,
    LISTVIEW_HISTORY_TEXT = 2,
    APP_HOST_LIST_FOCUS = 35
};

typedef struct ListView ListView;

typedef struct ListRow {
    UiControl head;
    ListView *view;
    int index;
    uint32_t entryId;
    char16_t *lines[3];
    int32_t textX;      /* where the texts start: right of the thumbnail's column */
} ListRow;

struct ListView {
    struct AppContext *ctx;
    int kind;                   /* APP_MODE_BOOKMARKS or APP_MODE_HISTORY */
    struct BookmarkList *list;
    int32_t width, height;
    UiWidget *back;             /* the list area's paper, under the rows and between them */
    UiWidget *header;
    UiLabel *headerLabel;
    UiScrollView *scroll;
    UiButton *deleteButton;
    UiImage *deleteFace;
    int focus;                  /* 1 while the delete button has the focus */
    int listFocused;            /* as last reported through the host */
    int32_t category;
    // Opens a row's address (null: the application's own opening).
    void (*open)(void *arg, const char16_t *url);
    void *openArg;
};

// Builds the header, the rows and (bookmarks) the delete button under parent, the list area being
// width x height at (x, y). The code on failure, nothing left made.
int ListView_create(struct AppContext *ctx, ListView **out, struct BookmarkList *list, int kind, UiWidget *parent,
                    int32_t x, int32_t y, int32_t width, int32_t height);
int ListView_rebuild(ListView *view);
void ListView_destroy(ListView **view);
// The mode's tick: rebuilds after the lists changed; with no list left, back to the document.
void ListView_tick(ListView *view);
int ListView_key(ListView *view, uint32_t flags);
// The entry that has the focus (retained), or null.
struct BookmarkEntry *ListView_selected(ListView *view);
// Asks, then removes the focused bookmark from the trail and the list and stores the list.
int ListView_deleteSelected(ListView *view);
void ListView_setFocus(ListView *view, int focused);
// Opens row index's entry (the row's event 0).
void ListView_open(ListView *view, int index);
// Opens the entry a row shows (by its id), nothing when the list no longer has it.
void ListView_openRow(ListRow *row);
