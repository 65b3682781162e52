#pragma once
// Turning laid-out content: a flow is laid out level, then its items are turned as one about a
// point, each through its own matrix, so that the turned text keeps its lines, wrapping and
// alignment (a slide's text box turned with its shape).
#include "boxlist.h"
#include "geom_matrix.h"

// Turns every item of list by the linear part of turn (a, b, c, d; the translation is ignored)
// about (cx, cy), absolute document units. Items that clip to an absolute rectangle are left as
// they are: their clip could not follow the turn. Out of memory (EDR_NO_MEMORY) leaves the rest
// unturned.
int Layout_turnList(BoxList *list, const Matrix &turn, int32_t cx, int32_t cy);
