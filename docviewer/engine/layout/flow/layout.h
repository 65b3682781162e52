#pragma once
// Flow layout of a document into pages of display items, handed to the document's view list.
// Layout_installHooks puts the pass and its companions into the engine's layout hooks; the style
// source and the font layer are swappable so that the cascade and the font engine plug in.
#include <cstdint>

#include "edr_node.h"
#include "edr_view.h"
#include "engine.h"
#include "layout_font.h"
#include "layout_item.h"
#include "layout_style.h"

struct BoxTree;

enum {
    LAYOUT_NO_ROOM = 4099,
    LAYOUT_CONTENT_ENDED = 4100,
    LAYOUT_BLOCK_MET = 4101,
    LAYOUT_NO_AREA = 4102,
    LAYOUT_RESTART_LINE = 4105,
    LAYOUT_BAD_TEXT_SIZE = 4106,
    LAYOUT_PAGE_CUT = 4107, /* the page reached the deepest place its units hold: the rest is dropped */

    LAYOUT_MODE_NORMAL = 0,
    LAYOUT_MODE_FIT_WIDTH = 1,
    LAYOUT_MODE_DEFERRED = 3,

    LAYOUT_VIEW_PAGE = 0,
    LAYOUT_VIEW_FRAME = 3,

    LAYOUT_CHUNK = 500
};

#include "layout_viewoptions.h"

// A page as the document's view list keeps it. The core reads the header only.
typedef struct LayoutView {
    Edr_ViewObject header;      /* doc, page rectangle, state record, destroy */
    int32_t sectionIndex, pageIndex;
    uint8_t background[4];
    int32_t kind;
    DisplayItem *items;         /* the page's items in paint order (owned) */
    struct BoxTree *tree;        /* deferred layout: the page's box tree (owned), else null */
    struct LayoutView *next;    /* further views of the chain (owned) */
    // The focus highlight's fill and outline (owned), drawn before the items; read and changed
    // only under the document's focus mutex (focus_highlight.h).
    DisplayItem *focusItems;
    // A frame view (kind 3): the frame node whose document it shows (the page's node, no
    // reference); its rectangle is the frame's content box on the page.
    Edr_Node *frame;
} LayoutView;

// Puts the pass into the engine's layout hooks and hands the display list layout's services.
// The style source is the cascade (LayoutComputedStyle_ops) and the font layer the engine's font
// engine when it has one, unless Layout_setStyleOps and Layout_setFontOps say otherwise.
int Layout_installHooks(Engine_Context *ctx);
// What the display list asks of layout (layoutservices.h); Layout_installHooks calls it.
void Layout_installDisplayServices(void);
void Layout_removeHooks(Engine_Context *ctx);
// Null restores the built-in source or layer. Set them before the first pass.
void Layout_setStyleOps(const LayoutStyleOps *ops);
void Layout_setFontOps(const LayoutFontOps *ops);
const LayoutStyleOps *Layout_styleOps(void);

// The engine's default text size in 16.16 points (the viewer's choice: 0x60000, 0x80000 or
// 0xa0000); 0 restores the built-in 12 pt (16 px), sizes above 1000 pt are taken as 1000 pt.
// Every open document of the engine is asked for a new pass. 0, EDR_NULL_ARGUMENT,
// LAYOUT_BAD_TEXT_SIZE for a negative size, EDR_NO_MEMORY.
int Layout_setDefaultFontSize(Engine_Context *ctx, int32_t size);
// The root font size of the engine's documents, in layout units; the built-in one without an
// engine or a size of its own. Layout_removeHooks forgets the engine's size.
LayoutUnit Layout_defaultFontSize(Engine_Context *ctx);
// A document's own text size (16.16 points, held at 1000 pt; 0 makes it follow its engine's
// again), ahead of the engine's; only that document is asked for a new pass. 0, EDR_NULL_ARGUMENT,
// LAYOUT_BAD_TEXT_SIZE for a negative size.
int Layout_setDocFontSize(Edr_Doc *doc, int32_t size);
// The document's own size when it has one, else its engine's.
LayoutUnit Layout_docDefaultFontSize(Edr_Doc *doc);
void Layout_forgetDefaultFontSize(Engine_Context *ctx);
const LayoutFontOps *Layout_fontOps(void);

// The document pass (the manager job calls it with the read lock held): 0, 47 or an error.
int Layout_layoutDocument(Edr_Doc *doc);
int Layout_layoutSection(Edr_Doc *doc, int sectionIndex, int isolate, LayoutStyle *runningStyle, Edr_Node *section);
// Measures node as the root of a section of the frame's width and keeps the size in its layout data.
int Edr_Node_setLayoutSize(Edr_Doc *doc, Edr_Node *node, const Rect *frame);
// The nearest element at or above node whose own style (computed without its parent's) makes it
// a block: block, compact, list-item, run-in, table, table-cell, table-row, multi-column or a
// frameset. No reference is taken: the caller holds the document's read lock. Null when none;
// a style error ends the search and is returned.
int Layout_findBlockAncestor(Edr_Doc *doc, Edr_Node *node, Edr_Node **ancestor);

int View_create(LayoutView **out, Edr_Doc *doc, int32_t section, int32_t page, const Rect *rect);
void View_destroyChain(void *object);
void View_append(LayoutView *chain, LayoutView *view);
// Chains a page view's frame views in the order of the frame boxes that show them (each view's
// rectangle taken from its box), those no box shows after them. A frame box of the page without
// a view in the chain gets one here: the views are made when the page is finished, so each page
// keeps those of the frames it shows.
void View_orderFrames(LayoutView *page);
