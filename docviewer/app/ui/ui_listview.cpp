/*
 * Shows the bookmarks or the history as a scrolling list of rows under a header, bookmarks with a
 * delete button below, and opens or deletes the entry behind a row. Rows copy an entry's texts and
 * keep only its id, so an action looks the entry up again when it happens. A deletion changes the
 * list and raises ctx->listsChanged; ListView_tick then makes new rows, so they are not freed
 * while one of their own handlers runs. Two focus fields differ: focus says that the delete button
 * has the keys, listFocused is what the host was last told.
 */
#include "ui_listview.h"
#include "navtrail.h"
#include "ui_skin.h"
#include "ui_text.h"
#include "app_internal.h"
#include "../bookmarks.h"

#include "bitmap.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstdio>

namespace {

const uint32_t kRowRgb = 0xffffff, kPaperRgb = 0xe8e8e8, kFocusRgb = 0xc8dcff, kHeaderRgb = 0x404040;
const uint32_t kInk = 0x000000, kGreyInk = 0x606060;

// Draws no thumbnail: makeRow hangs it under the row's node as an image widget of its own, and
// textX leaves the room for it.
void drawRow(UiWidget *w, UiCanvas *c)
{
    const ListRow *r = (const ListRow *)w->data;
    const bool focused = UiControl_isFocused(&r->head);
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, focused ? kFocusRgb : kRowRgb);
    // The texts right of the thumbnail's column.
    const int x = w->x + r->textX;
    UiText_drawIn(w->tree, c, r->lines[0], LISTVIEW_TITLE_SIZE, kInk, UI_ALIGN_LEFT, x, w->y);
    UiText_drawIn(w->tree, c, r->lines[1], LISTVIEW_LINE_SIZE, kGreyInk, UI_ALIGN_LEFT, x, w->y + LISTVIEW_TITLE_SIZE);
    UiText_drawIn(w->tree, c, r->lines[2], LISTVIEW_LINE_SIZE, kGreyInk, UI_ALIGN_LEFT, x,
                  w->y + LISTVIEW_TITLE_SIZE + LISTVIEW_LINE_SIZE);
}

void drawHeader(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, kHeaderRgb); }

void drawPaper(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, kPaperRgb); }

// Also serves as the mark of a list row: focusedRow compares destroy with it before casting. The
// casts from UiControl need head to stay the first member of ListRow.
void rowGone(UiControl *c)
{
    ListRow *r = (ListRow *)c;
    for (char16_t *&l : r->lines)
        Pal_Mem_free(l);
    Pal_Mem_free(r);
}

int rowPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    ListRow *r = (ListRow *)c;
    if (notFirst)
        return 0;
    const bool over = x >= 0 && y >= 0 && x < r->head.node->width && y < r->head.node->height;
    if (kind == UI_POINTER_PRESS && over) {
        ListView_setFocus(r->view, 1);
        return 1;
    }
    // The release opens the row only if the pointer is still over it and the row is topmost there,
    // so sliding off cancels the opening.
    if (kind == UI_POINTER_RELEASE && over && topmost) {
        ListView_openRow(r);
        return 1;
    }
    return 0;
}

int rowKey(UiControl *c, uint32_t flags)
{
    ListRow *r = (ListRow *)c;
    // Needs both bits of 0x60 and none of 0x780, which include the 0x100 and 0x400 that
    // ListView_key takes for moving the focus.
    if ((flags & 0x60) != 0x60 || (flags & 0x780))
        return 0;
    ListView_openRow(r);
    return 1;
}

void rowFocus(UiControl *c, int)
{
    UiWidget *w = c->node;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

char16_t *dateText(int32_t date)
{
    char buf[32];
    // Seconds since 1970, shown in UTC: 86400 gives 1970-01-02 00:00. The result is the caller's
    // to free.
    const time_t t = date;
    struct tm tmv;
    if (!gmtime_r(&t, &tmv))
        return nullptr;
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tmv);
    return Ustring_fromAscii(buf);
}

int makeRow(ListView *v, BookmarkEntry *e, int index, int32_t y, int32_t *height)
{
    ListRow *r = (ListRow *)Pal_Mem_calloc(1, sizeof(ListRow));
    if (!r)
        return 1;
    UiTree *tree = v->scroll->head.node->tree;
    Bitmap *thumb = nullptr;
    // A failed copy costs only the thumbnail; the row is still made.
    if (e->image && Bitmap_copy(e->image, &thumb))
        thumb = nullptr;
    const int32_t h = thumb && thumb->height > LISTVIEW_ROW_MIN ? thumb->height : LISTVIEW_ROW_MIN;
    const int32_t w = v->width - 2;
    // Up to here nothing else owns the copy or the row, so a failure frees both by hand. Later
    // failures go through UiControl_release, with rowGone as the destroy function.
    if (UiControl_init(v->ctx, &r->head, rowGone, tree, nullptr, UiRegion_createRect(0, 0, w, h), 0, 0)) {
        Bitmap_destroy(thumb);
        Pal_Mem_free(r);
        return 1;
    }
    r->view = v;
    r->index = index;
    r->entryId = e->id;
    // A thumbnail is up to 64 pixels wide: the texts start beside it, never under it.
    r->textX = (thumb && thumb->width > LISTVIEW_ROW_MIN ? thumb->width : LISTVIEW_ROW_MIN) + 4;
    char16_t *url = BookmarkEntry_urlText(e);
    // The title, or the address where the title is missing or empty. The address is duplicated
    // because url itself becomes the second line and rowGone frees each line separately.
    r->lines[0] = e->title && e->title[0] ? Ustring_strdup(e->title) : url ? Ustring_strdup(url) : nullptr;
    r->lines[1] = url;
    r->lines[2] = dateText(e->date);
    UiWidget *node = r->head.node;
    node->width = w;
    node->height = h;
    node->data = r;
    node->draw = drawRow;
    r->head.pointer = rowPointer;
    r->head.key = rowKey;
    r->head.focus = rowFocus;
    UiImage *im = nullptr;
    if (thumb && UiImageWidget_create(v->ctx ? v->ctx->skin : nullptr, &im, node, node->x, node->y, thumb, nullptr, 0)) {
        UiControl *head = &r->head;
        UiControl_release(&head);
        return 1;
    }
    // One pixel in from the content's corner: the list's first key focuses the first item lying
    // inside it.
    if (UiScrollView_addItem(v->scroll, &r->head, 1, y + 1)) {
        UiControl *head = &r->head;
        UiControl_release(&head);
        return 1;
    }
    *height = h;
    return 0;
}

int buildList(ListView *v)
{
    BookmarkList *list = v->list;
    const int count = list ? BookmarkList_count(list) : 0;
    // Scales the gap with the view: LISTVIEW_ROW_GAP as it is where width and height average 1024,
    // half of it at 512.
    const int32_t gap = LISTVIEW_ROW_GAP * ((v->width + v->height) / 2) / 1024;
    UiScrollViewParams p{};
    p.flags = UI_SCROLLVIEW_DRAG;
    UiWidget *hdr = v->header;
    p.x = hdr->x;
    p.y = hdr->y + LISTVIEW_HEADER_HEIGHT;
    p.viewWidth = v->width;
    p.viewHeight = v->height - LISTVIEW_HEADER_HEIGHT;
    p.bounded = 1;
    p.contentWidth = v->width;
    p.contentHeight = 0;
    p.backgroundId = -1;
    // The rows' place in the content first: its height follows from them.
    int32_t y = 0;
    for (int i = 0; i < count; i++) {
        BookmarkEntry *e = BookmarkList_entryAt(list, i);
        // The same height rule as makeRow's, so both passes agree. A missing entry counts as a
        // smallest row here and is skipped below, which only lengthens the content.
        const int32_t h = e && e->image && e->image->height > LISTVIEW_ROW_MIN ? e->image->height : LISTVIEW_ROW_MIN;
        BookmarkEntry_release(e);
        y += h + gap;
    }
    p.contentHeight = y > p.viewHeight ? y : p.viewHeight;
    v->scroll = UiScrollView_create(v->ctx, v->ctx ? v->ctx->skin : nullptr, hdr->parent, &p);
    if (!v->scroll)
        return 1;
    y = 0;
    for (int i = 0; i < count; i++) {
        BookmarkEntry *e = BookmarkList_entryAt(list, i);
        if (!e)
            continue;
        int32_t h = 0;
        const int rc = makeRow(v, e, i, y, &h);
        BookmarkEntry_release(e);
        // The rows made so far stay in v->scroll; ListView_create and ListView_rebuild drop them
        // on failure.
        if (rc)
            return rc;
        y += h + gap;
    }
    return 0;
}

ListRow *focusedRow(const ListView *v)
{
    UiControl *c = v && v->scroll ? UiScrollView_focusedItem(v->scroll) : nullptr;
    return c && c->destroy == rowGone ? (ListRow *)c : nullptr;
}

void deleteActivated(UiButton *, void *arg, int released)
{
    if (released)
        ListView_deleteSelected((ListView *)arg);
}

} // namespace

// Builds from back to front and answers 0, or nonzero with *out null. The list is not retained or
// released here, so it must outlive the view; a null one gives an empty list.
int ListView_create(AppContext *ctx, ListView **out, BookmarkList *list, int kind, UiWidget *parent, int32_t x,
                    int32_t y, int32_t width, int32_t height)
{
    *out = nullptr;
    if (!ctx || !ctx->skin || (kind != APP_MODE_BOOKMARKS && kind != APP_MODE_HISTORY))
        return APP_ERR_NULL;
    ListView *v = (ListView *)Pal_Mem_calloc(1, sizeof(ListView));
    if (!v)
        return 1;
    v->ctx = ctx;
    v->kind = kind;
    v->list = list;
    v->width = width;
    v->height = height;
    // Stays 1 until the header's label exists, so a failed widget skips all the steps below.
    int rc = 1;
    v->back = UiWidget_create(ctx->skin->tree, parent, x, y, width, height, 0);
    if (v->back)
        v->back->draw = drawPaper;
    v->header = v->back ? UiWidget_create(ctx->skin->tree, parent, x, y, width, LISTVIEW_HEADER_HEIGHT, 0) : nullptr;
    if (v->header) {
        v->header->draw = drawHeader;
        char16_t *name = App_getText(kind == APP_MODE_BOOKMARKS ? LISTVIEW_BOOKMARKS_TEXT : LISTVIEW_HISTORY_TEXT);
        UiTextStyle style;
        UiText_style(&style, ctx->skin->tree, LISTVIEW_HEADER_SIZE, 0xffffff, UI_ALIGN_CENTRE, UI_ALIGN_MIDDLE);
        v->headerLabel = UiLabel_create(ctx->skin->tree, name, &style, v->header, x + width / 2, y + 17);
        Pal_Mem_free(name);
        rc = v->headerLabel ? 0 : 1;
    }
    // Before the rows, which take their order from the list.
    if (!rc && list)
        BookmarkList_resort(list);
    if (!rc)
        rc = buildList(v);
    if (!rc && kind == APP_MODE_BOOKMARKS) {
        int w = 0, h = 0;
        UiSkin_imageSize(ctx->skin, LISTVIEW_DELETE_IMAGE, &w, &h);
        rc = UiButton_createWithRect(ctx, ctx->skin, &v->deleteButton, parent, x + (width - w) / 2, y + height - h, w,
                                     h, nullptr);
        if (!rc) {
            char16_t *label = App_getText(LISTVIEW_DELETE_TEXT);
            rc = UiSkin_captionedImage(ctx->skin, &v->deleteFace, LISTVIEW_DELETE_IMAGE, v->deleteButton->head.node,
                                       x + (width - w) / 2, y + height - h, 0, label, LISTVIEW_LINE_SIZE, 0xffffff);
            Pal_Mem_free(label);
            UiButton_setActivation(v->deleteButton, deleteActivated, v);
        }
    }
    if (rc) {
        // Works on a half-built view: what was not reached is still null from calloc.
        ListView_destroy(&v);
        return rc;
    }
    *out = v;
    return 0;
}

void ListView_destroy(ListView **pv)
{
    if (!pv || !*pv)
        return;
    ListView *v = *pv;
    *pv = nullptr;
    UiScrollView_release(&v->scroll);
    UiButton_release(&v->deleteButton);
    // The label stands on the header, so it goes first. v->list is left to its owner.
    UiLabel_destroy(v->headerLabel);
    UiWidget_destroy(v->header);
    UiWidget_destroy(v->back);
    Pal_Mem_free(v);
}

int ListView_rebuild(ListView *v)
{
    if (!v || !v->header)
        return APP_ERR_NULL;
    UiScrollView_release(&v->scroll);
    // The rows are new and none is marked: the delete button, with nothing left to delete, lets
    // the focus go back to the list.
    if (v->focus && v->deleteButton)
        UiControl_setFocus(&v->deleteButton->head, 0);
    v->focus = 0;
    if (v->list)
        BookmarkList_resort(v->list);
    const int rc = buildList(v);
    if (rc)
        UiScrollView_release(&v->scroll);
    return rc;
}

void ListView_tick(ListView *v)
{
    if (!v)
        return;
    AppContext *ctx = v->ctx;
    if (!v->scroll) {
        // Nothing to show: back to the document, telling the user memory ran short.
        ctx->requestedMode = APP_MODE_DOCUMENT;
        App_showError(ctx, 1);
        return;
    }
    if (ctx->listsChanged) {
        ListView_rebuild(v);
        ctx->listsChanged = 0;
    }
}

// Records and reports the focus but marks no row. The host is told at each call, even without a
// change.
void ListView_setFocus(ListView *v, int focused)
{
    if (!v)
        return;
    v->listFocused = focused;
    intptr_t word = focused ? 1 : 0;
    App_callHost(v->ctx, APP_HOST_LIST_FOCUS, &word);
}

namespace {

// Opens the entry's address (the entry's reference is the caller's) and leaves the list's mode.
void openEntry(ListView *v, BookmarkEntry *e)
{
    // Without an entry or an address nothing opens and the mode stays.
    char16_t *url = e ? BookmarkEntry_urlText(e) : nullptr;
    if (!url)
        return;
    AppContext *ctx = v->ctx;
    if (v->open) {
        v->open(v->openArg, url);
    } else if (v->list && v->list == ctx->history) {
        App_openHistoryEntry(ctx, e); /* where the user left the page */
    } else {
        ctx->navigationPending = 1;
        App_openDocument(ctx, url);
    }
    // Freed as soon as the opener returns, so an open callback that keeps the address needs its
    // own copy.
    Pal_Mem_free(url);
    if (ctx->mode != APP_MODE_DOCUMENT) {
        ctx->previousMode = ctx->mode;
        ctx->requestedMode = APP_MODE_DOCUMENT;
    }
}

} // namespace

void ListView_open(ListView *v, int index)
{
    if (!v || !v->list)
        return;
    BookmarkEntry *e = BookmarkList_entryAt(v->list, index);
    openEntry(v, e);
    BookmarkEntry_release(e);
}

void ListView_openRow(ListRow *r)
{
    ListView *v = r ? r->view : nullptr;
    if (!v || !v->list)
        return;
    // The row's own entry: until the next tick rebuilds the rows, a visit or a trim may have
    // moved the entries under them, and one the list no longer has opens nothing.
    BookmarkEntry *e = BookmarkList_findById(v->list, r->entryId);
    openEntry(v, e);
    BookmarkEntry_release(e);
}

// Answers a reference that the caller releases, or null without a marked row or when the list no
// longer has its entry.
BookmarkEntry *ListView_selected(ListView *v)
{
    ListRow *r = focusedRow(v);
    return r && v->list ? BookmarkList_findById(v->list, r->entryId) : nullptr;
}

int ListView_deleteSelected(ListView *v)
{
    if (!v || v->kind != APP_MODE_BOOKMARKS)
        return 0;
    // Held until the end, so the id can still be read after the question has been answered.
    BookmarkEntry *e = ListView_selected(v);
    if (!e)
        return 0;
    int done = 0;
    if (App_askYesNo(v->ctx, LISTVIEW_DELETE_TEXT, App_getText(LISTVIEW_DELETE_QUESTION))) {
        // The trail holds ids of its own list's entries: a bookmark's id may name another page there.
        if (v->ctx->trail && v->ctx->trail->history == v->list)
            NavTrail_forget(v->ctx->trail, e);
        BookmarkList_removeById(v->list, e->id);
        BookmarkList_store(v->list);
        v->ctx->listsChanged = 1;
        done = 1;
    }
    BookmarkEntry_release(e);
    return done;
}

int ListView_key(ListView *v, uint32_t flags)
{
    if (!v || (flags & 0x24) != 0x24)
        return 0;
    ListRow *row = focusedRow(v);
    const bool listHasFocus = !v->focus && row;
    // 0x400 leaves the list from a marked row; 0x100 leaves it when there is no delete button to
    // go to, as in the history. The mark goes and the host is told 0.
    if ((flags & 0x400 && listHasFocus) || (flags & 0x100 && !v->deleteButton)) {
        if (row)
            UiControl_setFocus(&row->head, 0);
        ListView_setFocus(v, 0);
        return 1;
    }
    // With a delete button, 0x100 goes from a marked row to it and 0x400 goes back. Where neither
    // applies the key is still taken.
    if (flags & (0x100 | 0x400)) {
        if ((flags & 0x100) && listHasFocus && v->deleteButton) {
            // The row keeps its mark: it is what the button deletes.
            UiControl_setFocus(&v->deleteButton->head, 1);
            v->focus = 1;
        } else if ((flags & 0x400) && v->focus) {
            UiControl_setFocus(&v->deleteButton->head, 0);
            v->focus = 0;
        }
        return 1;
    }
    int handled = 0;
    if (v->focus && v->deleteButton)
        handled = UiControl_deliverKey(&v->deleteButton->head, flags);
    else if (v->scroll)
        handled = UiControl_deliverKey(&v->scroll->head, flags);
    const bool any = v->list && BookmarkList_count(v->list) > 0;
    // The history counts as focused while it has entries; bookmarks also need a marked row or the
    // focus on the button. Worked out after the delivery, since the key may have moved the mark or
    // emptied the list.
    const bool selected = v->kind != APP_MODE_BOOKMARKS || focusedRow(v) || v->focus;
    ListView_setFocus(v, any && selected);
    return handled;
}
