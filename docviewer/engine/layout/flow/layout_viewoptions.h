#pragma once
// The view's size as the program hands it to layout in fit-width layout, apart from the rest of
// layout so that the HTML agent can read it where a frameset divides the view.
#include "layout_units.h"

// What the program hands Edr_Module_setReflowMode as its parameter in modes 1 and 3. The program
// rewrites its record in place (the screen turns, another layout mode is chosen) while a pass on
// a layout thread may be taking its copy: both go through the two routines below, which move the
// two words in one 64-bit access, so a pass never reads a width with another screen's height.
typedef struct alignas(8) LayoutViewOptions {
    LayoutUnit fitWidth;   /* the view's width */
    LayoutUnit viewHeight; /* the view's height (deferred layout fills this much at once) */
} LayoutViewOptions;
static_assert(sizeof(LayoutViewOptions) == 8 && __atomic_always_lock_free(sizeof(LayoutViewOptions), 0),
              "the options move in one access");
static inline LayoutViewOptions LayoutViewOptions_load(const LayoutViewOptions *from)
{
    LayoutViewOptions v;
    __atomic_load(from, &v, __ATOMIC_ACQUIRE);
    return v;
}
static inline void LayoutViewOptions_store(LayoutViewOptions *to, LayoutUnit fitWidth, LayoutUnit viewHeight)
{
    LayoutViewOptions v{fitWidth, viewHeight};
    __atomic_store(to, &v, __ATOMIC_RELEASE);
}
