/*
 * Shows the folder chosen in the context's explore roots as a scrolling list of rows or icons,
 * with an up button and a clickable path bar above it. Explore_create makes the parts that last,
 * and Explore_build throws away and remakes the list, the path bar and the entries each time the
 * folder or layout changes. Pointer and key handlers don't change folders themselves: they leave
 * an index in the view, and Explore_tick hands it to Explore_select, which enters a folder, climbs
 * or opens a document. An index from 0 up names an entry, and -n means n folders up.
 */
#include "ui_explore.h"
#include "ui_screen.h"
#include "ui_skin.h"
#include "ui_text.h"
#include "app_internal.h"
#include "../explore.h"

#include "config.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

namespace {

const uint32_t kPaperRgb = 0xffffff, kInk = 0x000000, kLitInk = 0xffffff, kLitRgb = 0x3060c0;
const char16_t kEllipsis[] = u"\u2026";

// The explorer's lengths are in the interface's units, two to a pixel on this screen (its texts
// are drawn at twice their size in pixels instead).
int32_t scaled(int32_t units) { return units > 1 ? units / 2 : units; }

int textWidth(const UiTree *tree, const char16_t *t, int size)
{
    int w = 0, h = 0;
    UiText_sizeIn(tree, size, t, &w, &h);
    return w;
}

// The text cut and ended with the mark so that it fits the width; the whole text when it fits,
// null when not even the mark does.
char16_t *shortened(const UiTree *tree, const char16_t *text, int size, int width, const char16_t *mark, int *cut)
{
    // The result is a new string the caller frees, also when nothing was cut. cut may be null when
    // the caller doesn't care.
    if (cut)
        *cut = 0;
    if (textWidth(tree, text, size) <= width)
        return Ustring_strdup(text);
    if (cut)
        *cut = 1;
    const size_t n = Ustring_strlen(text), m = Ustring_strlen(mark);
    char16_t *out = (char16_t *)Pal_Mem_malloc((n + m + 1) * sizeof(char16_t));
    if (!out)
        return nullptr;
    // Goes from the longest beginning to the shortest, so the first that fits keeps the most text:
    // "abcd" is tried as "abc", "ab", "a" and nothing, each with the mark after it. The buffer
    // holds the whole text and the mark, so no try can overrun it.
    for (size_t keep = n; keep-- > 0;) {
        memcpy(out, text, keep * sizeof(char16_t));
        memcpy(out + keep, mark, (m + 1) * sizeof(char16_t));
        if (textWidth(tree, out, size) <= width)
            return out;
    }
    Pal_Mem_free(out);
    return nullptr;
}

void queueSelect(ExploreView *v, int index)
{
    // Carried out by the tick: entering a folder makes the list anew, the pressed item included.
    v->pending = 1;
    // There is one slot, not a queue: a second choice before the next tick replaces the first.
    v->pendingIndex = index;
    App_wake(v->ctx);
}

/* ---- entries ---- */

void drawItem(UiWidget *w, UiCanvas *c)
{
    const ExploreItem *it = (const ExploreItem *)w->data;
    const bool lit = UiControl_isFocused(&it->head);
    const UiSkin *skin = it->view->ctx->skin;
    UiSkin_drawSlot(skin, it->imageId, lit ? UI_SKIN_STATE_BRIGHT : 0, c, w->x + it->iconX, w->y + it->iconY);
    // The label is null when not even the ellipsis fitted or memory ran out; the entry then shows
    // its picture alone.
    if (!it->label)
        return;
    const int tw = textWidth(w->tree, it->label, EXPLORE_LABEL_SIZE);
    // labelX is the label's left edge in rows but its middle under an icon, so a centred label
    // starts half its width earlier.
    const int lx = w->x + it->labelX - (it->centred ? tw / 2 : 0), ly = w->y + it->labelY;
    if (lit)
        UiCanvas_fill(c, lx - 1, ly, tw + 2, EXPLORE_LABEL_SIZE + 2, kLitRgb);
    UiText_drawIn(w->tree, c, it->label, EXPLORE_LABEL_SIZE, lit ? kLitInk : kInk, UI_ALIGN_LEFT, lx, ly);
}

void itemGone(UiControl *c)
{
    // The cast, here and in the other handlers, needs head to stay at the very start of
    // ExploreItem.
    ExploreItem *it = (ExploreItem *)c;
    Pal_Mem_free(it->label);
    Pal_Mem_free(it);
}

// A press only moves the focus here; the entry is chosen on the release, and only when the pointer
// is still over it and nothing lies on top.
int itemPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    ExploreItem *it = (ExploreItem *)c;
    if (notFirst)
        return 0;
    const bool over = x >= 0 && y >= 0 && x < c->node->width && y < c->node->height;
    if (kind == UI_POINTER_PRESS && over) {
        ExploreView *v = it->view;
        // The up button and the list each keep a focus of their own, so the old holder is unlit by
        // hand before this item is lit. v->focus must change with it, because Explore_key sends
        // keys by that value.
        if (v->focus == 1 && v->upButton)
            UiControl_setFocus(&v->upButton->head, 0);
        v->focus = 2;
        UiControl *f = v->list ? UiScrollView_focusedItem(v->list) : nullptr;
        if (f && f != c)
            UiControl_setFocus(f, 0);
        UiControl_setFocus(c, 1);
        return 1;
    }
    if (kind == UI_POINTER_RELEASE && over && topmost) {
        queueSelect(it->view, it->index);
        return 1;
    }
    return 0;
}

int itemKey(UiControl *c, uint32_t flags)
{
    // Both bits of 0x60 must be set and none of the four direction bits (0x780): 0x60 chooses the
    // entry, while 0x20 alone or 0xe0 is left to others.
    if ((flags & 0x60) != 0x60 || (flags & 0x780))
        return 0;
    ExploreItem *it = (ExploreItem *)c;
    queueSelect(it->view, it->index);
    return 1;
}

void itemFocus(UiControl *c, int)
{
    // Gaining and losing the focus both need a repaint, since drawItem asks for the focus only
    // while it draws.
    UiWidget *w = c->node;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

int entryImage(const ExploreView *v, const ExploreEntry *e)
{
    if (e->flags & EXPLORE_FOLDER)
        return v->listMode ? EXPLORE_FOLDER_ROW : EXPLORE_FOLDER_ICON;
    return DocType_icon(DocType_fromName(e->name), 0, v->listMode ? 0 : 1);
}

// Makes one entry's control and gives it to the list. The item keeps its index into v->entries,
// not a pointer, so the entries must be sorted before this runs and stay in that order while the
// list exists.
int makeItem(ExploreView *v, int index, int32_t x, int32_t y, int32_t w, int32_t h)
{
    ExploreItem *it = (ExploreItem *)Pal_Mem_calloc(1, sizeof(ExploreItem));
    if (!it)
        return 1;
    UiTree *tree = v->ctx->skin->tree;
    // Until the control is initialised the item is plain memory and is simply freed. After that it
    // must go through UiControl_release, with itemGone freeing the label and the item.
    if (UiControl_init(v->ctx, &it->head, itemGone, tree, nullptr, UiRegion_createRect(0, 0, w, h), 0, 0)) {
        Pal_Mem_free(it);
        return 1;
    }
    it->view = v;
    it->index = index;
    const ExploreEntry *e = &v->entries[index];
    it->imageId = entryImage(v, e);
    int labelRoom;
    if (v->listMode) {
        it->labelX = EXPLORE_LIST_ICON + 4;
        it->labelY = (EXPLORE_LIST_ICON - EXPLORE_LABEL_SIZE) / 2;
        // The room is the view's width less the icon and 48 pixels for each side, as scaled(96) is
        // 48.
        labelRoom = v->width - EXPLORE_LIST_ICON - 2 * scaled(96);
    } else {
        it->iconX = (w - EXPLORE_GRID_ICON) / 2;
        it->labelX = w / 2;
        it->labelY = EXPLORE_GRID_ICON + 2;
        it->centred = 1;
        labelRoom = EXPLORE_GRID_ICON + 34;
    }
    it->label = shortened(v->ctx->skin->tree, e->name, EXPLORE_LABEL_SIZE, labelRoom, kEllipsis, nullptr);
    UiWidget *node = it->head.node;
    node->width = w;
    node->height = h;
    node->data = it;
    node->draw = drawItem;
    it->head.pointer = itemPointer;
    it->head.key = itemKey;
    it->head.focus = itemFocus;
    if (UiScrollView_addItem(v->list, &it->head, x, y)) {
        UiControl *head = &it->head;
        UiControl_release(&head);
        return 1;
    }
    return 0;
}

// The list's keys found no entry up or to the left: the up button takes the focus.
int listEdge(void *arg, int direction)
{
    // Returning 1 tells the list that the key was used; 0 leaves the focus where it is, as for the
    // down and right edges or in the top folder, where the button is hidden.
    ExploreView *v = (ExploreView *)arg;
    if ((direction != UI_EDGE_UP && direction != UI_EDGE_LEFT) || v->atTop || !v->upButton)
        return 0;
    v->focus = 1;
    UiControl_setFocus(&v->upButton->head, 1);
    return 1;
}

int buildList(ExploreView *v)
{
    // The top 64 pixels stay free for the up button and the path bar.
    const int32_t top = scaled(128);
    UiScrollViewParams p{};
    p.flags = UI_SCROLLVIEW_DRAG;
    p.x = v->x;
    p.y = v->y + top;
    p.viewWidth = v->width;
    p.viewHeight = v->height - top;
    p.bounded = 1;
    p.contentWidth = v->width;
    p.backgroundId = -1;
    const int32_t ox = scaled(v->listMode ? 96 : 32), oy = scaled(32);
    int columns = 1, shift = 0;
    int32_t cellH = EXPLORE_ROW_HEIGHT;
    if (!v->listMode) {
        const int32_t room = v->width - 2 * ox - EXPLORE_GRID_ICON;
        // One icon fits in any case, and each full cell width in the remaining room adds a column.
        // Half of what is left over becomes shift, which centres the grid.
        columns = (room > 0 ? room / EXPLORE_CELL_WIDTH : 0) + 1;
        shift = (room > 0 ? room % EXPLORE_CELL_WIDTH : 0) / 2;
        cellH = EXPLORE_GRID_ICON + EXPLORE_LABEL_SIZE + 12;
    }
    // Rounds up so that a last row that isn't full still counts: 7 entries in 3 columns give (7 +
    // 2) / 3 = 3 rows. An empty folder gives 0 rows, and the content is then raised to the view's
    // height.
    const int rows = (v->count + columns - 1) / columns;
    const int32_t content = oy + rows * cellH;
    p.contentHeight = content > p.viewHeight ? content : p.viewHeight;
    if (p.viewHeight <= 0)
        return 1;
    v->list = UiScrollView_create(v->ctx, v->ctx->skin, v->paper, &p);
    if (!v->list)
        return 1;
    UiScrollView_setEdge(v->list, listEdge, v);
    for (int i = 0; i < v->count; i++) {
        int rc;
        // In the grid a cell is wider than its icon, so it starts half the difference further
        // left; the icon, centred in the cell by makeItem, then lands exactly on the column's
        // start. With 3 columns, entry 5 goes to column 2 of row 1.
        if (v->listMode)
            rc = makeItem(v, i, ox, oy + i * cellH, v->width - ox - 2, EXPLORE_ROW_HEIGHT);
        else
            rc = makeItem(v, i, ox + shift + (i % columns) * EXPLORE_CELL_WIDTH - (EXPLORE_CELL_WIDTH - EXPLORE_GRID_ICON) / 2,
                          oy + (i / columns) * cellH, EXPLORE_CELL_WIDTH, cellH - 2);
        // The half-filled list stays in v->list; Explore_build releases it through dropView.
        if (rc)
            return rc;
    }
    return 0;
}

/* ---- the path bar ---- */

void drawSegment(UiWidget *w, UiCanvas *c)
{
    const ExploreSegment *s = (const ExploreSegment *)w->data;
    UiText_drawIn(w->tree, c, s->text, EXPLORE_PATH_SIZE, s->lit ? EXPLORE_PATH_LIT_RGB : EXPLORE_PATH_RGB, UI_ALIGN_LEFT,
                  w->x, w->y);
}

void segmentGone(UiControl *c)
{
    ExploreSegment *s = (ExploreSegment *)c;
    Pal_Mem_free(s->text);
    Pal_Mem_free(s);
}

int segmentPointer(UiControl *c, int kind, int32_t x, int32_t y, int topmost, int, int notFirst)
{
    ExploreSegment *s = (ExploreSegment *)c;
    if (notFirst)
        return 0;
    const bool over = x >= 0 && y >= 0 && x < c->node->width && y < c->node->height;
    // The segment is lit only while the pointer is down over it; a release or any other kind of
    // event unlights it.
    const int lit = kind == UI_POINTER_PRESS || kind == UI_POINTER_MOVE || kind == UI_POINTER_HOLD ? over : 0;
    if (lit != s->lit) {
        s->lit = lit;
        UiTree_invalidate(c->node->tree, c->node->x, c->node->y, c->node->width, c->node->height);
    }
    // up counts the folders to climb, so -up is the index Explore_select expects. The current
    // folder has up 0 and does nothing when clicked.
    if (kind == UI_POINTER_RELEASE && over && topmost && s->up > 0)
        queueSelect(s->view, -s->up);
    return over;
}

void dropPathBar(ExploreView *v)
{
    // Only finished segments are counted, so this also cleans up after a buildPathBar that stopped
    // halfway. Clearing the pointer and the count lets it run again without harm.
    for (int i = 0; i < v->segmentCount; i++) {
        UiControl *c = v->segments[i] ? &v->segments[i]->head : nullptr;
        UiControl_release(&c);
    }
    Pal_Mem_free(v->segments);
    v->segments = nullptr;
    v->segmentCount = 0;
}

int buildPathBar(ExploreView *v)
{
    const char16_t *folder = v->ctx->exploreRoots ? v->ctx->exploreRoots->folder : nullptr;
    // A folder too short to hold the prefix skipped below gets no path bar, which is not an error.
    if (!folder || Ustring_strlen(folder) < 11)
        return 0;
    const char16_t *path = folder + 11; /* after "file://home" or "file://root": "/" and the folders */
    // The folders' names, the current one first, then "/" for the top.
    int names = 0;
    // A slash counts only when something follows it, so the closing slash adds no name: "/a/b/"
    // has 2 names and "/" has none.
    for (const char16_t *p = path; *p; p++)
        if (*p == u'/' && p[1])
            names++;
    v->segments = (ExploreSegment **)Pal_Mem_calloc((size_t)names + 1, sizeof(ExploreSegment *));
    if (!v->segments)
        return 1;
    char16_t **texts = (char16_t **)Pal_Mem_calloc((size_t)names + 1, sizeof(char16_t *));
    if (!texts)
        return 1;
    int rc = 0, k = 0;
    const size_t len = Ustring_strlen(path);
    // Names are cut from the end backwards. For "/a/b/" end starts at 4, which gives "b/", then
    // moves to 2, which gives "a/"; the loop stops after 2 names and "/" is added as the third
    // text.
    size_t end = len && path[len - 1] == u'/' ? len - 1 : len;
    while (k < names && !rc) {
        size_t start = end;
        while (start > 0 && path[start - 1] != u'/')
            start--;
        // Two characters more than the name: the slash and the closing zero.
        texts[k] = (char16_t *)Pal_Mem_malloc((end - start + 2) * sizeof(char16_t));
        if (!texts[k]) {
            rc = 1;
            break;
        }
        memcpy(texts[k], path + start, (end - start) * sizeof(char16_t));
        texts[k][end - start] = u'/';
        texts[k][end - start + 1] = 0;
        k++;
        end = start > 0 ? start - 1 : 0;
    }
    if (!rc) {
        texts[names] = Ustring_strdup(u"/");
        rc = texts[names] ? 0 : 1;
    }
    int total = 0;
    for (int i = 0; !rc && i <= names; i++)
        total += textWidth(v->ctx->skin->tree, texts[i], EXPLORE_PATH_SIZE);
    const int32_t left = (v->upButton ? v->upButton->head.node->x + v->upButton->head.node->width : v->x) + scaled(32);
    const int32_t rightEnd = v->x + v->width - scaled(32);
    // A path that fits is centred, one that doesn't ends at the right edge so that its far left
    // part is lost. With left 100, rightEnd 500 and total 200, right is 100 + 100 + 200 = 400 and
    // the path covers 200 to 400.
    int32_t right = total > rightEnd - left ? rightEnd : left + (rightEnd - left - total) / 2 + total;
    const int32_t centreY = v->y + scaled(64);
    // Segments are laid from right to left, the current folder first, so the folders nearest to it
    // are kept when room runs out.
    for (int i = 0; !rc && i <= names; i++) {
        int cut = 0;
        char16_t *shown = shortened(v->ctx->skin->tree, texts[i], EXPLORE_PATH_SIZE, right - left, u"...", &cut);
        // With no text to show here, the bar ends with the segments already made, and the build
        // still succeeds.
        if (!shown)
            break;
        ExploreSegment *s = (ExploreSegment *)Pal_Mem_calloc(1, sizeof(ExploreSegment));
        const int w = textWidth(v->ctx->skin->tree, shown, EXPLORE_PATH_SIZE);
        if (!s || UiControl_init(v->ctx, &s->head, segmentGone, v->ctx->skin->tree, v->pathBar,
                                 UiRegion_createRect(0, 0, w, EXPLORE_PATH_SIZE + 2), right - w,
                                 centreY - (EXPLORE_PATH_SIZE + 2) / 2)) {
            Pal_Mem_free(s);
            Pal_Mem_free(shown);
            rc = 1;
            break;
        }
        s->view = v;
        s->up = i;
        s->text = shown;
        s->head.node->width = w;
        s->head.node->height = EXPLORE_PATH_SIZE + 2;
        s->head.node->data = s;
        s->head.node->draw = drawSegment;
        s->head.pointer = segmentPointer;
        // Counted only once it is complete; from here on dropPathBar releases it, and segmentGone
        // frees its text.
        v->segments[v->segmentCount++] = s;
        right -= w;
        if (cut)
            break; /* nothing further left of a shortened folder */
    }
    for (int i = 0; i <= names; i++)
        Pal_Mem_free(texts[i]);
    Pal_Mem_free(texts);
    return rc;
}

void drawPaper(UiWidget *w, UiCanvas *c) { UiCanvas_fill(c, w->x, w->y, w->width, w->height, kPaperRgb); }

void upActivated(UiButton *, void *arg, int released)
{
    if (released)
        queueSelect((ExploreView *)arg, -1);
}

// Drops what belongs to one folder. The paper, the path bar's widget and the up button stay for
// the next build.
void dropView(ExploreView *v)
{
    UiScrollView_release(&v->list);
    dropPathBar(v);
    App_freeFolderList(&v->entries, &v->count);
}

void rebuildRoutine(void *arg)
{
    // This runs later from the call queue, when the explorer may have been closed or the mode
    // changed, so both are checked again.
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_EXPLORER && ctx->explorer)
        Explore_build(ctx);
}

void upRoutine(void *arg)
{
    AppContext *ctx = (AppContext *)arg;
    if (ctx->mode == APP_MODE_EXPLORER && ctx->explorer)
        Explore_select(ctx, ctx->explorer, -1);
}

} // namespace

int Explore_build(AppContext *ctx)
{
    ExploreView *v = ctx ? ctx->explorer : nullptr;
    if (!v || !ctx->exploreRoots)
        return APP_ERR_NULL;
    // The focus goes back to none, because the item that had it is about to be released with the
    // list.
    if (v->focus == 1 && v->upButton)
        UiControl_setFocus(&v->upButton->head, 0);
    v->focus = 0;
    dropView(v);
    // The layout asked for since the view was made (rows or icons) holds from this build on.
    v->listMode = !ctx->settings || ctx->settings->exploreList;
    int rc = ExploreRoots_listFolder(ctx->engine, ctx->exploreRoots, &v->entries, &v->count, &v->atTop);
    if (rc == EXPLORE_ERR_UNREADABLE) {
        // An unreadable folder is reported to the host and then shown with whatever entries came
        // back, so the user can still go up from it. The title is freed right after the call.
        PromptRequest m{};
        m.title = App_getText(EXPLORE_UNREADABLE_TEXT);
        App_callHost(ctx, APP_HOST_EXPLORER_UNREADABLE, &m);
        Pal_Mem_free(m.title);
        rc = 0;
    }
    // After any other failure there is no list, and the next Explore_tick takes that as the sign
    // to leave the explorer.
    if (rc)
        return rc;
    if (v->upButton)
        UiWidget_setVisible(v->upButton->head.node, !v->atTop);
    const int order = ctx->settingsStore ? Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"FileOrder", EXPLORE_ORDER_NAME)
                                         : EXPLORE_ORDER_NAME;
    // Sorting must come before buildList, since the items refer to the entries by position.
    Explore_sortEntries(v->entries, v->count, order);
    rc = buildList(v);
    if (!rc)
        rc = buildPathBar(v);
    if (rc) {
        // What could not be shown here is left for the folder above.
        dropView(v);
        // Only the current folder moves up here; nothing is built for it, and the error still goes
        // to the caller.
        int changed = 0;
        ExploreRoots_enter(ctx->engine, ctx->exploreRoots, u"..", &changed);
        return rc;
    }
    UiTree_invalidateAll(ctx->uiTree);
    return 0;
}

int Explore_create(AppContext *ctx)
{
    if (!ctx || !ctx->skin || !ctx->exploreRoots || !ctx->listLayer)
        return APP_ERR_NULL;
    Explore_destroy(ctx);
    ExploreView *v = (ExploreView *)Pal_Mem_calloc(1, sizeof(ExploreView));
    if (!v)
        return 1;
    v->ctx = ctx;
    v->listMode = !ctx->settings || ctx->settings->exploreList;
    v->width = ctx->screen ? ctx->screen->width : ctx->screenWidth;
    v->height = ctx->screen ? ctx->screen->height : ctx->screenHeight;
    UiTree *tree = ctx->skin->tree;
    v->paper = UiWidget_create(tree, ctx->listLayer, 0, 0, v->width, v->height, 0);
    v->pathBar = v->paper ? UiWidget_create(tree, v->paper, 0, 0, 0, 0, 0) : nullptr;
    // One test covers both widgets, as pathBar is null whenever paper is.
    if (!v->pathBar) {
        UiWidget_destroy(v->paper);
        Pal_Mem_free(v);
        return 1;
    }
    v->paper->draw = drawPaper;
    // Set before the first build, because Explore_build finds the view through the context.
    ctx->explorer = v;
    // Without its picture there is no up button: the path bar still goes up.
    int w = 0, h = 0;
    UiSkin_imageSize(ctx->skin, EXPLORE_UP_IMAGE, &w, &h);
    char16_t *tip = App_getText(EXPLORE_UP_TIP);
    // The button's middle is put at 32 pixels, the same height buildPathBar centres its texts on.
    if (w > 0 && h > 0 &&
        UiButton_createFromSkin(ctx, ctx->skin, &v->upButton, v->paper, scaled(16), scaled(64) - h / 2,
                                EXPLORE_UP_IMAGE, tip) == 0)
        UiButton_setActivation(v->upButton, upActivated, v);
    Pal_Mem_free(tip);
    const int rc = Explore_build(ctx);
    if (rc)
        Explore_destroy(ctx);
    return rc;
}

void Explore_destroy(AppContext *ctx)
{
    ExploreView *v = ctx ? ctx->explorer : nullptr;
    if (!v)
        return;
    // Detached from the context first, so nothing called during the teardown finds the view there.
    // The list, the segments and the button then go before the paper they stand on.
    ctx->explorer = nullptr;
    dropView(v);
    UiButton_release(&v->upButton);
    UiWidget_destroy(v->paper);
    Pal_Mem_free(v);
    if (ctx->uiTree)
        UiTree_invalidateAll(ctx->uiTree);
}

void Explore_requestUp(AppContext *ctx)
{
    if (ctx && ctx->callQueue)
        App_CallQueue_push(ctx->callQueue, upRoutine, ctx);
}

void Explore_requestRebuild(AppContext *ctx)
{
    if (ctx && ctx->callQueue)
        App_CallQueue_push(ctx->callQueue, rebuildRoutine, ctx);
}

int Explore_getSortItem(AppContext *ctx, int *item)
{
    if (!ctx || !item)
        return APP_ERR_NULL;
    const int order = ctx->settingsStore
                          ? Config_getInt(ctx->engine, ctx->settingsStore, nullptr, u"FileOrder", EXPLORE_ORDER_NAME)
                          : EXPLORE_ORDER_NAME;
    *item = Explore_sortItemOfOrder(order);
    return 0;
}

// Only stores the order; a list already on the screen keeps its own until the next Explore_build
// reads the setting.
int Explore_setSortItem(AppContext *ctx, int item)
{
    if (!ctx || !ctx->settingsStore)
        return APP_ERR_NULL;
    Config_setInt(ctx->engine, ctx->settingsStore, nullptr, u"FileOrder", Explore_orderOfSortItem(item), 1);
    return 0;
}

// 1 means icons and 2 means rows. Without settings the answer is 2, matching the layout
// Explore_build falls back to.
int Explore_getViewMode(AppContext *ctx, int *mode)
{
    if (!ctx || !mode)
        return APP_ERR_NULL;
    *mode = ctx->settings && !ctx->settings->exploreList ? 1 : 2;
    return 0;
}

int Explore_setViewMode(AppContext *ctx, int mode, int refresh)
{
    if (!ctx || !ctx->settings)
        return APP_ERR_NULL;
    // Any mode other than 2 is taken as icons. Asking for the layout already set neither saves nor
    // rebuilds.
    const int32_t list = mode == 2 ? 1 : 0;
    if (ctx->settings->exploreList == list)
        return 0;
    ctx->settings->exploreList = list;
    if (ctx->settingsStore)
        App_saveSettings(ctx->settings, ctx->engine, ctx->settingsStore);
    if (refresh && ctx->mode == APP_MODE_EXPLORER && ctx->explorer)
        Explore_requestRebuild(ctx);
    return 0;
}

// Must not be called from an item's or segment's own handler, because the rebuild at its end
// releases those controls; such handlers use queueSelect.
int Explore_select(AppContext *ctx, ExploreView *v, int index)
{
    if (!ctx || !v || !ctx->exploreRoots)
        return APP_ERR_NULL;
    int moved = 0;
    if (index < 0) {
        // Climbs one folder at a time and stops early at the top, where changed stays 0: -5 from
        // two folders down climbs 2. An index past the last entry matches neither branch and does
        // nothing.
        for (int i = 0; i < -index; i++) {
            int changed = 0;
            if (int rc = ExploreRoots_enter(ctx->engine, ctx->exploreRoots, u"..", &changed))
                return rc;
            if (!changed)
                break;
            moved = 1;
        }
    } else if (index < v->count) {
        const ExploreEntry *e = &v->entries[index];
        if (e->flags & EXPLORE_FOLDER) {
            if (int rc = ExploreRoots_enter(ctx->engine, ctx->exploreRoots, e->name, &moved))
                return rc;
        } else {
            char16_t *url = ExploreRoots_entryUrl(ctx->exploreRoots, e);
            if (!url)
                return 0; /* nothing happens */
            // An open hook takes the place of the usual opening. Either way the url is freed here
            // after the call, and the document mode is asked for.
            if (v->open) {
                v->open(v->openArg, url);
            } else {
                ctx->navigationPending = 1;
                App_openDocument(ctx, url);
            }
            Pal_Mem_free(url);
            ctx->previousMode = APP_MODE_EXPLORER;
            ctx->requestedMode = APP_MODE_DOCUMENT;
            return 0;
        }
    }
    if (!moved)
        return 0;
    const int rc = Explore_build(ctx);
    v->changedAt = App_now();
    // Leaves word for Explore_tick to tell the host about the new folder.
    v->changed = 1;
    return rc;
}

void Explore_key(AppContext *ctx, uint32_t flags)
{
    ExploreView *v = ctx ? ctx->explorer : nullptr;
    if (!v)
        return;
    const bool press = flags & 0x20;
    const uint32_t towardsUp = 0x80 | 0x400 | 0x80000, towardsList = 0x100 | 0x200 | 0x40000;
    // focus says who gets the keys: 0 nobody yet, 1 the up button, 2 the list. The first direction
    // key picks one of them.
    switch (v->focus) {
    case 0:
        if (!(flags & (towardsUp | towardsList)))
            return;
        if (press && (flags & towardsUp) && !v->atTop && v->upButton) {
            v->focus = 1;
            UiControl_setFocus(&v->upButton->head, 1);
            return;
        }
        // The key that gives the list the focus is also passed on to it below, so it isn't lost.
        v->focus = 2;
        break;
    case 1:
        if (press && (flags & towardsList)) {
            if (v->upButton)
                UiControl_setFocus(&v->upButton->head, 0);
            v->focus = 2;
            break;
        }
        // The up button's own key: select goes up.
        if ((flags & 0x60) == 0x60 && !(flags & 0x780))
            queueSelect(v, -1);
        // While the up button has the focus, the list sees no other keys.
        return;
    default:
        break;
    }
    if (v->list)
        UiControl_deliverKey(&v->list->head, flags);
}

int Explore_tick(AppContext *ctx)
{
    ExploreView *v = ctx ? ctx->explorer : nullptr;
    if (!v)
        return 0;
    if (v->pending) {
        // Cleared before the call, so a choice that fails is not tried again at each tick.
        v->pending = 0;
        if (int rc = Explore_select(ctx, v, v->pendingIndex))
            return rc;
    }
    if (!v->list) {
        // Nothing left to show: back to the mode before.
        ctx->requestedMode = ctx->previousMode > 0 && ctx->previousMode != APP_MODE_EXPLORER ? ctx->previousMode
                                                                                             : APP_MODE_DOCUMENT;
        return 0;
    }
    // Checked after the list, so the host hears of a folder change only when there is a list to
    // show.
    if (v->changed) {
        v->changed = 0;
        App_callHost(ctx, APP_HOST_MODE_SWITCHED, nullptr);
    }
    return 0;
}
