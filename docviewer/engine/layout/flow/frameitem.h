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
    int32_t scale;    /* 16.16: the document's view drawn at this scale (a frame narrowed to the view) */
    struct LayoutView *view; /* the page's frame view for this box, made when the page is finished */
} FrameItem;

extern const DisplayItemOps Layout_frameOps;

// A frameset element met in the flow (display 171 rows, 172 columns): its frames placed from the
// flow's left at its current position; the flow continues below it. In fit-width layout each
// frame is as large as its page's view, and the whole frameset, columns side by side, is scaled
// down to the flow's width when wider. 0, 47 or an error.
int Layout_layoutFrameset(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier);

// An element that shows a frame node's document inside a line (an iframe): its given width and
// height (300 x 150 pixels when not given) with its border, standing on the baseline; like a
// picture, it starts the next line when it does not fit beside what the line holds. 0,
// LAYOUT_NO_ROOM or an error.
int Layout_inlineFrame(FlowState *fs, BoxList *line, CursorEntry *e, Edr_Node *frame, int lineHasContent,
                       int *endsLine);

// The size (layout units) of the first view of the document a frame node holds; 0 x 0 when it
// has none yet.
void Layout_frameViewSize(Edr_Node *frame, LayoutUnit *width, LayoutUnit *height);

// The rectangle (absolute document units) on the device as a clip: through the drawing matrix,
// scaled to device units and moved to where document (0, 0) lands, rounded to whole pixels and
// cut to the context's clip.
Rect Layout_deviceClip(const Rect &clip, const Matrix *drawing, const DrawContext *dc);

// Draws the items of doc's first view at scale (16.16) with their top-left corner at the frame's
// (document units), over the page's colour filling the frame. Called by the frame item with the
// page's locks held: takes the frame document's own.
int LayoutView_drawFrameDocument(Engine_Context *ctx, Edr_Doc *doc, const Rect *frame, int32_t scale,
                                 const Matrix *drawing, const DrawContext *dc, const RenderOptions *options,
                                 int32_t *detail);
