#pragma once
// Pictures in the flow (flow_image.cpp): the picture an image element or resource node shows,
// its box, its display item and its place on the line.
#include "flow.h"

typedef struct LayoutPicture {
    Edr_Node *node;         /* the item's node: the resource, else the element */
    struct Image *image;    /* may be null */
    const char16_t *alt;    /* the element's alternative text, or null */
    int32_t pixelWidth, pixelHeight, resolution; /* the picture's own size; 0 while unknown */
    LayoutUnit naturalWidth, naturalHeight;      /* the same in layout units; 0 while unknown */
    LayoutUnit width, height;                    /* the box */
    int32_t failed;         /* shows the broken-picture frame */
} LayoutPicture;

// 0 with the picture's box; LAYOUT_NO_AREA when it takes no room (still loading without a given
// size, or nothing to show). reference: the width percentages refer to (0: they are ignored).
int Layout_pictureOf(Layout *L, Edr_Node *node, LayoutStyle *style, LayoutUnit reference, LayoutPicture *out);
int Layout_pictureItem(Layout *L, const LayoutPicture *pic, DisplayItem **out);
// Places the picture of entry e on the line: 0 (endsLine set when it did not fit an empty line
// and ends it), LAYOUT_NO_ROOM when it belongs on the next line (the entry is to be pushed back),
// or an error.
int Layout_inlineImage(FlowState *fs, BoxList *line, CursorEntry *e, int lineHasContent, int *endsLine);
// The picture's width for intrinsic widths (0 when it takes no room).
LayoutUnit Layout_pictureWidth(Layout *L, Edr_Node *node, LayoutStyle *style);
