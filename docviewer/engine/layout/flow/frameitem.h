#pragma once
// Frames: a frameset laid out as rows and columns of frame boxes, each showing the first view of
// the document its frame node holds. The frame item draws that view inside the frame's content
// box while the page is drawn, so a frame's page shows as soon as its own layout pass ends (the
// frame document's pass asks its parent for a new pass, which redraws the page).
#include <cstdint>

#include "flow.h"
#include "layout_item.h"

// A frame's place on the page: the item's box (origin plus box) is the frame's content box.
typedef struct FrameItem {
    DisplayItem head; /* must stay first; node: the frame element */
    Edr_Node *frame;  /* the frame node holding the document (the page's node, no reference) */
} FrameItem;

extern const DisplayItemOps Layout_frameOps;

// A frameset element met in the flow (display 171 rows, 172 columns): its frames placed from the
// flow's left at its current position; the flow continues below it. 0, 47 or an error.
int Layout_layoutFrameset(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier);

// The size (layout units) of the first view of the document a frame node holds; 0 x 0 when it
// has none yet.
void Layout_frameViewSize(Edr_Node *frame, LayoutUnit *width, LayoutUnit *height);

// The rectangle (absolute document units) on the device as a clip: through the drawing matrix,
// scaled to device units and moved to where document (0, 0) lands, rounded to whole pixels and
// cut to the context's clip.
Rect Layout_deviceClip(const Rect &clip, const Matrix *drawing, const DrawContext *dc);

// Draws the items of doc's first view with their top-left corner at (x, top) (document units).
// Called by the frame item with the page's locks held: takes the frame document's own.
int LayoutView_drawFrameDocument(Engine_Context *ctx, Edr_Doc *doc, LayoutUnit x, LayoutUnit top,
                                 const Matrix *drawing, const DrawContext *dc, const RenderOptions *options,
                                 int32_t *detail);
