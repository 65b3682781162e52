/* Clip events: the handlers a placement attaches to a sprite, queued for that clip when their
 * event happens. */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

/* Queues t's handlers for event, to run with target's script object. */
static void queueHandlers(ZovTimeline *t, int event, ZovTimeline *target)
{
    if (!t->clipActions || !(t->clipEvents & event) || !target) return;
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
            ZovDisplayQueueActions(t->display, target, p, (int)size);
        p += size;
    }
}

void ZovClipEvent(ZovTimeline *t, int event) { queueHandlers(t, event, t); }

/* A clip leaving the display list: its unload handlers, and those of the clips inside it, are
 * queued before anything is freed and run once the removal is over, with the nearest timeline
 * that stays (the clip itself is gone by then; running them during the removal could change the
 * list being taken apart). */
void ZovClipUnload(ZovObject *o, ZovTimeline *survivor)
{
    /* A level or a movie loaded into a clip takes its image, and the handlers' code in it, along:
     * nothing inside it may wait in the queue (its handlers ran at once, before the removal). */
    if (!survivor || (o->timeline && o->timeline->owner == o->timeline)) return;
    if (o->timeline) queueHandlers(o->timeline, 4, survivor);
    for (ZovObject *c = o->firstChild; c; c = c->next)
        ZovClipUnload(c, survivor);
}

void ZovClipQueueUnloadTree(ZovObject *o)
{
    if (o->timeline) queueHandlers(o->timeline, 4, o->timeline);
    for (ZovObject *c = o->firstChild; c; c = c->next)
        ZovClipQueueUnloadTree(c);
}

void ZovDisplayClipEvent(ZovDisplay *d, int event)
{
    for (ZovTimeline *t = d->clips; t; t = t->nextClip)
        ZovClipEvent(t, event);
}
