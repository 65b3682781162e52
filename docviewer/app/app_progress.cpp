// How far the open documents have loaded. The engine keeps the list of documents with their
// trackers and steps them from its events; the trackers are web content's load-progress records,
// which this program hands to the engine as its progress routines.
#include "app_internal.h"

#include "edr_progress.h"

#include "html_progress.h"

namespace {
int create(Engine_Context *ctx, void **out)
{
    LoadProgress *p = nullptr;
    int rc = Progress_create(ctx, &p);
    *out = p;
    return rc;
}
void addRef(void *t) { Progress_addRef(static_cast<LoadProgress *>(t)); }
void release(void *t) { Progress_release(static_cast<LoadProgress *>(t)); }
int addDone(void *t, int channel, int32_t n) { return Progress_addDone(static_cast<LoadProgress *>(t), channel, n); }
int addTotal(void *t, int channel, int32_t n) { return Progress_addTotal(static_cast<LoadProgress *>(t), channel, n); }
void get(void *t, int channel, int32_t *done, int32_t *total)
{
    Progress_get(static_cast<LoadProgress *>(t), channel, done, total);
}
} // namespace

void App_installProgressOps(void)
{
    static const Edr_ProgressOps ops = {create, addRef, release, addDone, addTotal, get};
    Edr_setProgressOps(&ops);
}

int App_Progress_open(AppContext *ctx)
{
    if (!ctx || !ctx->engine)
        return APP_ERR_NULL;
    if (ctx->progress)
        return 0;
    int rc = Edr_ProgressList_create(ctx->engine, &ctx->progress);
    if (!rc && ctx->documents)
        ctx->documents->progress = ctx->progress;
    return rc;
}

void App_Progress_close(AppContext *ctx)
{
    if (!ctx || !ctx->progress)
        return;
    if (ctx->documents)
        ctx->documents->progress = nullptr;
    Edr_ProgressList_destroy(ctx->progress);
    ctx->progress = nullptr;
}
