#pragma once
// Positioned-text items: a byte-data node's whole text stream (runs of characters, each at its
// own position with its own two spacing values, as Edr_WordBuffer writes them) shown as one
// display item in one font, size and colour. The stream stays the node's; the item only points
// at it.
#include "displaylist.h"
#include "font.h"

#include <cstddef>

typedef struct TextStreamItem {
    DisplayItem head;        /* head.matrix, when given, shapes the glyphs of every run */
    Font *font;              /* not owned */
    int32_t size;            /* 16.16 points */
    uint32_t colour;         /* the engine's colour word, opacity in the top byte */
    const uint8_t *data;     /* the stream (not owned) */
    size_t length;
} TextStreamItem;

// Draws each run whose box meets visible at the item's origin plus the run's position (y upward);
// spacing value 1 is the word spacing, value 2 the letter spacing, both in document units. The
// stop request is polled every 100 characters (unless the options forbid polling): 47 ends the
// drawing. 1 when memory is short.
int Edr_TextStream_draw(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                        const DrawContext *dc, const RenderOptions *options, int32_t *detail);
// The cost of the item: the number of characters in the runs whose boxes meet visible.
int Edr_TextStream_measure(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                           const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
// The union of the runs' boxes, each measured under the item matrix and moved to its run's
// position (the origin not added); empty for a stream without runs.
int Edr_TextStream_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);
