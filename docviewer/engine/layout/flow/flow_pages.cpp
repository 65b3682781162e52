// Paged sections: the body flows down one tall strip cut into page bands of the section's height.
// Each band gets its header, footer and page background (the document's shared groups the section
// style names for that page) and keeps the page margins free; a line that does not fit above a
// band's bottom margin moves to the next band's top, and a page break moves there at once. When
// the section ends, the strip is cut into one page per band.
#include <cstring>
#include <new>
#include <vector>

#include "edr_doc.h"
#include "edr_node.h"
#include "bitmap.h"
#include "flow.h"
#include "pal_mem.h"
#include "shapeitems.h"

namespace {

enum {
    SLOT_PAGE_FIRST = 113, /* whole page-content definitions: first, odd-index, other pages */
    SLOT_HEADER_FIRST = 116,
    SLOT_FOOTER_FIRST = 119,
    VARIANT_HEADER = 0,
    VARIANT_FOOTER = 1,
    VARIANT_BACKGROUND = 2,
    MAX_PAGES = 10000 /* beyond this a section's content stays on its last page */
};

struct Band {
    LayoutUnit top, bottom;               /* the page's edges on the strip */
    LayoutUnit contentTop, contentBottom; /* between the margins */
    BoxList *under;                       /* the page background element's items */
    BoxList *furniture;                   /* header and footer items */
};

} // namespace

struct PageBands {
    LayoutUnit height;
    SpaceMap *bodyMap;
    int decorating;
    int32_t decoratingPage; /* the page whose header or footer is being laid out */
    std::vector<Band> bands;
};

namespace {

int32_t bandOf(const PageBands *b, LayoutUnit y)
{
    if (y >= 0)
        return 0;
    const int64_t p = -(int64_t)y / b->height; /* a band's top edge is its own */
    return p >= MAX_PAGES ? MAX_PAGES - 1 : (int32_t)p;
}

bool integerSlot(const LayoutStyleOps *ops, LayoutStyle *style, int slot, int32_t *out)
{
    const Edr_StyleValue *v = ops->value(style, slot);
    if (!v || v->type != EDR_STYLE_INTEGER || v->v1 == 0)
        return false;
    *out = (int32_t)v->v1;
    return true;
}

// Which of the three slots of a kind applies to page index p: the first page, odd indexes, others.
int slotFor(int first, int32_t p) { return first + (p == 0 ? 0 : (p & 1) ? 1 : 2); }

enum PartKind { PART_BACKGROUND, PART_HEADER, PART_FOOTER };

// Lays one page part out in a flow of its own over the band and moves its items into the band's
// lists. height: what the part takes from the top (header) or bottom (footer) of the page.
int layoutPart(FlowState *fs, Band *band, Edr_Node *node, PartKind kind, LayoutUnit *height)
{
    *height = 0;
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    SectionLayout *s = fs->section;
    Rect area{s->rect.x0, band->bottom, s->rect.x1, band->top};
    LayoutStyle *style = nullptr;
    int rc = ops->compute(ops->user, L->doc, fs->info.style, node, &style);
    if (rc)
        return rc;
    SpaceMap *map = nullptr;
    BoxList *list = BoxList_create();
    if (!list || (rc = SpaceMap_create(&area, &map)) != 0) {
        BoxList_destroy(list);
        ops->release(style);
        return rc ? rc : EDR_NO_MEMORY;
    }
    FlowState saved = *fs;
    fs->map = map;
    fs->list = list;
    fs->bounds = Layout_emptyRect;
    fs->y = band->top;
    fs->contentLeft = area.x0;
    fs->contentRight = area.x1;
    fs->containing = area;
    fs->topWaitCount = 0;
    fs->markerLength = 0;
    fs->markerNode = nullptr;
    fs->anchoredCuts = 0;
    fs->absolutePending = nullptr;
    fs->hasForcedHeight = 0;
    MarginCarrier carrier{};
    rc = Layout_flowBlock(fs, node, style, &carrier, 0);
    LayoutUnit bottom = fs->y;
    if (!Layout_rectIsUnset(&fs->bounds) && fs->bounds.y0 < bottom)
        bottom = fs->bounds.y0;
    const LayoutUnit marginBottom = LStyle_lengthOr(ops, style, PROP_MARGIN_BOTTOM, Layout_sub(area.x1, area.x0), 0);
    *fs = saved;
    SpaceMap_destroy(map);
    ops->release(style);
    if (!rc) {
        if (kind == PART_HEADER) {
            *height = Layout_sub(band->top, bottom);
        } else if (kind == PART_FOOTER) {
            // Down to the page's bottom, its bottom margin above that; one taller than the page
            // is dropped.
            LayoutUnit d = Layout_sub(Layout_sub(bottom, band->bottom), marginBottom);
            if (d > 0) {
                BoxList_offset(list, 0, Layout_neg(d));
                *height = Layout_sub(Layout_sub(band->top, d), band->bottom);
            } else {
                BoxList_destroyItems(list);
            }
        }
        BoxList_mergeFrom(kind == PART_BACKGROUND ? band->under : band->furniture, list);
    }
    BoxList_destroyItems(list);
    BoxList_destroy(list);
    return rc;
}

// The header, footer and background of page p, then the margins they leave for the body.
int decorateBand(FlowState *fs, PageBands *pb, int32_t p)
{
    Layout *L = fs->layout;
    const LayoutStyleOps *ops = L->ops;
    LayoutStyle *ss = fs->info.style;
    Band band{};
    band.top = Layout_neg((LayoutUnit)((int64_t)p * pb->height > INT32_MAX ? INT32_MAX : (int64_t)p * pb->height));
    band.bottom = Layout_sub(band.top, pb->height);
    band.under = BoxList_create();
    band.furniture = BoxList_create();
    if (!band.under || !band.furniture) {
        BoxList_destroy(band.under);
        BoxList_destroy(band.furniture);
        return EDR_NO_MEMORY;
    }
    Edr_Node *parts[3] = {nullptr, nullptr, nullptr};
    int32_t id = 0;
    if (integerSlot(ops, ss, slotFor(SLOT_PAGE_FIRST, p), &id)) {
        for (int v = 0; v < 3; v++)
            Edr_Doc_findSharedGroup(L->doc, id, v, &parts[v]);
    } else {
        if (integerSlot(ops, ss, slotFor(SLOT_HEADER_FIRST, p), &id))
            Edr_Doc_findSharedGroup(L->doc, id, VARIANT_HEADER, &parts[VARIANT_HEADER]);
        if (integerSlot(ops, ss, slotFor(SLOT_FOOTER_FIRST, p), &id))
            Edr_Doc_findSharedGroup(L->doc, id, VARIANT_FOOTER, &parts[VARIANT_FOOTER]);
    }
    LayoutUnit headerHeight = 0, footerHeight = 0, ignored = 0;
    int rc = 0;
    pb->decorating = 1;
    pb->decoratingPage = p;
    if (parts[VARIANT_BACKGROUND])
        rc = layoutPart(fs, &band, parts[VARIANT_BACKGROUND], PART_BACKGROUND, &ignored);
    if (!rc && parts[VARIANT_HEADER])
        rc = layoutPart(fs, &band, parts[VARIANT_HEADER], PART_HEADER, &headerHeight);
    if (!rc && parts[VARIANT_FOOTER])
        rc = layoutPart(fs, &band, parts[VARIANT_FOOTER], PART_FOOTER, &footerHeight);
    pb->decorating = 0;
    for (Edr_Node *n : parts)
        Edr_Obj_release(L->doc, n);
    // The margins: a negative one is exact, else at least what the header or footer takes.
    const LayoutUnit width = Layout_sub(fs->section->rect.x1, fs->section->rect.x0);
    LayoutUnit t = LStyle_lengthOr(ops, ss, PROP_MARGIN_TOP, width, 0);
    LayoutUnit b = LStyle_lengthOr(ops, ss, PROP_MARGIN_BOTTOM, width, 0);
    t = t < 0 ? Layout_neg(t) : (t > headerHeight ? t : headerHeight);
    b = b < 0 ? Layout_neg(b) : (b > footerHeight ? b : footerHeight);
    band.contentTop = Layout_sub(band.top, t);
    band.contentBottom = Layout_add(band.bottom, b);
    // The section's borders (a word-processing document's page borders) stand round the body on
    // every page, in the margins just outside it, so the text stays where the margins put it.
    const LayoutUnit ml = LStyle_lengthOr(ops, ss, PROP_MARGIN_LEFT, width, 0);
    const LayoutUnit mr = LStyle_lengthOr(ops, ss, PROP_MARGIN_RIGHT, width, 0);
    const Rect border{Layout_sub(Layout_add(fs->section->rect.x0, ml > 0 ? ml : 0), LStyle_borderWidth(ops, ss, 3)),
                      Layout_sub(band.contentBottom, LStyle_borderWidth(ops, ss, 2)),
                      Layout_add(Layout_sub(fs->section->rect.x1, mr > 0 ? mr : 0), LStyle_borderWidth(ops, ss, 1)),
                      Layout_add(band.contentTop, LStyle_borderWidth(ops, ss, 0))};
    if (!rc && border.x0 < border.x1 && border.y0 < border.y1)
        rc = Layout_borderBlock(fs, band.furniture, nullptr, ss, &border);
    try {
        pb->bands.push_back(band);
    } catch (const std::bad_alloc &) {
        rc = EDR_NO_MEMORY;
    }
    if (rc) {
        BoxList_destroyItems(band.under);
        BoxList_destroy(band.under);
        BoxList_destroyItems(band.furniture);
        BoxList_destroy(band.furniture);
    }
    return rc;
}

int ensureBand(FlowState *fs, PageBands *pb, int32_t p)
{
    while ((int32_t)pb->bands.size() <= p)
        if (int rc = decorateBand(fs, pb, (int32_t)pb->bands.size()))
            return rc;
    return 0;
}

PageBands *bandsOf(FlowState *fs)
{
    PageBands *pb = fs->section ? fs->section->pageBands : nullptr;
    // Only the page's own flow breaks pages: floats, positioned boxes and cells have maps of theirs.
    if (!pb || pb->decorating || fs->map != pb->bodyMap)
        return nullptr;
    return pb;
}

int moveToPage(FlowState *fs, PageBands *pb, int32_t p, MarginCarrier *carrier)
{
    if (p >= MAX_PAGES)
        return 0;
    if (int rc = ensureBand(fs, pb, p))
        return rc;
    if (carrier)
        Margin_reset(carrier); /* margins end at a page's top */
    fs->y = pb->bands[(size_t)p].contentTop;
    Layout_cutAbove(fs, fs->y);
    return 0;
}

// The shaded background a page's piece of a box owns: the same ramp over the same place, so
// the colours run on from where the page before cut them.
bool ownShade(const DisplayItem *item, BoxItem *piece)
{
    if (!(item->flags & ITEM_FLAG_OWNS_PICTURE))
        return false;
    const Gradient *from = reinterpret_cast<const Gradient *>(piece->background.data);
    Gradient *g = from ? (Gradient *)Pal_Mem_malloc(sizeof *g) : nullptr;
    if (!g)
        return false;
    *g = *from;
    g->ramp = nullptr;
    if (from->ramp && (Bitmap_copy(from->ramp, &g->ramp) || !g->ramp)) {
        Pal_Mem_free(g);
        return false;
    }
    piece->background.data = reinterpret_cast<uintptr_t>(g);
    return true;
}

// A box reaching below its page's body: cut there; what lies on later pages is a copy there
// (a plain-coloured or shaded box: picture fills own what they paint).
void splitBox(DisplayItem *item, PageBands *pb, int32_t p, int32_t last, std::vector<std::pair<int32_t, DisplayItem *>> &copies)
{
    BoxItem *box = Layout_boxItem(item);
    const Rect r = Layout_itemBounds(item);
    const Band &band = pb->bands[(size_t)p];
    if (r.y0 >= band.contentBottom)
        return;
    const int32_t fill = box->background.kind;
    for (int32_t q = p + 1; q <= last && (fill == FILL_COLOUR || fill == FILL_GRADIENT); q++) {
        const Band &next = pb->bands[(size_t)q];
        if (r.y0 >= next.contentTop)
            break;
        DisplayItem *copy = Layout_allocItem(ITEM_KIND_BOX);
        if (!copy)
            break;
        memcpy((void *)copy, (const void *)item, sizeof(BoxItem));
        copy->next = nullptr;
        BoxItem *cb = Layout_boxItem(copy);
        if (fill == FILL_GRADIENT && !ownShade(item, cb)) {
            copy->flags &= ~ITEM_FLAG_OWNS_PICTURE; /* shares nothing it would free */
            Layout_destroyItem(copy);
            break;
        }
        cb->side[1].width = 0;
        LayoutUnit top = r.y1 < next.contentTop ? r.y1 : next.contentTop;
        LayoutUnit bottom = r.y0 > next.contentBottom ? r.y0 : next.contentBottom;
        if (bottom > r.y0)
            cb->side[2].width = 0;
        copy->box.y1 = Layout_sub(top, copy->originY);
        copy->box.y0 = Layout_sub(bottom, copy->originY);
        try {
            copies.emplace_back(q, copy);
        } catch (const std::bad_alloc &) {
            Layout_destroyItem(copy);
            break;
        }
    }
    box->side[2].width = 0;
    item->box.y0 = Layout_sub(band.contentBottom, item->originY);
}

void putOnPage(FlowState *page, int32_t level, DisplayItem *item)
{
    BoxList_selectLayer(page->list, level);
    BoxList_append(page->list, item);
}

} // namespace

int Layout_beginPages(FlowState *page, LayoutUnit pageHeight, MarginCarrier *carrier)
{
    SectionLayout *s = page->section;
    PageBands *pb = new (std::nothrow) PageBands();
    if (!pb)
        return EDR_NO_MEMORY;
    pb->height = pageHeight > 0 ? pageHeight : 1;
    pb->bodyMap = page->map;
    s->pageBands = pb;
    return moveToPage(page, pb, 0, carrier);
}

int Layout_pageRoom(FlowState *fs, LayoutUnit height, MarginCarrier *carrier)
{
    int inColumns = 0;
    LayoutUnit target = 0;
    const LayoutUnit from = Layout_sub(fs->y, Margin_pending(carrier));
    if (int rc = Layout_columnRoom(fs, from, height, &target, &inColumns))
        return rc;
    if (inColumns) {
        if (target != from) {
            if (carrier)
                Margin_reset(carrier);
            fs->y = target;
            Layout_cutAbove(fs, fs->y);
        }
        return 0;
    }
    PageBands *pb = bandsOf(fs);
    if (!pb)
        return 0;
    LayoutUnit top = Layout_sub(fs->y, Margin_pending(carrier));
    int32_t p = bandOf(pb, top);
    if (int rc = ensureBand(fs, pb, p))
        return rc;
    const Band &band = pb->bands[(size_t)p];
    if (top > band.contentTop) /* in the page's top margin: the body starts below it */
        return moveToPage(fs, pb, p, carrier);
    // A line at a page's top stays there however tall: it would fit on no page.
    if (Layout_sub(top, height) < band.contentBottom && top < band.contentTop)
        return moveToPage(fs, pb, p + 1, carrier);
    return 0;
}

int Layout_pageGap(FlowState *fs, LayoutUnit top, LayoutUnit height, LayoutUnit *gap)
{
    *gap = 0;
    int inColumns = 0;
    LayoutUnit target = top;
    if (int rc = Layout_columnRoom(fs, top, height, &target, &inColumns))
        return rc;
    if (inColumns) {
        *gap = Layout_sub(top, target);
        return 0;
    }
    PageBands *pb = bandsOf(fs);
    if (!pb || height <= 0)
        return 0;
    int32_t p = bandOf(pb, top);
    if (int rc = ensureBand(fs, pb, p))
        return rc;
    LayoutUnit to = top;
    if (top > pb->bands[(size_t)p].contentTop) {
        to = pb->bands[(size_t)p].contentTop; /* in the top margin: down to the body's top */
    } else if (top < pb->bands[(size_t)p].contentTop && Layout_sub(top, height) < pb->bands[(size_t)p].contentBottom) {
        if (p + 1 >= MAX_PAGES)
            return 0;
        if (int rc = ensureBand(fs, pb, p + 1))
            return rc;
        to = pb->bands[(size_t)p + 1].contentTop;
    }
    *gap = Layout_sub(top, to);
    return 0;
}

int Layout_breakPage(FlowState *fs, MarginCarrier *carrier)
{
    int inColumns = 0;
    if (int rc = Layout_columnBreak(fs, carrier, &inColumns))
        return rc;
    if (inColumns)
        return 0; /* in columns a break starts the next column */
    PageBands *pb = bandsOf(fs);
    if (!pb)
        return 0;
    int32_t p = bandOf(pb, fs->y);
    if (int rc = ensureBand(fs, pb, p))
        return rc;
    if (fs->y >= pb->bands[(size_t)p].contentTop)
        return 0; /* nothing on this page yet */
    return moveToPage(fs, pb, p + 1, carrier);
}

int Layout_isBreakBefore(const LayoutStyleOps *ops, LayoutStyle *style)
{
    int brk = LStyle_keyword(ops, style, PROP_ENGINE_BREAK, 0);
    return brk >= 179 && brk <= 184;
}

int Layout_endPages(SectionLayout *s, FlowState *first)
{
    PageBands *pb = s->pageBands;
    if (!pb)
        return 0;
    int rc = 0;
    // Items starting below the last band the flow entered (rows of a tall table) get pages too.
    int32_t lowest = 0;
    for (BoxLayer *layer = first->list->first; layer; layer = layer->next)
        for (DisplayItem *item = layer->first; item; item = item->next) {
            Rect r = Layout_itemBounds(item);
            int32_t p = bandOf(pb, Rect_isEmpty(&r) ? item->originY : r.y1);
            if (p > lowest)
                lowest = p;
        }
    rc = ensureBand(first, pb, lowest);
    const int32_t count = (int32_t)pb->bands.size();
    std::vector<FlowState *> pages;
    try {
        pages.push_back(first);
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    for (int32_t p = 1; p < count && !rc; p++) {
        s->info.pageIndex = p;
        FlowState *page = nullptr;
        rc = Layout_newPage(s, &page);
        if (!rc) {
            try {
                pages.push_back(page);
            } catch (const std::bad_alloc &) {
                rc = EDR_NO_MEMORY;
            }
        }
    }
    s->info.pageIndex = 0;
    if (rc)
        return rc;
    const int32_t last = count - 1;
    std::vector<std::pair<int32_t, DisplayItem *>> copies;
    for (BoxLayer *layer = first->list->first; layer; layer = layer->next) {
        DisplayItem *chain = layer->first;
        layer->first = nullptr;
        layer->tail = &layer->first;
        std::vector<std::pair<DisplayItem *, int32_t>> moved;
        while (chain) {
            DisplayItem *item = chain;
            chain = chain->next;
            item->next = nullptr;
            Rect r = Layout_itemBounds(item);
            LayoutUnit top = Rect_isEmpty(&r) ? item->originY : r.y1;
            int32_t p = bandOf(pb, top);
            if (p > last)
                p = last;
            if (Layout_itemKind(item) == ITEM_KIND_BOX && !Rect_isEmpty(&r) && p < last) {
                splitBox(item, pb, p, last, copies);
                // Each piece stands where its box stood in the list, under the content that
                // continues on its page.
                for (auto &[q, copy] : copies) {
                    Layout_moveItem(copy, 0, Layout_sub(0, pb->bands[(size_t)q].top));
                    try {
                        moved.emplace_back(copy, q);
                    } catch (const std::bad_alloc &) {
                        Layout_destroyItem(copy);
                    }
                }
                copies.clear();
            }
            if (p == 0) {
                *layer->tail = item;
                layer->tail = &item->next;
            } else {
                Layout_moveItem(item, 0, Layout_sub(0, pb->bands[(size_t)p].top));
                try {
                    moved.emplace_back(item, p);
                } catch (const std::bad_alloc &) {
                    Layout_destroyItem(item);
                }
            }
        }
        for (auto &[item, p] : moved)
            putOnPage(pages[(size_t)p], layer->level, item);
    }
    for (int32_t p = 0; p < count; p++) {
        Band &band = pb->bands[(size_t)p];
        FlowState *page = pages[(size_t)p];
        const LayoutUnit up = Layout_sub(0, band.top);
        BoxList_offset(band.furniture, 0, up);
        BoxList_offset(band.under, 0, up);
        BoxList_selectDefaultLayer(page->list);
        BoxList_prependChain(page->list, BoxList_takeItems(band.under));
        BoxList_mergeFrom(page->list, band.furniture);
        page->view->header.rect = Rect{s->rect.x0, Layout_neg(pb->height), s->rect.x1, 0};
    }
    return 0;
}

void Layout_freePages(SectionLayout *s)
{
    PageBands *pb = s->pageBands;
    if (!pb)
        return;
    for (Band &b : pb->bands) {
        BoxList_destroyItems(b.under);
        BoxList_destroy(b.under);
        BoxList_destroyItems(b.furniture);
        BoxList_destroy(b.furniture);
    }
    delete pb;
    s->pageBands = nullptr;
}

int Layout_isPagedBody(const FlowState *fs)
{
    const PageBands *pb = fs->section ? fs->section->pageBands : nullptr;
    return pb && !pb->decorating && fs->map == pb->bodyMap;
}

int32_t Layout_pageAt(const FlowState *fs, LayoutUnit y)
{
    const PageBands *pb = fs->section ? fs->section->pageBands : nullptr;
    return pb ? bandOf(pb, y) : 0;
}

int Layout_pageBody(FlowState *fs, int32_t p, LayoutUnit *top, LayoutUnit *bottom)
{
    PageBands *pb = fs->section ? fs->section->pageBands : nullptr;
    if (!pb || p < 0 || p >= MAX_PAGES) {
        *top = 0;
        *bottom = LAYOUT_UNBOUNDED_MIN;
        return 0;
    }
    if (int rc = ensureBand(fs, pb, p))
        return rc;
    *top = pb->bands[(size_t)p].contentTop;
    *bottom = pb->bands[(size_t)p].contentBottom;
    return 0;
}

int32_t Layout_pageIndexAt(const FlowState *fs)
{
    const PageBands *pb = fs->section ? fs->section->pageBands : nullptr;
    if (!pb)
        return fs->info.pageIndex;
    if (pb->decorating)
        return pb->decoratingPage;
    if (fs->map == pb->bodyMap)
        return bandOf(pb, fs->y);
    // A cell or float flows in a space of its own before it is placed: the page the body reached.
    return pb->bands.empty() ? 0 : (int32_t)pb->bands.size() - 1;
}

int32_t Layout_pageCount(const SectionLayout *s) { return s->pageBands ? (int32_t)s->pageBands->bands.size() : 1; }
