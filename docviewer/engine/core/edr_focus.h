#pragma once
// Moving the focus from link to link with the cursor keys, activating it with select, tapping,
// and passing the rest of a view's input on as DOM events. The focus record and the display
// items belong to layout; it hands them over as an Edr_ViewHandler.
#include "edr_types.h"
#include "geom_matrix.h"
#include "geom_rect.h"

enum {
    EDR_INPUT_KEY_DOWN = 16,
    EDR_INPUT_KEY_UP = 17,
    EDR_INPUT_POINTER_DOWN = 32,
    EDR_INPUT_POINTER_UP = 33,

    EDR_KEY_UP = 65537,
    EDR_KEY_DOWN = 65538,
    EDR_KEY_RIGHT = 65539,
    EDR_KEY_LEFT = 65540,
    EDR_KEY_CALLER_1 = 65541, /* left to the caller */
    EDR_KEY_CALLER_2 = 65542,
    EDR_KEY_SELECT = 65551,

    EDR_DIR_LEFT = 8,
    EDR_DIR_RIGHT = 10,
    EDR_DIR_DOWN = 12,
    EDR_DIR_UP = 14,
    EDR_MOVE_DOWN = 256,
    EDR_MOVE_LEFT = 512,
    EDR_MOVE_UP = 1024,
    EDR_MOVE_RIGHT = 2048,

    EDR_FIND_FOCUSABLE = 1,
    EDR_FIND_DIRECTION = 14,
    EDR_FIND_STRICT = 32,
    EDR_FIND_AREA = 64,
    EDR_FIND_THIS_VIEW = 256,

    EDR_FOCUS_NORMAL = 0,
    EDR_FOCUS_ACTIVE = 2,

    EDR_SCORE_NONE = 2147483647
};

enum {
    EDR_ITEM_OTHER = 0,
    EDR_ITEM_TEXT = 1,
    EDR_ITEM_SHAPE = 2, /* a vector shape or path: hit only on its outline's inside */
    EDR_ITEM_WIDGET = 3 /* a form control: its widget names the node under a point */
};

// One display item as the focus search and the hit test see it: its node, its rectangle in view
// space (item position plus view offset) and whether it shows; its kind and layout's own item,
// which the core hands back to the handler's item questions and never reads.
typedef struct Edr_FocusItem {
    Edr_Node *node;
    Rect rect;
    int visible;
    int kind = EDR_ITEM_OTHER;
    void *item = nullptr;
} Edr_FocusItem;

typedef int (*Edr_FocusItemFn)(const Edr_FocusItem *item, void *data); /* non-zero stops */

typedef struct Edr_ViewHandler {
    Edr_Doc *(*document)(void *view); /* no reference */
    // The focused node (no reference; null when none) and its state (0 or 2).
    int (*getFocus)(void *view, Edr_Node **node, int *state);
    int (*setFocus)(void *view, Edr_Node *node, int state); /* null clears */
    // One widget move (EDR_MOVE_*) of the focused node; *lost when it no longer has the focus.
    int (*moveFocus)(void *view, int move, int *lost);
    // The view's items in drawing order, with the items of its frames' views unless thisViewOnly.
    int (*forEachItem)(void *view, int thisViewOnly, Edr_FocusItemFn visit, void *data);
    // The node under a view point (no reference), null when none. Null: Edr_View_hitTest.
    int (*hitTest)(void *view, int32_t x, int32_t y, Edr_Node **node);
    // The questions Edr_View_hitTest asks about one item whose rectangle holds the view point
    // (x, y); each may be null. Whether the point lies on a shape item's shape; the node a widget
    // item's control has under the point (no reference; null for none); the character position
    // in a text item (through the item's matrix and its font) and whether the point lies in that
    // character's right half (*after 1).
    int (*hitShape)(void *view, const Edr_FocusItem *item, int32_t x, int32_t y) = nullptr;
    int (*hitWidget)(void *view, const Edr_FocusItem *item, int32_t x, int32_t y, Edr_Node **node) = nullptr;
    int (*textPosition)(void *view, const Edr_FocusItem *item, int32_t x, int32_t y, int32_t *position,
                        int *after) = nullptr;
    // The view's scale, as drawing applies it: the matrix from the items' space to the view's
    // points (those the hit test and the input are given). Null: the two are the same. The hit
    // test goes back through it exactly, so a scale such as 96 view points an item unit, which
    // no matrix the other way holds, places a tap far down a long page as well as near its top.
    int (*getItemsToView)(void *view, Matrix *itemsToView) = nullptr;
} Edr_ViewHandler;

// What Edr_View_hitTest found besides the node.
typedef struct Edr_ViewHit {
    Edr_FocusItem item; /* the item hit, as the handler gave it */
    Point at;           /* the point relative to the item's rectangle, in the items' space */
    int32_t position;   /* text items, when asked for: the character position; else -1 */
    int after;          /* with a position: 1 when the point lies in the character's right half */
} Edr_ViewHit;

// Layout's rule for which elements take the focus (form controls, links, handlers); null: the
// core's own rule (links and groups with event handlers).
typedef int (*Edr_FocusRuleFn)(Edr_Doc *doc, Edr_Node *node);
void Edr_setFocusRule(Edr_FocusRuleFn rule);

int Edr_Node_isLinkGroup(const Edr_Node *node);
// Under the read lock. The node that takes the focus for node, or null.
Edr_Node *Edr_Node_findFocusTarget(Edr_Doc *doc, Edr_Node *node);
int Edr_Node_isFocusable(Edr_Doc *doc, Edr_Node *node);

// The score of one candidate rectangle r against the reference area q and point p
// (EDR_SCORE_NONE when rejected). optionFlags: the engine's option flags.
int32_t Edr_View_score(const Rect *r, const Rect *q, const Point *p, uint32_t flags, uint32_t optionFlags);

// The best candidate (no reference) or null.
int Edr_View_findNearest(Edr_Doc *doc, const Edr_ViewHandler *h, void *view, const Rect *q, const Point *p,
                         uint32_t flags, Edr_Node **out);
// 1 when the focus moved (or, with a focus, when it was lost), 0 otherwise.
int Edr_View_moveFocus(const Edr_ViewHandler *h, void *view, int keyCode, const Rect *visible);
// The node under the view point (x, y) with a reference, null when none. The point goes through
// the view's scale into the items' space first; there,
// of the view's own items that show, whose node is still in the document's tree and whose
// rectangle holds the point, a shape item counts only on its shape and a widget item gives the
// node its control names; the last one hit in drawing order wins. hit (may be null) gets the
// item, the point relative to it and, with wantPosition, a text item's character position.
int Edr_View_hitTest(const Edr_ViewHandler *h, void *view, int32_t x, int32_t y, Edr_Node **node, Edr_ViewHit *hit,
                     int wantPosition);
// The point of m's source space that m maps to (x, y), rounded to the nearest unit, from the
// exact inverse (no 16.16 rounding of the inverse's coefficients); 1 when m cannot be inverted
// or the point lies outside 32-bit coordinates.
int Edr_View_pointBack(const Matrix *m, int32_t x, int32_t y, Point *out);
// input: code, key code, x, y. 1 when consumed.
int Edr_View_handleInput(const Edr_ViewHandler *h, void *view, const intptr_t input[4], const Rect *visible);
