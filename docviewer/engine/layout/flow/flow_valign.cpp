// Vertical alignment of inline content: how far vertical-align raises an inline item's baseline
// above its parent's, or which edge of the line box it is aligned to instead (top, bottom).
#include <new>

#include "flow.h"
#include "font.h"

namespace {

// The font step of a style: its cache entry (no new reference).
int fontOf(Layout *L, LayoutStyle *style, FontEntry **out)
{
    FontSpec spec;
    int rc = Layout_fontSpecFromStyle(L, style, &spec);
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, out);
    return rc;
}

// The rule, for an item whose box (relative to its baseline, y up) is box. text: a run of text
// (sub and super shift it by the font's script offsets; any other item goes to the line box's
// bottom or top edge instead).
int alignOf(Layout *L, LayoutStyle *style, LayoutStyle *parent, const Rect &box, bool text, LayoutUnit *offset,
            uint32_t *flags)
{
    *offset = 0;
    *flags = 0;
    const LayoutStyleOps *ops = L->ops;
    if (!style || Style_isBlockDisplay(LStyle_display(ops, style)))
        return 0;
    const Edr_StyleValue *v = ops->value(style, PROP_VERTICAL_ALIGN);
    if (!v)
        return 0;
    if (v->type == EDR_STYLE_LENGTH || v->type == EDR_STYLE_INCH) {
        *offset = (LayoutUnit)v->v1;
        return 0;
    }
    if (v->type == EDR_STYLE_PERCENT) {
        // Of the element's own line height, and only when that is a length (normal and a factor
        // leave the item where it is).
        const Edr_StyleValue *lh = ops->value(style, PROP_LINE_HEIGHT);
        if (lh && (lh->type == EDR_STYLE_LENGTH || lh->type == EDR_STYLE_INCH))
            *offset = Layout_mulDiv((LayoutUnit)lh->v1, (int32_t)v->v1, (int64_t)100 << 16);
        return 0;
    }
    switch (v->type) {
    case KW_TOP:
        *flags = ITEM_FLAG_ALIGN_TOP;
        return 0;
    case KW_BOTTOM:
        *flags = ITEM_FLAG_ALIGN_BOTTOM;
        return 0;
    case KW_SUB:
    case KW_SUPER: {
        if (!text) {
            *flags = v->type == KW_SUB ? ITEM_FLAG_ALIGN_BOTTOM : ITEM_FLAG_ALIGN_TOP;
            return 0;
        }
        // The script offsets are taken of the run's own (already reduced) size in points, read
        // as a length: a fifth of the size down, 0.55 of it up.
        FontSpec spec;
        int rc = Layout_fontSpecFromStyle(L, style, &spec);
        if (rc)
            return rc;
        *offset = v->type == KW_SUB ? Layout_neg(Font_subSuperScale(nullptr, 1, spec.size))
                                    : Font_subSuperScale(nullptr, 3, spec.size);
        return 0;
    }
    case KW_MIDDLE:
    case KW_TEXT_TOP:
    case KW_TEXT_BOTTOM: {
        LayoutUnit a = 0, d = 0;
        int rc = Layout_fontExtent(L, parent, &a, &d);
        if (rc)
            return rc;
        if (v->type == KW_MIDDLE)
            *offset = Layout_saturate(((int64_t)a + d - box.y1 - box.y0) / 2);
        else if (v->type == KW_TEXT_TOP)
            *offset = Layout_sub(a, box.y1);
        else
            *offset = Layout_sub(d, box.y0);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int Layout_fontExtent(Layout *L, LayoutStyle *parent, LayoutUnit *ascent, LayoutUnit *descent)
{
    if (!parent)
        return EDR_NULL_ARGUMENT;
    FontEntry *f = nullptr;
    int rc = fontOf(L, parent, &f);
    if (rc)
        return rc;
    *ascent = f->ascent;
    *descent = Layout_neg(f->descent);
    return 0;
}

void Layout_verticalAlign(Layout *L, LayoutStyle *style, LayoutStyle *parent, DisplayItem *item)
{
    item->flags &= ~(uint32_t)ITEM_FLAG_ALIGN_MASK;
    item->originY = 0;
    LayoutUnit offset = 0;
    uint32_t flags = 0;
    if (alignOf(L, style, parent, item->box, Layout_itemKind(item) == ITEM_KIND_TEXT, &offset, &flags))
        return;
    item->originY = offset;
    item->flags |= flags;
}

int Layout_inlineShift(void *user, LayoutStyle *parent, LayoutStyle *element, int32_t *shift, uint32_t *align)
{
    Layout *L = static_cast<Layout *>(user);
    *shift = 0;
    *align = 0;
    const Edr_StyleValue *v = L->ops->value(element, PROP_VERTICAL_ALIGN);
    if (!v || v->type == KW_BASELINE)
        return 0; /* the common case asks the font nothing */
    // The element's content is text: its box is the strut of its font under its line height
    // (only the values that align an edge or the middle need it).
    Rect box{0, 0, 0, 0};
    if (v->type == KW_MIDDLE || v->type == KW_TEXT_TOP || v->type == KW_TEXT_BOTTOM) {
        FontEntry *f = nullptr;
        if (fontOf(L, element, &f))
            return 0; /* as a failing font step leaves any item: on its parent's baseline */
        LayoutUnit a = f->ascent, d = f->descent;
        const LayoutUnit lh = LStyle_lineHeight(L->ops, element, LStyle_fontSize(L->ops, element));
        if (lh > 0) { /* as the text's own items take it */
            const LayoutUnit leading = Layout_sub(lh, Layout_add(a, d));
            a = Layout_add(a, leading / 2);
            d = Layout_add(d, Layout_sub(leading, leading / 2));
        }
        box = Rect{0, Layout_neg(d), 0, a};
    }
    LayoutUnit offset = 0;
    uint32_t flags = 0;
    // A failing font step leaves the content on its parent's baseline, as for any item.
    if (alignOf(L, element, parent, box, true, &offset, &flags))
        return 0;
    *shift = offset;
    *align = flags;
    return 0;
}

int Layout_noteAligned(FlowState *fs, DisplayItem *item, uintptr_t group, LayoutUnit shift)
{
    if (!fs->aligned)
        return 0;
    try {
        fs->aligned->push_back(AlignedNote{item, group, shift});
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    return 0;
}

int Layout_alignLineBox(BoxList *line, const std::vector<AlignedNote> *notes, LayoutUnit *ascent,
                        LayoutUnit *descent)
{
    struct Group {
        uintptr_t key;
        uint32_t flag;
        int64_t top, bottom; /* from the line's baseline while the group stands on it */
    };
    // An aligned item nobody noted is a group of its own, standing on its own baseline.
    auto noteOf = [&](const DisplayItem *i) {
        AlignedNote n{nullptr, (uintptr_t)i, 0};
        if (notes)
            for (const AlignedNote &k : *notes)
                if (k.item == i)
                    return k;
        return n;
    };
    auto aligned = [](const DisplayItem *i) {
        return (i->flags & ITEM_FLAG_ALIGN_MASK) && !(i->flags & ITEM_FLAG_PIN_MASK) && !Rect_isEmpty(&i->box);
    };
    std::vector<Group> groups;
    try {
        for (BoxLayer *l = line->first; l; l = l->next)
            for (DisplayItem *i = l->first; i; i = i->next) {
                if (!aligned(i))
                    continue;
                const AlignedNote n = noteOf(i);
                const int64_t top = (int64_t)i->box.y1 + n.shift, bottom = (int64_t)i->box.y0 + n.shift;
                Group *g = nullptr;
                for (Group &k : groups)
                    if (k.key == n.group)
                        g = &k;
                if (!g) {
                    groups.push_back(Group{n.group, i->flags & ITEM_FLAG_ALIGN_MASK, top, bottom});
                    continue;
                }
                g->top = top > g->top ? top : g->top;
                g->bottom = bottom < g->bottom ? bottom : g->bottom;
            }
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    // The line grows to hold the tallest group: below the baseline for one at the top, above it
    // for one at the bottom.
    for (const Group &g : groups) {
        const LayoutUnit h = Layout_saturate(g.top - g.bottom);
        if (Layout_add(*ascent, *descent) >= h)
            continue;
        if (g.flag & ITEM_FLAG_ALIGN_TOP)
            *descent = Layout_sub(h, *ascent);
        else
            *ascent = Layout_sub(h, *descent);
    }
    // Each group moves as one; an item keeps the displacement it had (its shift in the group and
    // a relatively positioned ancestor's offset).
    for (BoxLayer *l = line->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (!aligned(i))
                continue;
            const uintptr_t key = noteOf(i).group;
            for (const Group &g : groups)
                if (g.key == key) {
                    const int64_t to = (g.flag & ITEM_FLAG_ALIGN_TOP) ? (int64_t)*ascent - g.top
                                                                      : -(int64_t)*descent - g.bottom;
                    Layout_moveItem(i, 0, Layout_saturate(to));
                    break;
                }
        }
    return 0;
}

void Layout_noteLineExtent(FlowState *fs, const DisplayItem *item, LayoutUnit top, LayoutUnit bottom)
{
    if (item->flags & ITEM_FLAG_ALIGN_MASK)
        return; /* placed once the line's height is known */
    const LayoutUnit a = Layout_add(top, item->originY), d = Layout_neg(Layout_add(bottom, item->originY));
    if (a > fs->lineAscent)
        fs->lineAscent = a;
    if (d > fs->lineDescent)
        fs->lineDescent = d;
}

int Layout_placeInline(FlowState *fs, const CursorEntry *e, DisplayItem *item)
{
    item->flags &= ~(uint32_t)ITEM_FLAG_ALIGN_MASK;
    item->originY = 0;
    // Content that is not an element (a bare resource) shares its element's style, whose shift
    // the ancestors' already holds.
    if (Edr_Node_getType(e->node) == EDR_NODE_GROUP)
        Layout_verticalAlign(fs->layout, e->style, e->parent, item);
    if (item->flags & ITEM_FLAG_ALIGN_MASK)
        return Layout_noteAligned(fs, item, (uintptr_t)item, 0); /* a group of its own */
    item->originY = Layout_add(item->originY, e->shift);
    if (!e->align)
        return 0;
    item->flags |= e->align & ITEM_FLAG_ALIGN_MASK;
    return Layout_noteAligned(fs, item, (uintptr_t)e->alignGroup * 2 + 1, item->originY);
}

int Layout_placeInlineBox(FlowState *fs, const CursorEntry *e, BoxList *line, const BoxLayer *layer,
                          DisplayItem **mark, const Rect &box)
{
    DisplayItem *first = line->current == layer ? *mark : nullptr;
    LayoutUnit offset = 0;
    uint32_t flags = 0;
    // A failing font step leaves the box on its parent's baseline, as for any item.
    if (Edr_Node_getType(e->node) == EDR_NODE_GROUP &&
        alignOf(fs->layout, e->style, e->parent, box, false, &offset, &flags)) {
        offset = 0;
        flags = 0;
    }
    // Each item's origin y is its place from the baseline (a clipped item's box is placed itself).
    if (flags) {
        for (DisplayItem *i = first; i; i = i->next) {
            i->flags |= flags;
            if (int rc = Layout_noteAligned(fs, i, (uintptr_t)first, i->originY))
                return rc;
        }
        return 0;
    }
    const LayoutUnit dy = Layout_add(offset, e->shift);
    for (DisplayItem *i = first; i; i = i->next) {
        Layout_moveItem(i, 0, dy);
        if (!e->align)
            continue;
        i->flags |= e->align & ITEM_FLAG_ALIGN_MASK;
        if (int rc = Layout_noteAligned(fs, i, (uintptr_t)e->alignGroup * 2 + 1, i->originY))
            return rc;
    }
    if (e->align)
        return 0;
    const LayoutUnit top = Layout_add(box.y1, dy), bottom = Layout_neg(Layout_add(box.y0, dy));
    if (top > fs->lineAscent)
        fs->lineAscent = top;
    if (bottom > fs->lineDescent)
        fs->lineDescent = bottom;
    return 0;
}
