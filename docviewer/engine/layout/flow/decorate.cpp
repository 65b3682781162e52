// Box decorations: the borders and background of a block, as one box item under its content.
#include <cstring>

#include "background.h"
#include "flow.h"
#include "flow_path.h"

namespace {

// The display's border style code of a border-style keyword.
int32_t Layout_borderCode(int keyword)
{
    switch (keyword) {
    case KW_HIDDEN: return BORDER_HIDDEN;
    case KW_DOTTED: return BORDER_DOTTED;
    case KW_DASHED: return BORDER_DASHED;
    case KW_SOLID: return BORDER_SOLID;
    case KW_DOUBLE: return BORDER_DOUBLE;
    case KW_GROOVE: return BORDER_GROOVE;
    case KW_RIDGE: return BORDER_RIDGE;
    case KW_INSET: return BORDER_INSET;
    case KW_OUTSET: return BORDER_OUTSET;
    default: return BORDER_NONE;
    }
}

} // namespace

namespace {

// The four border sides of style in the display's order (left, top, bottom, right); false when
// none has a width. withWidths: 0 gives every side width 0 (a box that only records its place).
bool borderSides(const LayoutStyleOps *ops, LayoutStyle *style, bool withWidths, BorderSide (&sides)[4])
{
    static const int colourProps[4] = {PROP_BORDER_TOP_COLOR, PROP_BORDER_RIGHT_COLOR, PROP_BORDER_BOTTOM_COLOR,
                                       PROP_BORDER_LEFT_COLOR};
    static const int styleProps[4] = {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE,
                                      PROP_BORDER_LEFT_STYLE};
    // Style sides run top, right, bottom, left; the display's left, top, bottom, right.
    static const int displaySide[4] = {BORDER_TOP, BORDER_RIGHT, BORDER_BOTTOM, BORDER_LEFT};
    memset(sides, 0, sizeof sides);
    bool any = false;
    uint8_t text[4] = {0, 0, 0, 255};
    LStyle_colour(ops, style, PROP_COLOR, text);
    for (int i = 0; i < 4; i++) {
        BorderSide *s = &sides[displaySide[i]];
        s->width = withWidths ? LStyle_borderWidth(ops, style, i) : 0;
        s->style = s->width > 0 ? Layout_borderCode(LStyle_keyword(ops, style, styleProps[i], KW_NONE)) : BORDER_NONE;
        uint8_t c[4];
        if (!LStyle_colour(ops, style, colourProps[i], c))
            memcpy(c, text, 4); /* borders take the text colour by default */
        s->colour = Layout_colourWord(c);
        any = any || s->width > 0;
    }
    return any;
}

DisplayItem *boxAt(const BorderSide (&sides)[4], FillRecord background, Edr_Node *owner, const Rect *box)
{
    DisplayItem *item = Layout_allocItem(ITEM_KIND_BOX);
    if (!item)
        return nullptr;
    BoxItem *b = Layout_boxItem(item);
    memcpy(b->side, sides, sizeof sides);
    b->background = background;
    item->node = owner;
    item->originX = box->x0;
    item->originY = box->y1;
    item->box = Rect{0, Layout_sub(box->y0, box->y1), Layout_sub(box->x1, box->x0), 0};
    return item;
}

} // namespace

int Layout_borderBlock(FlowState *fs, BoxList *list, Edr_Node *owner, LayoutStyle *style, const Rect *box)
{
    BorderSide sides[4];
    if (!borderSides(fs->layout->ops, style, true, sides) || Rect_isEmpty(box))
        return 0;
    DisplayItem *item = boxAt(sides, FillRecord{FILL_COLOUR, 0}, owner, box);
    if (!item)
        return EDR_NO_MEMORY;
    BoxList_append(list, item);
    return 0;
}

int Layout_decorateBlock(FlowState *fs, BoxList *list, Edr_Node *owner, LayoutStyle *style, const Rect *box,
                         int keepPlain)
{
    const LayoutStyleOps *ops = fs->layout->ops;
    BorderSide sides[4];
    FillRecord background{FILL_COLOUR, 0};
    bool any = borderSides(ops, style, owner || keepPlain, sides);
    uint8_t bg[4];
    // A shaded background (the engine's gradient value) takes the colour's place.
    const Edr_StyleValue *shade = ops->value(style, PATH_PROP_GRADIENT);
    const void *gradient = shade && shade->type == PATH_STYLE_GRADIENT && shade->v1
                               ? reinterpret_cast<const void *>(shade->v1)
                               : nullptr;
    if (gradient) {
        any = true;
    } else if (LStyle_colour(ops, style, PROP_BACKGROUND_COLOR, bg) && bg[3] != 0) {
        background.data = Layout_colourWord(bg);
        any = true;
    }
    const int32_t reference = Background_referenceOf(ops, style);
    if (!any && !keepPlain && !reference)
        return 0;
    if (Rect_isEmpty(box) && !keepPlain)
        return 0;
    if (gradient) {
        // Over the padding box, where the box paints its background.
        const Rect inner{Layout_add(box->x0, sides[BORDER_LEFT].width), Layout_add(box->y0, sides[BORDER_BOTTOM].width),
                         Layout_sub(box->x1, sides[BORDER_RIGHT].width), Layout_sub(box->y1, sides[BORDER_TOP].width)};
        uintptr_t ramp = 0;
        if (int rc = Layout_makeGradientFill(gradient, &inner, &ramp))
            return rc;
        if (ramp)
            background = FillRecord{FILL_GRADIENT, ramp};
    }
    DisplayItem *item = boxAt(sides, background, owner, box);
    if (!item) {
        if (background.kind == FILL_GRADIENT)
            Layout_freeGradientFill(background.data);
        return EDR_NO_MEMORY;
    }
    if (background.kind == FILL_GRADIENT)
        item->flags |= ITEM_FLAG_OWNS_PICTURE;
    int vis = LStyle_keyword(ops, style, PROP_VISIBILITY, KW_VISIBLE);
    if (vis == KW_HIDDEN || vis == KW_COLLAPSE)
        item->flags |= ITEM_FLAG_HIDDEN;
    BoxList_append(list, item);
    // The background picture over the padding box, above the colour and under the content.
    if (!reference)
        return 0;
    const Rect padding{Layout_add(box->x0, sides[BORDER_LEFT].width), Layout_add(box->y0, sides[BORDER_BOTTOM].width),
                       Layout_sub(box->x1, sides[BORDER_RIGHT].width), Layout_sub(box->y1, sides[BORDER_TOP].width)};
    BackgroundSpec spec;
    Background_initSpec(ops, style, reference, &padding, &spec);
    return Background_addItem(fs->layout, &spec, owner, list);
}
