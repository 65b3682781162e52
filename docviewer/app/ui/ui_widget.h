#pragma once
// The engine-drawn widget tree: rectangles with a draw routine, drawn in tree order (a parent under
// its children) onto a 16-bit canvas, with the changed area collected between frames.
#include <cstdint>

enum {
    UI_WIDGET_OVERLAY = 0x4000,
    UI_WIDGET_CLIP = 0x8000 /* its children are drawn only inside its box */
};

typedef struct UiCanvas {
    uint16_t *pixels; /* RGB565 */
    int stride;       /* in pixels */
    int width, height;
    int clipX0, clipY0, clipX1, clipY1; /* x1 and y1 exclusive */
} UiCanvas;

struct UiWidget;
struct UiControl;
struct UiRegion;
typedef void (*UiWidget_DrawFn)(struct UiWidget *w, UiCanvas *canvas);
// Called with the callback's argument and the widget being destroyed.
typedef void (*UiWidget_DestroyFn)(void *arg, struct UiWidget *w);

typedef struct UiDestroyCallback {
    UiWidget_DestroyFn routine;
    void *arg;
    struct UiDestroyCallback *next;
} UiDestroyCallback;

typedef struct UiWidget {
    struct UiTree *tree;
    struct UiWidget *parent, *firstChild, *next;
    int x, y, width, height; /* in screen pixels */
    int visible;
    uint32_t flags;
    UiWidget_DrawFn draw;
    void *data;
    /* input: a widget hits a point by its regions (when useRegions is set) or its hit routine */
    int (*hit)(struct UiWidget *w, int x, int y); /* x, y relative to the widget */
    int useRegions;
    struct UiRegion **regions;
    int regionCount;
    struct UiControl *control; /* the control this widget stands for, or null */
    UiDestroyCallback *destroyCallbacks; /* newest first */
    int walk; /* 0 idle, 1 inside a walk (destruction deferred), 2 destroyed during the walk */
    // Called at every tick while shown; nonzero keeps the ticks coming.
    int (*animate)(void *arg, int periods, uint32_t ms);
    void *animateArg;
} UiWidget;

typedef struct UiTree {
    UiWidget *root;
    int dirty;                  /* something needs drawing */
    int x0, y0, x1, y1;         /* the changed box (x1, y1 exclusive) */
    int full;                   /* the whole screen changed */
    void (*wake)(void *arg);
    void *wakeArg;
    // The base text style the tree's texts copy (the screen's, carrying the interface's font); null
    // until the screen is open.
    const struct UiTextStyle *textStyle;
} UiTree;

// The node layer: a widget's place in the tree (its parent, its children in drawing order, the
// first drawn first, its shown flag and its walk state) and the operations on it, which the widget
// routines below are built on. A node is the widget it carries.
typedef struct UiWidget UiNode;
typedef void (*UiNode_VisitFn)(UiNode *node, void *data);
enum {
    UI_WALK_PRE = 0,      /* each shown node, then its children */
    UI_WALK_PRE_POST = 1, /* the same, and the post-visit after the children */
    UI_WALK_TOPMOST = 2   /* from the last sibling back: the children first, then the node */
};
// Detaches the node, then appends it as the parent's last child (the top of its drawing order).
// A parent that is the node or lies below it is refused.
void UiNode_attach(UiNode *node, UiNode *parent);
// Unlinks the node from its parent and siblings (a root node leaves its tree); its subtree stays.
void UiNode_detach(UiNode *node);
// To the top or the bottom of its parent's drawing order.
void UiNode_raise(UiNode *node);
void UiNode_lower(UiNode *node);
// 1 when the shown flag changed.
int UiNode_setShown(UiNode *node, int shown);
// The node's last reference goes: detached, and freed with its subtree now or, inside a walk of
// it, when that walk ends.
void UiNode_release(UiNode *node);
// While a node is inside a walk its release only detaches it; the end of the walk frees it.
void UiNode_beginWalk(UiNode *node);
void UiNode_endWalk(UiNode *node);
// Visits the shown nodes below start (without one: the whole tree from its root) in the order
// asked for; with a start, the start itself is visited first whatever its shown flag, then its
// children are walked. A hidden node is skipped with its subtree. post is called in order
// UI_WALK_PRE_POST only. Visits must not change the tree.
void UiNode_walk(UiTree *tree, UiNode *start, int order, UiNode_VisitFn visit, UiNode_VisitFn post, void *data);

int UiTree_create(UiTree **out, void (*wake)(void *), void *wakeArg);
void UiTree_destroy(UiTree *tree);
void UiTree_invalidate(UiTree *tree, int x, int y, int width, int height);
void UiTree_invalidateAll(UiTree *tree);
// Draws the visible widgets over the canvas; the changed box is handed back and cleared.
// 0 when nothing had changed.
int UiTree_draw(UiTree *tree, UiCanvas *canvas, int box[4]);

// parent null: the tree's root.
UiWidget *UiWidget_create(UiTree *tree, UiWidget *parent, int x, int y, int width, int height, uint32_t flags);
void UiWidget_destroy(UiWidget *w);
void UiWidget_setVisible(UiWidget *w, int visible);
// Runs the animation routine of every shown widget: 1 when any wants more ticks.
int UiTree_animate(UiTree *tree, int periods, uint32_t ms);
// Appends the widget (and its subtree, which keeps its place on the screen) to a new parent.
void UiWidget_reparent(UiWidget *w, UiWidget *parent);
// Moves the widget and its subtree so that its corner lands on (x, y).
void UiWidget_setPosition(UiWidget *w, int x, int y);
// To the top of its parent's drawing order.
void UiWidget_raise(UiWidget *w);
// To the bottom of its parent's drawing order.
void UiWidget_lower(UiWidget *w);
// 1 when out of memory.
int UiWidget_addDestroyCallback(UiWidget *w, UiWidget_DestroyFn routine, void *arg);
// Unlinks the first entry with that routine.
void UiWidget_removeDestroyCallback(UiWidget *w, UiWidget_DestroyFn routine);
// The widget's parent (null for a root or a detached widget).
UiWidget *UiWidget_parent(const UiWidget *w);
// Its corner on the screen: positions here are already absolute. Zeros for a null widget.
void UiWidget_getOrigin(const UiWidget *w, int32_t *x, int32_t *y);
// The box (x0, y0, x1, y1; x1 and y1 outside) in which the widget can be hit: the boxes of the
// widget and of every ancestor that has a size, intersected, from a start of -0x10000..0x10000.
// An empty intersection gives an empty box (x0 >= x1 or y0 >= y1).
void UiWidget_getClipBox(const UiWidget *w, int32_t box[4]);
// The union of the boxes of every shown widget of the subtree (the widget itself included) that
// has a size, relative to the widget's corner; all zero when none has one.
void UiWidget_getBounds(const UiWidget *w, int32_t box[4]);
// While a widget is inside a walk its destruction only detaches it; the end of the walk frees it.
void UiWidget_beginWalk(UiWidget *w);
void UiWidget_endWalk(UiWidget *w);

uint16_t Ui_rgb565(uint32_t rgb);
// over laid on under at an opacity of alpha (0-255), both 5-6-5.
uint16_t Ui_blend565(uint16_t under, uint16_t over, int alpha);
void UiCanvas_fill(UiCanvas *c, int x, int y, int width, int height, uint32_t rgb);
