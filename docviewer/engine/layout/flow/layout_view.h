#pragma once
// What the display manager asks of laid-out pages: a view's bounds, drawing a view into a pixel
// buffer at any scale and pan, the cost of doing so, the node under a point, a node's box and the
// page's background colour. The routines have the shapes of the display manager's view table, so
// an adapter copies them into it one for one (the data word is not used: pass null).
//
// Which view. Layout hands every section of a document to the document's view list under the
// keys (view1, view2) = (section index + 1, page index); a web page is one section of one page,
// so its keys are (1, 0). view1 0 is read as 1, so (0, 0) also names the first page.
//
// View coordinates. A view is measured in CSS pixels in 16.16 fixed point (65536 is one pixel,
// 96 pixels to the inch), x growing to the right and y DOWNWARDS, (0, 0) the top-left corner of
// the page. getBounds gives {0, 0, width, height} in those units.
//
// Drawing. render and estimateCost take toTarget, the matrix (16.16, see geom_matrix.h) that maps
// view coordinates onto the target's pixels in 16.16, y downwards, row 0 the target's top row:
//   - one CSS pixel to one screen pixel, page top-left at the target's top-left: the identity;
//   - zoom s and pan: a = d = s (0x10000 is 1.0), tx = -panX, ty = -panY (target pixels, 16.16).
// Only scales and translations are supported (b = c = 0); the target is a Bitmap of any format
// the rasteriser plots (RGB565 on the phone). Nothing outside the page's items is touched: fill
// the target with background() first.
//
// The view's size. Web pages wrap to the width of the screen that shows them: call
// Layout_setViewSize(ctx, doc, widthPx, heightPx) before the document is laid out (or again when
// the screen turns: the call asks for a new pass). Without it a page is laid out 8.25 inches
// (792 CSS pixels) wide, as a printed page.
//
// Locks. Each routine takes the document's read lock and the view lock itself for as long as it
// reads the view (through Edr_View_find), so the manager's passes cannot free a page under it.
#include <cstdint>

#include "edr_node.h"
#include "edr_types.h"
#include "geom_matrix.h"
#include "geom_rect.h"
#include "renderopts.h"

struct Bitmap;

enum {
    LAYOUT_VIEW_UNITS_PER_PX = 65536, /* view coordinates per CSS pixel */
    LAYOUT_VIEW_DEFAULT_BACKGROUND = (int32_t)0xFFFFFFFF
};

// The view's bounds (see above); EDR_NO_VIEW when the document has no such view yet.
int LayoutView_getBounds(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out);

// The page's rectangle in layout units (y up, its top at 0), which reach far beyond the 32,767
// pixels of the view coordinates getBounds gives; EDR_NO_VIEW as getBounds.
int LayoutView_getPageRect(Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out);

// Draws the view's items into target through toTarget (see above). 0, 47 (EDR_STOPPED) when the
// thread was asked to stop (unless options carry RENDER_FLAG_NO_STOP_POLL), EDR_NO_VIEW, or an
// error. options may be null: full quality. *pending (when given) becomes 1 when an item was drawn
// short of its final form (a picture from a coarse decoding while the full one is not there yet),
// and is left alone otherwise.
int LayoutView_render(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                      struct Bitmap *target, const RenderOptions *options, int32_t *pending = nullptr);

// The matrix a drawing pass takes the page's items (layout units) through onto a surface of 96
// units to the inch (y up from its bottom row), with the surface's device origin in whole pixels,
// for toTarget on a target targetHeight rows high; origin is the page's long-page origin in layout
// units (0 for none). A target that is a part of another (toTarget moved by the part's top-left
// corner) gets the same matrix and an origin moved by whole pixels, so it is drawn pixel for pixel
// as that part of the larger target.
void LayoutView_drawingPlacement(const Matrix *toTarget, int32_t targetHeight, int32_t origin, Matrix *drawing,
                                 int32_t *originX, int32_t *originY);

// The cost of drawing the items that meet area (target pixels, not 16.16), summed until it
// passes options->cost[0]; *cost 0 for a view with nothing there.
int LayoutView_estimateCost(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Matrix *toTarget,
                            const Rect *area, const RenderOptions *options, int32_t *cost);

// The innermost node whose item holds the view point (x, y) (view coordinates), with one reference
// the caller releases with Edr_Obj_release; *node null when the point meets no item. For text,
// charIndex is the character under the point and after 1 when the point lies in its right half.
int LayoutView_nodeAtPoint(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t x, int32_t y,
                           Edr_Node **node, int32_t *charIndex, int *after);

// The innermost node whose items together hold the whole area (view coordinates), with one
// reference; *node null when none does.
int LayoutView_nodeAtArea(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, const Rect *area,
                          Edr_Node **node);

// The union of the boxes of node's items and of its descendants' items, in view coordinates;
// 0, 1 when nothing of the node is on the view, EDR_NO_VIEW.
int LayoutView_nodeBox(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, Edr_Node *node, Rect *out);

// The page's background colour as 0xAARRGGBB: the root's background, white when it has none or
// the view is missing.
uint32_t LayoutView_background(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2);

// A page too long for the display's coordinates (16.16 pixels reach 32,767 pixels) is shown
// through a moving origin: the view coordinates of the display count from `origin` layout units
// below the page's top, and the display manager moves the origin along as the user scrolls, so
// that the part on the screen always has small coordinates. The origin is kept in the document's
// view entry (its spare word), so a new pass over the page keeps it; a page that was never
// scrolled far has origin 0 and view coordinates as above.
enum {
    LAYOUT_ORIGIN_STEP = 2048 /* layout units the origin moves by: exactly 3 view pixels */
};
struct Edr_ViewEntry;
// The origin of a view entry held by the caller (read or write view lock).
int32_t LayoutView_entryOrigin(const struct Edr_ViewEntry *entry);
// Moves the view's origin down by about *dy view units (16.16 pixels; negative moves it up), in
// whole steps, never above the page's top nor below its bottom; *dy gives back the move made,
// which the caller adds to what it shows (a view point y becomes y - *dy). Takes the view lock
// for writing. 0 or EDR_NO_VIEW (*dy 0).
int LayoutView_moveOrigin(void *data, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t *dy);

// The width and height (CSS pixels) that documents of this engine are laid out for; either below 1
// returns to the printed-page width. Asks doc (may be null) for a new pass. The size is kept for the
// whole program (one layout per program, like the display list's layout services).
int Layout_setViewSize(Engine_Context *ctx, Edr_Doc *doc, int32_t widthPx, int32_t heightPx);
