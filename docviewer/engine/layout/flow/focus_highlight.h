#pragma once
// The focus of a document as the user sees it. The focused element (a link, a form control or
// another focusable group), optionally narrowed to one of its display items, is kept in the
// document's focus record (viewstate.h) and drawn as two items in the view that shows it: a
// translucent fill and a 2-point outline around the union of the element's item rectangles (or
// along an image-map area's shape). The state 0 (focused) draws in the focus colours, 2 (active)
// in the active ones. Focus passes through frames: the focus of a document whose focused element
// holds a frame continues in the framed document, and focusing an element inside a frame first
// focuses the frame's element in every document above it.
//
// Locks: each call takes the document's read lock, then the view lock (read), then the focus
// record's mutex, and releases them before it asks the display manager to redraw. Coordinates are
// layout units (y up), as the items have them.
#include <cstdint>

#include "edr_node.h"
#include "edr_types.h"
#include "geom_rect.h"
#include "layout_item.h"

struct LayoutView;

enum {
    FOCUS_NO_BOX = 4102,          /* the element has no visible box in any view */
    FOCUS_OUTLINE_WIDTH = 1820,   /* 2 points */

    /* display-item marks beside ITEM_FLAG_FOCUS_CANDIDATE (0x08, not yet tested) */
    ITEM_FLAG_FOCUSABLE = 0x10,
    ITEM_FLAG_FOCUS_MARKS = 0x18, /* both: the item is highlighted */
    ITEM_FLAG_HIGHLIGHT_ITEM = 0x04
};

// Gives element (null: nobody) the focus, narrowed to the display item part (null: all of it),
// in state 0 or 2. Unchanged on a root document, for the element already focused in the same
// state without a part, and for a disabled form control. An element with no box yet keeps the
// focus pending when it holds a frame; otherwise the focus goes to its next sibling.
int Focus_set(Edr_Doc *doc, Edr_Node *element, const void *part, int state);
// Removes the focus of the document and of the frames below it.
int Focus_clear(Edr_Doc *doc);
// The document's own focus: the element with a reference (Edr_Obj_release), or null; part and
// state may be null.
int Focus_get(Edr_Doc *doc, Edr_Node **element, const void **part, int *state);
// Draws the current focus again on the current boxes (after a layout pass).
int Focus_refresh(Edr_Doc *doc);
// Follows the focus down through frames: the innermost document (a reference, Edr_Doc_release)
// and element (a reference), its part and state, the view index and the focus rectangle moved
// into the outer document's coordinates. Each out-parameter may be null; no focus gives nulls.
int Focus_getInnermost(Edr_Doc *doc, int *viewIndex, Rect *rect, Edr_Doc **outDoc, Edr_Node **element,
                       const void **part, int *state);
// The same with the rectangle shrunk by the outline's width on each side.
int Focus_getInnermostInner(Edr_Doc *doc, int *viewIndex, Rect *rect, Edr_Doc **outDoc, Edr_Node **element,
                            const void **part, int *state);
// The innermost focus's document (a reference, Edr_Doc_release; null when none), view index and
// rectangle in the outer document's coordinates. Each out-parameter may be null.
int Focus_getRect(Edr_Doc *doc, Edr_Doc **outDoc, int *viewIndex, Rect *rect);
// Posts event to the innermost focused element (Edr_Doc_postEvent); 0 and nothing posted when
// nothing has the focus.
int Focus_postEvent(Edr_Doc *doc, struct Edr_NodeEvent *event);
int Focus_getState(Edr_Doc *doc);  /* of the innermost focus; 0 when none */
int Focus_hasFocus(Edr_Doc *doc);  /* 1 when the innermost document has a focus element */
// True when element is focused and the hit item (may be null) belongs to what is highlighted.
int Focus_isFocused(Edr_Doc *doc, Edr_Node *element, const void *hit);
// 0 when the element (narrowed to part) has a visible box in a view, FOCUS_NO_BOX when not;
// bounds (may be null) gets the highlight's bounds. Draws nothing.
int Focus_measure(Edr_Doc *doc, Edr_Node *element, const void *part, Rect *bounds);
// The union of the rectangles of every item of the element's subtree in all views; an empty
// union is left and right at INT32_MAX and INT32_MIN.
int Focus_getElementBounds(Edr_Doc *doc, Edr_Node *element, Rect *out);
// Sets the innermost focus's state (0 or 2) and recolours its highlight without rebuilding it.
int Focus_activate(Edr_Doc *doc, int active);

// Frees a view's highlight items (View_destroyChain).
void FocusHighlight_destroyItems(DisplayItem *first);
// Draws a view's highlight items under the focus mutex. They go over the page's items: a page
// paints its own canvas, which would hide anything drawn before it.
int FocusHighlight_render(Engine_Context *ctx, Edr_Doc *doc, struct LayoutView *view, const Matrix *drawing,
                          const DrawContext *dc, const RenderOptions *options, int32_t *detail);
