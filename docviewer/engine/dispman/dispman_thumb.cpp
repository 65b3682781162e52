// "DispMan_tnUpdater": the thread that renders page thumbnails while no navigation is in flight.
// Page thumbnails live in layout's page views, which do not exist yet: the thread runs, answers
// stop requests and wakes, and keeps no requests of its own until they do.
#include "dispman_internal.h"

namespace {

void thumbBody(void *arg)
{
    Dispman *dm = (Dispman *)arg;
    for (;;) {
        int rc = Pal_Sem_waitOrStop(&dm->thumbSem);
        if (rc == EDR_STOPPED)
            return;
    }
}

} // namespace

int Dispman_thumbStart(Dispman *dm)
{
    return Pal_Thread_create(dm->ctx, &dm->thumbUpdater, 0, thumbBody, dm, "DispMan_tnUpdater", 16384);
}

void Dispman_thumbClear(Dispman *, int) {}

void Dispman_wakeThumbnails(Dispman *dm)
{
    Pal_Mutex_lock(&dm->navMutex);
    int idle = dm->navigations == 0;
    Pal_Mutex_unlock(&dm->navMutex);
    if (idle)
        Pal_Sem_post(&dm->thumbSem);
}

void Dispman_thumbHook(Dispman *dm, const Dispman_ViewKeys *, int kind)
{
    if (kind == 1)
        Pal_Sem_post(&dm->thumbSem);
    else
        Dispman_wakeThumbnails(dm);
}
