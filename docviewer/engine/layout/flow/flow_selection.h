#pragma once
// The document's text selection as the laid-out pages show it: the line around an offset, the
// caret's boxes and the highlight. The highlight is not kept anywhere: every drawing of a view
// reads the document's current selection and paints a fill over the selected parts of its text
// items (measured with the items' fonts), then draws those parts of the text again on top so the
// selected words stay readable. Painting and clearing the selection only ask the display manager
// to draw the covered areas again.
//
// Offsets are UTF-16 units into a text node's own characters; a text item holds a copy of a part
// of them with white space collapsed, so items are matched back onto their node's text in order.
#include <cstdint>

#include "displaylist.h"
#include "edr_node.h"
#include "edr_types.h"
#include "geom_matrix.h"
#include "renderopts.h"

struct LayoutView;

// Puts layout's routines into the document core's selection painter (Edr_setSelectionPainter);
// remove takes them out again.
void Selection_installPainter(void);
void Selection_removePainter(void);

// The offset into its node of character index of a text item of view (the item, or the item a
// clipped item draws); index itself for any other item.
int32_t Selection_itemOffset(struct LayoutView *view, const DisplayItem *item, int32_t index);

// Draws the highlight of the document's selection over view's items. Caller holds the
// document's read lock and its view lock (read), as a view's drawing does.
int Selection_render(Engine_Context *ctx, Edr_Doc *doc, struct LayoutView *view, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail);
