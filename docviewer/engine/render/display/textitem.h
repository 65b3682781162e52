#pragma once
// Text items: one run of UTF-16 text in one font, drawn and measured by the font engine.
#include "displaylist.h"
#include "font.h"

// The font run of a text item, handed to the font engine as it stands.
typedef struct FontRun {
    int32_t leading;
    uint32_t flags;         /* text flags (FONT_TEXT_*) */
    int32_t size;           /* 16.16 points */
    Font *font;
    int32_t letterSpacing, wordSpacing;
    FontDecoration decoration;
} FontRun;

typedef struct TextItem {
    DisplayItem head;
    uint32_t count;
    const FontRun *run;
    uint32_t colour;
    const char16_t *chars;
} TextItem;

int TextItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                    const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int TextItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                  const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
// The run's box under the item matrix (not the origin).
int TextItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
