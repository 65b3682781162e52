/* Clip events: the handlers a placement attaches to a sprite, queued for that clip when their
 * event happens. */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

void ZovClipEvent(ZovTimeline *t, int event)
{
    if (!t->clipActions || !(t->clipEvents & event)) return;
    const uint8_t *p = t->clipActions + 4, *end = t->clipActions + t->clipActionsLength;
    while (end - p >= 2) {
        int flags = p[0] | p[1] << 8;
        if (!flags || end - p < 6) break;
        uint32_t size = p[2] | p[3] << 8 | (uint32_t)p[4] << 16 | (uint32_t)p[5] << 24;
        p += 6;
        /* A handler never reaches past its placement. */
        if (size > (uint32_t)(end - p)) size = (uint32_t)(end - p);
        /* Load and enter frame in one handler are ignored. */
        if ((flags & event) && flags != 3)
            ZovDisplayQueueActions(t->display, t, p, (int)size);
        p += size;
    }
}

void ZovDisplayClipEvent(ZovDisplay *d, int event)
{
    for (ZovTimeline *t = d->clips; t; t = t->nextClip)
        ZovClipEvent(t, event);
}
