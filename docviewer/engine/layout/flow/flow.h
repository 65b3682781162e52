#pragma once
// The flow's own records: the pass, the section, a page's flow state and the margin carrier.
#include <cstdint>
#include <vector>

#include "boxlist.h"
#include "flowwalker.h"
#include "layout.h"
#include "spacemap.h"

typedef struct Layout {
    Edr_Doc *doc;
    Engine_Context *ctx;
    const LayoutStyleOps *ops;
    FontCache fonts;
    int32_t mode;
    LayoutViewOptions options;
    int32_t stateCode;
    int stackNoted;             /* event 35 was posted in this pass */
    int pageCutNoted;           /* ... for a page cut at the deepest place the units hold */
    int32_t lines;              /* for the yield every 32 lines */
    struct TableCache *tables;  /* tables measured in this pass (table.h) */
    char16_t chunk[LAYOUT_CHUNK + 2]; /* the text run's working copy, NUL-terminated */
} Layout;

// white-space as the flow reads it: reflowed to the screen, preformatted text wraps (its spaces and
// line breaks kept) and text kept on one line wraps as any other.
static inline int Layout_whiteSpace(const Layout *L, const LayoutStyle *s)
{
    const int ws = LStyle_keyword(L->ops, s, PROP_WHITE_SPACE, KW_NORMAL);
    if (L->mode != LAYOUT_MODE_NORMAL)
        return ws == KW_PRE ? KW_PRE_WRAP : ws == KW_NOWRAP ? KW_NORMAL : ws;
    return ws;
}

// The pending collapsed margin: the largest positive and the most negative adjoining margins.
typedef struct MarginCarrier {
    LayoutUnit positive, negative;
    int32_t generation;
} MarginCarrier;

void Margin_merge(MarginCarrier *m, LayoutUnit margin);
LayoutUnit Margin_pending(const MarginCarrier *m);
void Margin_reset(MarginCarrier *m);

typedef struct SectionInfo {
    LayoutStyle *style;
    LayoutStyle *canvas; /* the root element's style when its background is the page's; else null */
    int32_t sectionIndex, pageIndex, viewsBefore, holds, paged;
} SectionInfo;

struct FlowState;
struct PageBands;

typedef struct SectionLayout {
    Layout *layout;
    Rect rect;
    int32_t breakAnywhere, rtl, skip;
    int32_t keepsWideBoxes;     /* not a web page of its own: a frame's, an object's or a positioned page */
    LayoutUnit explicitWidth;   /* 0 when none */
    SectionInfo info;
    struct FlowState *pages;
    struct PageBands *pageBands; /* a paged section's page bands (flow_pages.cpp); null unpaged */
    struct ColumnStrip *columns; /* the column set being flowed (flow_columns.cpp); null outside one */
} SectionLayout;

// Blocks awaiting their top edge: it is known once their first content places the margins.
enum { FLOW_TOP_WAIT_MAX = 64 };
enum { FLOW_LINE_FIELDS_MAX = 8 };
typedef struct LineFields {
    DisplayItem *items[FLOW_LINE_FIELDS_MAX];
    int32_t kinds[FLOW_LINE_FIELDS_MAX]; /* each field's list style */
    int32_t count;
    int32_t page; /* the page index they show */
} LineFields;

// Page-number fields placed in a space of their own (a table cell's) before the page they land on
// is known. Only kept to be matched against the items of a live list: never read through.
typedef struct PageField {
    const DisplayItem *item;
    const Edr_Node *node;
    int32_t kind;  /* the field's list style */
    int32_t cell;  /* the table cell whose content holds it */
    // How far right of the field its line's neighbours may stand: up to the right edge of the
    // innermost cell holding it (a table inside the cell has cells of its own on the same
    // baseline); LAYOUT_UNBOUNDED_MAX while that is the cell itself.
    LayoutUnit reach;
} PageField;
typedef struct PageFieldSink {
    std::vector<PageField> fields;
    int32_t cell; /* the cell being laid out */
} PageFieldSink;

// An item of the line being built that is aligned to the line box's top or bottom: the items of
// one group (an inline element so aligned and what it holds) move together, each standing shift
// above the group's baseline.
typedef struct AlignedNote {
    DisplayItem *item;
    uintptr_t group;
    LayoutUnit shift;
} AlignedNote;

typedef struct FlowState {
    Layout *layout;
    SectionLayout *section;
    SpaceMap *map;
    BoxList *list;
    LayoutView *view;
    Rect bounds;                /* union of everything placed on the page */
    SectionInfo info;
    struct FlowState *next;
    // The running flow position and the content box of the block being flowed.
    LayoutUnit y;
    LayoutUnit contentLeft, contentRight;
    // Inside a table cell a word processor's tab stops count from the cell's text edge.
    int32_t inCell;
    LayoutUnit cellTabOrigin;
    LayoutUnit lineLeft, lineRight;
    int32_t widthAcross;        /* the next block is a float laid out across the screen, whatever its width */
    int32_t lineBesideFloat;    /* the line's room is narrowed by a float: it may move below it */
    LayoutUnit maxFontSize;
    LayoutUnit lineAscent, lineDescent; /* of what the current line holds, line-height included */
    std::vector<AlignedNote> *aligned;  /* the current line's (null outside a line) */
    LayoutUnit trailingSpace;   /* advance of the collapsible space ending the line */
    char16_t lastChar[2];       /* the last two characters a text run consumed (0: none) */
    int32_t breakAnywhere;
    int32_t wrap;
    LayoutUnit *topWait[FLOW_TOP_WAIT_MAX];
    int32_t topWaitCount;
    int32_t depth;
    // A list item's marker waiting for the item's first line: its text, style and right edge.
    char16_t marker[24];
    int32_t markerLength;
    LayoutStyle *markerStyle;   /* no reference: the list item's, alive while it flows */
    Edr_Node *markerNode;
    LayoutUnit markerRight;
    int32_t markerImage;        /* the marker's picture (numbered group of list-style-image), 0 none */
    int32_t anchoredCuts;       /* an anchored object or a float cut the map: lines look for the room below */
    Rect containing;            /* what absolutely positioned boxes are placed against (y up) */
    // Absolutely positioned boxes met inside the nearest positioned block, laid out once that
    // block's box is known (flow_block.cpp's list); null outside any.
    void *absolutePending;
    // The next block's content height, set for an absolutely positioned box stretched between its
    // top and bottom offsets.
    int32_t hasForcedHeight;
    LayoutUnit forcedHeight;
    // Page-number fields on the line being built, numbered for the page the line started on: a
    // line that then moves to the next page is numbered again (Layout_renumberLine). Each nested
    // flow keeps its own.
    LineFields lineFields;
    // Where the page-number fields of a table cell's flow are noted (null outside a table).
    PageFieldSink *pageFields;
    // Page-number fields numbered in a page's body inside a relatively positioned block, numbered
    // again once its offset has moved them (null outside such a block).
    PageFieldSink *movedFields;
} FlowState;

int Layout_newPage(SectionLayout *section, FlowState **out);
int Layout_finishPage(FlowState *page, int previousError);
int Layout_flowSectionBody(FlowState *fs, LayoutStyle *style, Edr_Node *section, MarginCarrier *carrier);
int Layout_layoutElement(FlowState *fs, const CursorEntry *entry, LayoutUnit extraLeft, LayoutUnit extraRight,
                         MarginCarrier *carrier, int collapseMode);
int Layout_flowBlock(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier, int collapseMode);
// An absolutely positioned or fixed element, out of the flow: placed by its offsets, or where the
// flow was (staticX to staticRight, staticY its top) along what they leave open; an absolute one
// waits for the box of the nearest positioned block when there is one.
int Layout_placePositioned(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit staticX,
                           LayoutUnit staticRight, LayoutUnit staticY);
// The lines and block children of a block whose content edges and map the flow state holds.
int Layout_flowContent(FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier);
// Places the pending margin: the flow moves down by it and blocks waiting for their top learn it.
void Layout_placePending(FlowState *fs, MarginCarrier *carrier);
void Layout_cutAbove(FlowState *fs, LayoutUnit y);
int Layout_alignOffset(int textAlign, int whiteSpace, int direction, LayoutUnit freeWidth);
int Layout_placeFloat(FlowState *fs, BoxList *list, Rect *box, int side);
// across 1: the float takes the whole width of the block's content box, nothing beside it.
int Layout_placeFloatAcross(FlowState *fs, BoxList *list, Rect *box, int side, int across);
int Layout_applyClear(SpaceMap *map, const LayoutStyleOps *ops, LayoutStyle *style);

// Text runs (one call: at most LAYOUT_CHUNK characters of a node).
int Layout_fontSpecFromStyle(Layout *L, LayoutStyle *style, FontSpec *out);
int Layout_flowTextRun(FlowState *fs, BoxList *line, CursorEntry *entry, int *atLineStart, int whiteSpace,
                       int *notFinished);
// The same for characters that belong to no text node (a spreadsheet cell's): the items name
// e->node, e->offset counts the characters placed.
int Layout_flowChars(FlowState *fs, BoxList *line, CursorEntry *e, const char16_t *text, int32_t count,
                     int *atLineStart, int ws, int *notFinished);
int Layout_skipLineBreak(const char16_t *text, int32_t count, int32_t *offset);
// text-transform (uppercase, lowercase, capitalize; other values change nothing) applied in place
// to a private copy of a run's characters, one for one. before and beforeThat: the two characters
// that precede the run in the text (0 when none), for capitalizing.
void Layout_transformText(int transform, char16_t *chars, int32_t count, char16_t before, char16_t beforeThat);
// The pending list marker as a text item on the line (baseline at the line's 0), right-aligned at
// its right edge; the marker is then no longer pending.
int Layout_placeMarker(FlowState *fs, BoxList *line);
// The page-number fields of a line built as if on fs->lineFields.page, numbered for the page the
// flow is on now; what follows a field on the line moves with its new width.
int Layout_renumberLine(FlowState *fs, BoxList *line);
// Once a table's cells have their places: the fields noted for cell in sink that are still items of
// list (the cell's content, right of which stands cellRight) are numbered for the page they stand
// on, in a paged body; elsewhere they are handed to the enclosing table's sink, if any, to be
// numbered when it is placed.
int Layout_renumberCellFields(FlowState *fs, PageFieldSink *sink, int32_t cell, BoxList *list, LayoutUnit cellRight);
// Once a relatively positioned block's list has been moved by its offset (moved: it moved up or
// down): the fields noted in sink that are still items of list are numbered for the page they now
// stand on, and handed on to the enclosing such block, if any.
int Layout_renumberMovedFields(FlowState *fs, PageFieldSink *sink, BoxList *list, bool moved);

// Vertical alignment (flow_valign.cpp). The ascent and descent of the font of parent (the descent
// below the baseline, so negative): what middle, text-top and text-bottom align to.
int Layout_fontExtent(Layout *L, LayoutStyle *parent, LayoutUnit *ascent, LayoutUnit *descent);
// An inline item's baseline offset (its origin y) and its line-box alignment flag from style's
// vertical-align; parent: the style of the element's parent. A failing font step leaves the item
// on the baseline.
void Layout_verticalAlign(Layout *L, LayoutStyle *style, LayoutStyle *parent, DisplayItem *item);
// The item of an inline entry placed vertically: the shift of the entry's inline ancestors, plus
// its own vertical-align when the entry is an element. 0 or EDR_NO_MEMORY.
int Layout_placeInline(FlowState *fs, const CursorEntry *e, DisplayItem *item);
// The items placed on the line since mark (in layer, the line's current layer: the first of them
// *mark) as one inline box standing on the baseline, box their outer box from the baseline (y up):
// a frame with its border, a path's fill and stroke. They move as one by the shift of the entry's
// inline ancestors, plus its own vertical-align when the entry is an element; aligned to the line
// box's top or bottom they are noted as one group, else the line grows to hold the box.
// 0 or EDR_NO_MEMORY.
int Layout_placeInlineBox(FlowState *fs, const CursorEntry *e, BoxList *line, const BoxLayer *layer,
                          DisplayItem **mark, const Rect &box);
// Notes an item aligned to the line box with its group and shift (fs->aligned; nothing outside a
// line). 0 or EDR_NO_MEMORY.
int Layout_noteAligned(FlowState *fs, DisplayItem *item, uintptr_t group, LayoutUnit shift);
// The walker's routine (FlowWalker_ShiftRoutine, user: the Layout): how far an inline element's
// vertical-align raises its content.
int Layout_inlineShift(void *user, LayoutStyle *parent, LayoutStyle *element, int32_t *shift, uint32_t *align);
// The line's height takes an item's box (top and bottom relative to its baseline offset); items
// aligned to the line box's top or bottom wait for Layout_alignLineBox.
void Layout_noteLineExtent(FlowState *fs, const DisplayItem *item, LayoutUnit top, LayoutUnit bottom);
// Once the line's ascent and descent are known: they grow to hold the groups of items aligned to
// the line box's top or bottom (notes: the line's notes, or null), which then move there.
// 0 or EDR_NO_MEMORY.
int Layout_alignLineBox(BoxList *line, const std::vector<AlignedNote> *notes, LayoutUnit *ascent,
                        LayoutUnit *descent);

// Box decoration of a block or inline box: a box item with its borders and background.
// keepPlain: a box with neither border nor background is kept too (it records the block's box).
int Layout_decorateBlock(FlowState *fs, BoxList *list, Edr_Node *owner, LayoutStyle *style, const Rect *borderBox,
                         int keepPlain);
// Only the borders of style round borderBox, as a box item with no fill (nothing when no side has
// a width).
int Layout_borderBlock(FlowState *fs, BoxList *list, Edr_Node *owner, LayoutStyle *style, const Rect *borderBox);

// A grid node's sheet at the line's left, standing on the baseline: one grid item of fills and
// border lines, put first in the line, and the cells' text; the line's left moves past it.
int Layout_layoutGrid(FlowState *fs, BoxList *line, const CursorEntry *e);

// Positioned pages (PDF): the section's content placed where it says, not flowed.
int Layout_isPositionedPage(Edr_Node *section);
int Layout_placePositionedPage(FlowState *fs, LayoutStyle *style, Edr_Node *section);
// Every child of group placed at the origin (x, y), moved by the coordinate pairs of position
// nodes (relative to that origin); mode 1: an anchored object's content, whose pictures hang from
// their top edge and whose block-level elements flow in width from the origin down.
int Layout_flowAbsoluteContent(FlowState *fs, LayoutStyle *style, Edr_Node *group, LayoutUnit x, LayoutUnit y,
                               LayoutUnit width, int mode);
// An anchored object (float kinds 128 and 208 to 212, Layout_isAnchoredObject) met in the flow
// at (xOrigin, yOrigin): placed by its anchors and offsets; text wraps round it as its kind and
// wrap side say.
int Layout_placeAnchoredObject(FlowState *fs, Edr_Node *node, LayoutStyle *style, LayoutUnit xOrigin,
                               LayoutUnit yOrigin);

// A change of colour (29), background colour (2) or visibility (87) of a node, request
// {3, property, node, 0}, written into the items of its first child (colour), of the node itself
// (background) or of both (visibility): 1 when every such item took it (its areas are redrawn, no
// layout is needed), else 0.
int Layout_restyleInPlace(Edr_Doc *doc, const intptr_t request[4]);
int Layout_restyleItems(Edr_Doc *doc, Edr_Node *const *owners, int count, LayoutStyle *style, int property);

// Paged sections (flow_pages.cpp). The body flows down one strip of pages of pageHeight: each page
// gets its header, footer and background from the shared groups the section style names, and the
// body keeps between the page margins.
// Starts the first page: its furniture laid out and the flow at its body's top.
int Layout_beginPages(struct FlowState *page, LayoutUnit pageHeight, MarginCarrier *carrier);
// Before a line of height is placed at the flow's height: moves the flow to the next page's top
// when the line would reach into this page's bottom margin (not for a line at a page's top).
int Layout_pageRoom(struct FlowState *fs, LayoutUnit height, MarginCarrier *carrier);
// How far a piece of height (a table row) whose top is at top must move down so that it does not
// reach into its page's bottom margin: to the next page's body top, or out of a top margin; 0 when
// it fits, stands at a page's top (however tall) or the flow is not a paged body.
int Layout_pageGap(struct FlowState *fs, LayoutUnit top, LayoutUnit height, LayoutUnit *gap);
// A page break: the flow moves to the next page's top unless nothing is on this page yet.
int Layout_breakPage(struct FlowState *fs, MarginCarrier *carrier);
// Whether a style asks for a new page before its element (the engine's break values 179-184).
int Layout_isBreakBefore(const LayoutStyleOps *ops, LayoutStyle *style);
// Cuts the strip into pages: the first page state keeps page 0, new page states take the others.
int Layout_endPages(SectionLayout *s, struct FlowState *first);
void Layout_freePages(SectionLayout *s);
int32_t Layout_pageCount(const SectionLayout *s);
// The index within its section of the page the flow is on (the page a header or footer is being
// laid out for).
int32_t Layout_pageIndexAt(const struct FlowState *fs);

// Whether the flow is a paged section's body (not a header, a cell's or a float's own space).
int Layout_isPagedBody(const struct FlowState *fs);
// The page index of a flow position, and the body's top and bottom on page p (made as needed).
int32_t Layout_pageAt(const struct FlowState *fs, LayoutUnit y);
int Layout_pageBody(struct FlowState *fs, int32_t p, LayoutUnit *top, LayoutUnit *bottom);

// Newspaper columns (flow_columns.cpp): an element whose style holds a column list flows its
// content column after column, page after page.
const struct ColumnList *Layout_columnList(const LayoutStyleOps *ops, LayoutStyle *style);
int Layout_flowColumns(struct FlowState *fs, Edr_Node *node, LayoutStyle *style, MarginCarrier *carrier,
                       const struct ColumnList *list);
// Inside a column set: where a piece of height at top goes (the next column's top when it would
// cross this column's end), and a break that starts the next column. inColumns: whether the flow
// is a column set's at all (else nothing is done).
int Layout_columnRoom(struct FlowState *fs, LayoutUnit top, LayoutUnit height, LayoutUnit *target, int *inColumns);
int Layout_columnBreak(struct FlowState *fs, MarginCarrier *carrier, int *inColumns);

// Deferred layout: the section's blocks become box-tree entries laid out when first shown.
int Layout_deferSection(FlowState *page, LayoutStyle *style, Edr_Node *section);
