#pragma once
// Directional focus search: the best focusable element from the current one in the direction of
// an arrow key, among the boxes layout's walker reports. The search works towards larger x; every
// rectangle is first transformed so that the pressed direction becomes that one.
#include "layoutservices.h"

enum {
    FOCUS_DIR_SWAP_NEGATE = 0x100, /* swap x and y, then negate the x range */
    FOCUS_DIR_NONE = 0x200,        /* towards larger x as it stands */
    FOCUS_DIR_SWAP = 0x400,        /* swap x and y */
    FOCUS_DIR_NEGATE = 0x800,      /* negate the x range */
    FOCUS_WALK_GO_ON = 1551        /* a walker routine's answer that does not end the walk */
};

// A rectangle as the search sees it for the direction flags.
Rect Focus_transformRect(const Rect *r, uint32_t direction);

// On success *doc, *node and *box are the winner's (the node referenced, the caller releases it
// and the document's user reference with Edr_Doc_release); null, null and 0 when nothing fits.
// scope, when given, is a rectangle candidates must overlap enough.
int Focus_searchDirection(struct Edr_Doc *document, uint32_t direction, struct Edr_Doc **doc,
                          struct Edr_Node **node, const void **box, const Rect *current, int walkMode,
                          const Rect *scope);
