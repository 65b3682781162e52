// The document pass: sections laid out into pages, pages finished and handed to the view list.
#include <algorithm>
#include <cstring>

#include "dispman_hooks.h"
#include "edr_doc.h"
#include "edr_view.h"
#include "flow.h"
#include "focus_highlight.h"
#include "marquee.h"
#include "layout_install.h"
#include "table.h"
#include "layout_docstate.h"
#include "layout_tree.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "stylesheetlist.h"
#include "layout_view.h"

namespace {

std::atomic<const LayoutStyleOps *> gStyleOps{nullptr};

void initLayout(Layout *L, Edr_Doc *doc)
{
    memset((void *)L, 0, sizeof *L);
    L->doc = doc;
    L->ctx = Edr_Doc_getEngine(doc);
    L->ops = Layout_styleOps();
    L->stateCode = Edr_Doc_getStateCode(doc);
    void *param = nullptr;
    int mode = L->ctx && L->ctx->edrModule ? Edr_Module_getReflowMode(L->ctx, &param) : 0;
    if (!Edr_Doc_isRoot(doc) && mode && param) {
        L->options = LayoutViewOptions_load((const LayoutViewOptions *)param);
        if (L->options.fitWidth > 0)
            L->mode = mode;
    }
}

void *sectionOwner(int index) { return (void *)(intptr_t)(index + 1); }

// The cascade reads the document's style-sheet list. A pass that finds none makes it (with every
// sheet the document holds) and destroys it when it ends, so no list outlives its document; one
// made by someone else is brought up to date and left to its maker.
struct PassSheets {
    StyleSheetList *list = nullptr;
    int open(Edr_Doc *doc)
    {
        if (Layout_styleOps() != &LayoutComputedStyle_ops)
            return 0; /* another source reads no sheets */
        return StyleSheetList_openPass(doc, &list) ? EDR_NO_MEMORY : 0;
    }
    ~PassSheets() { StyleSheetList_closePass(list); }
};

// The style whose background the whole page takes.
LayoutStyle *pageStyle(const FlowState *fs) { return fs->info.canvas ? fs->info.canvas : fs->info.style; }

// A page's background is its root element's when that has a colour of its own, as a browser's
// canvas takes the html element's; otherwise the section's, which holds the body's rules and
// attributes. Computed after the flow, so the cascade's first-child state of the section is
// left as the flow found it. Null when the section has no such element or it is transparent.
LayoutStyle *rootElementCanvas(Layout *L, LayoutStyle *section, Edr_Node *node)
{
    const int html = L->doc && Edr_Doc_hasAtomTable(L->doc) ? Edr_Doc_findName(L->doc, u"html") : 0;
    if (html <= 0)
        return nullptr;
    // The section's html child (a document type declaration or text may come first).
    Edr_Node *root = Edr_Node_getFirstChild(node);
    while (root && !(Edr_Node_getType(root) == EDR_NODE_GROUP && root->u.group.elementType == html))
        root = root->next;
    if (!root)
        return nullptr;
    LayoutStyle *style = nullptr;
    if (L->ops->compute(L->ops->user, L->doc, section, root, &style) || !style)
        return nullptr;
    uint8_t c[4];
    if (LStyle_colour(L->ops, style, PROP_BACKGROUND_COLOR, c) && c[3] != 0)
        return style;
    L->ops->release(style);
    return nullptr;
}

} // namespace

void Layout_setStyleOps(const LayoutStyleOps *ops) { gStyleOps = ops; }
const LayoutStyleOps *Layout_styleOps(void)
{
    const LayoutStyleOps *o = gStyleOps;
    return o ? o : &LayoutComputedStyle_ops;
}

/* ---- margins ---- */

void Margin_merge(MarginCarrier *m, LayoutUnit margin)
{
    if (margin > m->positive)
        m->positive = margin;
    if (margin < m->negative)
        m->negative = margin;
}
LayoutUnit Margin_pending(const MarginCarrier *m) { return Layout_add(m->positive, m->negative); }
void Margin_reset(MarginCarrier *m)
{
    m->positive = m->negative = 0;
    m->generation++;
}

/* ---- views ---- */

int View_create(LayoutView **out, Edr_Doc *doc, int32_t section, int32_t page, const Rect *rect)
{
    *out = nullptr;
    LayoutView *v = (LayoutView *)Pal_Mem_calloc(1, sizeof *v);
    if (!v)
        return EDR_NO_MEMORY;
    v->header.doc = doc;
    v->header.rect = *rect;
    v->header.destroy = View_destroyChain;
    v->sectionIndex = section;
    v->pageIndex = page;
    v->background[3] = 0; /* stock colour 17: transparent */
    *out = v;
    return 0;
}

void View_destroyChain(void *object)
{
    LayoutView *v = (LayoutView *)object;
    while (v) {
        LayoutView *next = v->next;
        Layout_destroyChain(v->items);
        FocusHighlight_destroyItems(v->focusItems);
        BoxTree_destroy(v->tree);
        Pal_Mem_free(v);
        v = next;
    }
}

void View_append(LayoutView *chain, LayoutView *view)
{
    while (chain->next)
        chain = chain->next;
    chain->next = view;
}

/* ---- pages ---- */

int Layout_newPage(SectionLayout *s, FlowState **out)
{
    *out = nullptr;
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    FlowState *fs = (FlowState *)Pal_Mem_calloc(1, sizeof *fs);
    if (!fs)
        return EDR_NO_MEMORY;
    int rc = SpaceMap_create(&s->rect, &fs->map);
    if (!rc)
        rc = View_create(&fs->view, s->layout->doc, s->info.sectionIndex, s->info.pageIndex, &s->rect);
    if (!rc && !(fs->list = BoxList_create()))
        rc = EDR_NO_MEMORY;
    if (rc) {
        BoxList_destroy(fs->list);
        View_destroyChain(fs->view);
        SpaceMap_destroy(fs->map);
        Pal_Mem_free(fs);
        return rc;
    }
    fs->layout = s->layout;
    fs->section = s;
    fs->info = s->info;
    fs->bounds = Layout_emptyRect;
    fs->y = s->rect.y1;
    fs->contentLeft = s->rect.x0;
    fs->contentRight = s->rect.x1;
    fs->containing = s->rect;
    fs->wrap = 1;
    // Pages chain in order.
    FlowState **link = &s->pages;
    while (*link)
        link = &(*link)->next;
    *link = fs;
    *out = fs;
    return 0;
}

int Layout_finishPage(FlowState *fs, int previousError)
{
    Layout *L = fs->layout;
    int rc = 0;
    if (fs->list && !previousError) {
        BoxList_pin(fs->list, 0);
        Rect page = fs->view->header.rect;
        if (!Rect_isEmpty(&page)) {
            BoxList_selectDefaultLayer(fs->list);
            BoxList *bg = BoxList_create();
            if (!bg)
                rc = EDR_NO_MEMORY;
            else {
                rc = Layout_decorateBlock(fs, bg, nullptr, pageStyle(fs), &page, 0);
                // Before the page's content, in their order (a picture above the colour).
                BoxList_prependChain(fs->list, BoxList_takeItems(bg));
                BoxList_destroy(bg);
            }
        }
        if (!rc && (Edr_Doc_isRoot(L->doc) || BoxList_hasItems(fs->list) || fs->info.pageIndex == 0 || fs->info.paged)) {
            LayoutView *v = fs->view;
            v->items = BoxList_takeItems(fs->list);
            View_orderFrames(v);
            uint8_t bgc[4];
            if (LStyle_colour(L->ops, pageStyle(fs), PROP_BACKGROUND_COLOR, bgc))
                memcpy(v->background, bgc, 4);
            else
                memset(v->background, 255, 4); /* stock colour 16: white */
            StyleSheetList_unlockAll(L->doc);
            rc = Edr_Doc_setView(L->doc, sectionOwner(fs->info.sectionIndex), fs->info.pageIndex, L->mode,
                                 &v->header, 0, 0, 0, nullptr);
            StyleSheetList_lockAll(L->doc, nullptr);
            if (!rc)
                fs->view = nullptr;
        }
    }
    View_destroyChain(fs->view);
    fs->view = nullptr;
    if (fs->list) {
        BoxList_destroyItems(fs->list);
        BoxList_destroy(fs->list);
        fs->list = nullptr;
    }
    SpaceMap_destroy(fs->map);
    fs->map = nullptr;
    return rc;
}

int Layout_flowSectionBody(FlowState *fs, LayoutStyle *style, Edr_Node *section, MarginCarrier *carrier)
{
    if (!Pal_Thread_hasStackRoom()) {
        Layout *L = fs->layout;
        if (!L->stackNoted) {
            L->stackNoted = 1;
            return Edr_postDocNote(L->ctx, EDR_NOTE_PASS_FAILED, L->doc, 0);
        }
        return 0;
    }
    return Layout_flowBlock(fs, section, style, carrier, 0);
}

/* ---- sections ---- */

int Layout_layoutSectionWith(Layout *L, int sectionIndex, int isolate, LayoutStyle *running, Edr_Node *node,
                             const Rect *frame, Rect *measured);

int Layout_layoutSection(Edr_Doc *doc, int sectionIndex, int isolate, LayoutStyle *running, Edr_Node *node)
{
    Layout L;
    initLayout(&L, doc);
    LayoutDocState *fonts = Layout_takeDocFonts(doc, L.ctx, &L.fonts);
    int rc = Layout_layoutSectionWith(&L, sectionIndex, isolate, running, node, nullptr, nullptr);
    Table_purgeCache(&L);
    Layout_giveBackDocFonts(fonts, &L.fonts);
    return rc;
}

int Layout_layoutSectionWith(Layout *L, int sectionIndex, int isolate, LayoutStyle *running, Edr_Node *node,
                             const Rect *frame, Rect *measured)
{
    LayoutStyle *style = nullptr;
    int rc = L->ops->compute(L->ops->user, L->doc, running, node, &style);
    if (rc)
        return rc;
    if (LStyle_display(L->ops, style) == KW_NONE) {
        L->ops->release(style);
        return 0;
    }
    SectionLayout s;
    memset((void *)&s, 0, sizeof s);
    s.layout = L;
    // Width: the section's own, else 8.25 inches; a view of fit-width layout narrows it.
    LayoutUnit width = 0, height = LAYOUT_UNBOUNDED_MIN;
    LayoutUnit w;
    // Only a negative width fixes the page's right edge; a positive one is where the page starts,
    // and it widens to its content (an image page asks for width 1 to be as wide as its picture).
    bool fixedWidth = false;
    if (LStyle_length(L->ops, style, PROP_WIDTH, LAYOUT_DEFAULT_SECTION_WIDTH, &w)) {
        fixedWidth = w < 0;
        if (w < 0)
            w = Layout_neg(w);
        s.explicitWidth = w;
        width = w;
    }
    if (width < 1)
        width = LAYOUT_DEFAULT_SECTION_WIDTH;
    if (L->mode && L->options.fitWidth > 0 && (!s.explicitWidth || L->options.fitWidth < width))
        width = L->options.fitWidth;
    if (frame) {
        width = frame->x1 - frame->x0 > 0 ? frame->x1 - frame->x0 : width;
    }
    LayoutUnit h;
    if (isolate && L->mode != LAYOUT_MODE_DEFERRED && LStyle_length(L->ops, style, PROP_HEIGHT, 0, &h) && h != 0)
        height = h < 0 ? Layout_neg(h) : h;
    // A document of its own, or the one the viewer's root document shows, has the screen to itself.
    const bool topLevel = !frame && Edr_Doc_parentIsRoot(L->doc);
    // A bounded height pages the section: its body flows down a strip of pages that is cut into
    // pages at the end. A positioned page keeps its own size instead, the page of a frame or
    // object scrolls inside it however tall the frame, and a document no agent has named yet
    // keeps its page box as one page. The viewer shows every document inside its root document,
    // so a document with the screen to itself is paged as one with no parent is.
    const bool paged = height != LAYOUT_UNBOUNDED_MIN && topLevel && !measured && !Layout_isPositionedPage(node) &&
                       L->stateCode != EDR_STATE_NEW;
    s.rect = Rect{0, height == LAYOUT_UNBOUNDED_MIN || paged ? LAYOUT_UNBOUNDED_MIN : Layout_neg(height), width, 0};
    s.rtl = LStyle_keyword(L->ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL;
    s.breakAnywhere = L->mode != 0;
    s.keepsWideBoxes = !topLevel || (L->stateCode != EDR_STATE_HTML && L->stateCode != EDR_STATE_NEW) ||
                       Layout_isPositionedPage(node);
    s.skip = (node->flags & EDR_FLAG_PAGE_PENDING) != 0;
    s.info.style = style;
    s.info.sectionIndex = sectionIndex;
    s.info.paged = paged ? 1 : 0;
    // Page numbers count on from the pages of the document's earlier sections.
    s.info.viewsBefore = frame || measured ? 0 : Edr_View_countBefore(L->doc, sectionOwner(sectionIndex));

    FlowState *page = nullptr;
    rc = Layout_newPage(&s, &page);
    if (!rc && !s.skip && !frame && Layout_isPositionedPage(node)) {
        // A positioned page keeps its own size (one A4 page when it gives none) and places its
        // content where it says, whatever the reflow mode.
        rc = Layout_placePositionedPage(page, style, node);
        Rect *pr = &page->view->header.rect;
        if (s.explicitWidth)
            pr->x1 = s.explicitWidth; /* a narrower reflow width does not cut the page */
        LayoutUnit ph;
        if (LStyle_length(L->ops, style, PROP_HEIGHT, 0, &ph) && ph != 0)
            pr->y0 = Layout_neg(ph < 0 ? Layout_neg(ph) : ph);
        else
            pr->y0 = Layout_neg(LAYOUT_A4_HEIGHT);
    } else if (!rc && L->mode == LAYOUT_MODE_DEFERRED) {
        rc = Layout_deferSection(page, style, node);
    } else if (!rc && !s.skip && paged) {
        MarginCarrier carrier{};
        rc = Layout_beginPages(page, height, &carrier);
        if (!rc) {
            // The section's box is the page: its width is the page's and its margins the page
            // margins (the top and bottom ones kept free on every page), so the body flows
            // between the side margins.
            const LayoutUnit ml = LStyle_lengthOr(L->ops, style, PROP_MARGIN_LEFT, width, 0);
            const LayoutUnit mr = LStyle_lengthOr(L->ops, style, PROP_MARGIN_RIGHT, width, 0);
            page->contentLeft = Layout_add(s.rect.x0, ml > 0 ? ml : 0);
            page->contentRight = Layout_sub(s.rect.x1, mr > 0 ? mr : 0);
            if (page->contentRight < page->contentLeft)
                page->contentRight = page->contentLeft;
            rc = Layout_flowContent(page, node, style, &carrier);
        }
        if (!rc)
            rc = Layout_endPages(&s, page);
    } else if (!rc && !s.skip) {
        MarginCarrier carrier{};
        rc = Layout_flowSectionBody(page, style, node, &carrier);
        if (rc == LAYOUT_PAGE_CUT) {
            // Longer than the units hold: the page ends there, what it had further down dropped,
            // and the host is told the pass was cut short.
            rc = 0;
            if (!L->pageCutNoted) {
                L->pageCutNoted = 1;
                rc = Edr_postDocNote(L->ctx, EDR_NOTE_PASS_FAILED, L->doc, LAYOUT_PAGE_CUT);
            }
            if (page->y < LAYOUT_PAGE_FLOOR)
                page->y = LAYOUT_PAGE_FLOOR;
            Margin_reset(&carrier);
        }
        if (!rc) {
            // The page's extent: the content, then the bottom margin; an empty page is one A4 high.
            Rect *pr = &page->view->header.rect;
            if (!Layout_rectIsUnset(&page->bounds) && !fixedWidth && page->bounds.x1 > pr->x1)
                pr->x1 = page->bounds.x1;
            LayoutUnit bottom = Layout_sub(page->y, Margin_pending(&carrier));
            if (!Layout_rectIsUnset(&page->bounds) && page->bounds.y0 < bottom)
                bottom = page->bounds.y0;
            if (bottom < LAYOUT_PAGE_FLOOR)
                bottom = LAYOUT_PAGE_FLOOR; /* a block's own height reached past it */
            if (bottom >= 0)
                bottom = Layout_neg(LAYOUT_A4_HEIGHT);
            // A page shown on its own screen is at least the screen's height, so its background
            // fills the screen below short content as a browser's canvas fills its window.
            if (topLevel && !measured && L->mode == LAYOUT_MODE_FIT_WIDTH && L->options.viewHeight > 0 &&
                bottom > Layout_neg(L->options.viewHeight))
                bottom = Layout_neg(L->options.viewHeight);
            pr->y0 = bottom;
            if (measured)
                *measured = *pr;
        }
    }
    LayoutStyle *canvas = !rc && !measured && !s.skip ? rootElementCanvas(L, style, node) : nullptr;
    for (FlowState *p = s.pages; p; p = p->next)
        p->info.canvas = canvas;
    // Finish every page, keeping the first error.
    int first = rc;
    for (FlowState *p = s.pages; p;) {
        FlowState *next = p->next;
        int r = (measured && !first) ? 0 : Layout_finishPage(p, first);
        if (measured) {
            View_destroyChain(p->view);
            p->view = nullptr;
            BoxList_destroyItems(p->list);
            BoxList_destroy(p->list);
            SpaceMap_destroy(p->map);
        }
        if (!first)
            first = r;
        Pal_Mem_free(p);
        p = next;
    }
    Layout_freePages(&s);
    if (canvas)
        L->ops->release(canvas);
    L->ops->release(style);
    return first;
}

int Layout_layoutDocument(Edr_Doc *doc)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    PassSheets sheets;
    if (int rc = sheets.open(doc))
        return rc;
    Layout L;
    initLayout(&L, doc);
    // The fonts and font requests of the passes before are found again; their use marks start
    // clear.
    LayoutDocState *fonts = Layout_takeDocFonts(doc, L.ctx, &L.fonts);
    uint32_t changed = 0;
    StyleSheetList_lockAll(doc, &changed);
    LayoutStyle *running = nullptr;
    Edr_Node *root = Edr_Doc_getRoot(doc);
    int rc = L.ops->compute(L.ops->user, doc, nullptr, root, &running);
    int index = 0;
    for (Edr_Node *n = root ? Edr_Node_getFirstChild(root) : nullptr; n && !rc; n = n->next) {
        int type = Edr_Node_getType(n);
        if (type == EDR_NODE_STYLE) {
            LayoutStyle *next = nullptr;
            rc = L.ops->apply(L.ops->user, running, &n->u.style, &next);
            if (!rc) {
                L.ops->release(running);
                running = next;
            }
            continue;
        }
        if (type != EDR_NODE_GROUP)
            continue;
        bool mustLayout = (n->flags & EDR_FLAG_CHANGED) || !Edr_Doc_isPageOnDemand(doc) || changed;
        if (mustLayout) {
            bool isolate = L.stateCode != 176 && L.stateCode != EDR_STATE_HTML;
            StyleSheetList_unlockAll(doc);
            Edr_Doc_markViewsForRemoval(doc, sectionOwner(index));
            StyleSheetList_lockAll(doc, nullptr);
            rc = Layout_layoutSectionWith(&L, index, isolate, running, n, nullptr, nullptr);
            StyleSheetList_unlockAll(doc);
            if (!rc)
                Edr_Doc_removeMarkedViews(doc);
            StyleSheetList_lockAll(doc, nullptr);
        }
        if (Edr_Doc_isFirstPageOnly(doc))
            break;
        index++;
    }
    L.ops->release(running);
    Table_purgeCache(&L);
    // Requests no item holds any more go; the rest, and every font, wait for the next pass.
    Layout_giveBackDocFonts(fonts, &L.fonts);
    StyleSheetList_unlockAll(doc);
    // The new boxes carry the focus again (or for the first time, when it waited for a box).
    if (!rc)
        Focus_refresh(doc);
    return rc;
}

int Edr_Node_setLayoutSize(Edr_Doc *doc, Edr_Node *node, const Rect *frame)
{
    if (!doc || !node || !frame)
        return EDR_NULL_ARGUMENT;
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return EDR_NOT_GROUP;
    int rc = Edr_Node_ensureLayoutData(doc, node);
    if (rc)
        return rc;
    PassSheets sheets;
    if ((rc = sheets.open(doc)))
        return rc;
    Layout L;
    initLayout(&L, doc);
    LayoutDocState *fonts = Layout_takeDocFonts(doc, L.ctx, &L.fonts);
    L.mode = LAYOUT_MODE_NORMAL;
    LayoutStyle *parent = nullptr;
    rc = L.ops->compute(L.ops->user, doc, nullptr, nullptr, &parent);
    Rect measured = Layout_emptyRect;
    if (!rc)
        rc = Layout_layoutSectionWith(&L, 0, 1, parent, node, frame, &measured);
    L.ops->release(parent);
    Table_purgeCache(&L);
    Layout_giveBackDocFonts(fonts, &L.fonts);
    if (!rc && node->u.group.layoutData) {
        node->u.group.layoutData->width = Layout_sub(measured.x1, measured.x0);
        node->u.group.layoutData->height = Layout_sub(measured.y1, measured.y0);
    }
    return rc;
}

/* ---- hooks ---- */

namespace {

void afterPass(Edr_Doc *doc)
{
    Marquee_restart(doc);
    // A frame's page changed: its parent draws it in the frame, so the parent passes again (its
    // frames may also take their size from this page's view).
    if (!Edr_Doc_parentIsRoot(doc))
        Edr_Doc_wakeParentManager(doc);
}

// A change that needs no new layout (a control toggled, an animated picture's next frame): the
// display manager draws again only where the node's first item shows. Widget items draw from
// their control, so what changed shows without touching the items.
void findNodeItems(Engine_Context *, Edr_Doc *doc, Edr_Node *node)
{
    if (!doc || !node)
        return;
    Dispman_ViewChange c{};
    bool found = false, send = false;
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    for (Edr_ViewEntry *e = Edr_View_first(doc); e && !found; e = Edr_View_next(e)) {
        Edr_ViewObject *o = e->object;
        if (!o || o->destroy != View_destroyChain)
            continue;
        for (LayoutView *page = reinterpret_cast<LayoutView *>(o); page && !found; page = page->next)
            for (DisplayItem *i = page->items; i && !found; i = i->next) {
                Rect clip{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
                DisplayItem *inner = Layout_clippedInner(i, &clip);
                DisplayItem *item = inner ? inner : i;
                if (item->node != node)
                    continue;
                Rect r = Layout_itemBounds(item);
                // A clipped item shows only inside its clip.
                r = Rect{std::max(r.x0, clip.x0), std::max(r.y0, clip.y0), std::min(r.x1, clip.x1),
                         std::min(r.y1, clip.y1)};
                found = true;
                if (r.x0 >= r.x1 || r.y0 >= r.y1)
                    break;
                c.mode = 0;
                c.what = Dispman_ViewArea{doc, (intptr_t)e->owner, e->id, Layout_viewArea(r, LayoutView_entryOrigin(e))};
                send = true;
            }
    }
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    // The hook may draw at once and read the views: it is called with no lock held.
    if (send)
        Edr_Doc_viewChanged(doc, &c);
}

// The document's layout state, made and freed by the document core through the hooks.
int createDocState(void **state)
{
    LayoutDocState *s = nullptr;
    int rc = Layout_createDocState(&s);
    *state = s;
    return rc;
}

void destroyDocState(void *state) { Layout_destroyDocState(static_cast<LayoutDocState *>(state)); }

} // namespace

// The style layer's copies of gradient, column-list and marquee values (stylevalues.h, whose
// Gradient record is not the display's).
void StyleValues_installPayloadOps(void);

int Layout_installHooks(Engine_Context *ctx)
{
    if (!ctx)
        return EDR_NULL_ARGUMENT;
    // Style values with records of layout's (marquees among them) are copied as records, not words.
    StyleValues_installPayloadOps();
    Layout_installDisplayServices();
    Layout_installCoreServices();
    ctx->layout.layoutDocument = Layout_layoutDocument;
    ctx->layout.tryPartialUpdate = Layout_restyleInPlace;
    ctx->layout.afterPass = afterPass;
    ctx->layout.findNodeItems = findNodeItems;
    ctx->layout.createDocState = createDocState;
    ctx->layout.destroyDocState = destroyDocState;
    return 0;
}

void Layout_removeHooks(Engine_Context *ctx)
{
    if (!ctx)
        return;
    Layout_removeCoreServices();
    Layout_forgetDefaultFontSize(ctx);
    memset(&ctx->layout, 0, sizeof ctx->layout);
}
