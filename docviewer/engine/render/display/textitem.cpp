// Text items through the font engine.
#include "textitem.h"

// Draws the run at the item's placed matrix, handing its size, flags, spacing and decoration on
// unchanged. An item without a run or font counts as drawn and gives 0.
int TextItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                    const DrawContext *dc, const RenderOptions *, int32_t *)
{
    const TextItem *t = reinterpret_cast<const TextItem *>(item);
    if (!t->run || !t->run->font)
        return 0;
    Matrix m;
    DisplayItem_placedMatrix(item, &m);
    // The colour word carries opacity in its top byte: 0x80FF0000 splits into colour 0xFF0000 and
    // opacity 0x80.
    FontPaint paint{dc, 6, t->colour & 0xFFFFFF, t->colour >> 24, drawing,
                    Render_getTextEffect(ctx, DisplayItem_effect(item)), nullptr};
    const FontRun *r = t->run;
    return Font_drawText(r->font, r->size, r->flags, &r->decoration, t->chars, int32_t(t->count), r->letterSpacing,
                         r->wordSpacing, &m, visible, &paint);
}

// Builds the same matrix and paint as TextItem_render, so the estimate is for the text as it would
// be placed. Without a run or font the cost is 0.
int TextItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                  const DrawContext *dc, const RenderOptions *options, uint32_t *cost)
{
    const TextItem *t = reinterpret_cast<const TextItem *>(item);
    *cost = 0;
    if (!t->run || !t->run->font)
        return 0;
    Matrix m;
    DisplayItem_placedMatrix(item, &m);
    FontPaint paint{dc, 6, t->colour & 0xFFFFFF, t->colour >> 24, drawing,
                    Render_getTextEffect(ctx, DisplayItem_effect(item)), nullptr};
    const FontRun *r = t->run;
    const int32_t costs[2] = {options->cost[5], options->cost[6]};
    int32_t total = 0;
    // The decoration bits are cleared from the flags for the estimate, while rendering passes them
    // on.
    const int rc = Font_estimateCost(r->font, r->size, r->flags & ~uint32_t(FONT_TEXT_DECORATIONS), &r->decoration,
                                     t->chars, int32_t(t->count), r->letterSpacing, r->wordSpacing, &m, visible, &paint,
                                     costs, &total);
    *cost = uint32_t(total);
    return rc;
}

// Measures under item->matrix, not the placed matrix that rendering uses. No run or font gives an
// all-zero box.
int TextItem_bounds(Engine_Context *, DisplayItem *item, Rect *out)
{
    const TextItem *t = reinterpret_cast<const TextItem *>(item);
    if (!t->run || !t->run->font) {
        *out = Rect{0, 0, 0, 0};
        return 0;
    }
    const FontRun *r = t->run;
    return Font_measureTextBox(r->font, r->size, r->flags, &r->decoration, t->chars, int32_t(t->count),
                               r->letterSpacing, r->wordSpacing, item->matrix, out);
}

const DisplayItemOps DisplayItem_textOps = {TextItem_render, TextItem_cost, TextItem_bounds};
