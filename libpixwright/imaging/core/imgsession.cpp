/* The operations every session shares: open (a file, a blank picture, or the current document),
 * close, display set-up, redraw, save and commit through the session's hooks, view queries,
 * coordinate conversion and scrolling; the progress adapters and the factory's common part. */
#include <string.h>

#include "imgexif.h"
#include "imgimage.h"
#include "imgpicture.h"
#include "imgsession.h"

// Implements the table slots that sessions have in common, working on one document that is kept as
// a property of the framework context. ImgSession_Alloc makes a session with its table behind it,
// and ImgSession_InitCommonOps fills such a table with the functions here or with refusals.
// ImgSession_Open finds or builds the document, takes a reference and calls the session's attach;
// ImgSession_Close gives the reference back. In between, display, redraw, scroll, save and commit
// calls check the chain from session to document, update shared state and pass the specific work
// to the document's hooks.
static const char kVersionSuffix[] = "26_11282005";

/* The value of percent mapped onto [from, to], or -1 when it equals the last one reported. */
static int progress_step(int percent, int from, int to, int32_t *last)
{
    // Adding 50 rounds to the nearest step. With from 20 and to 80, 33 percent gives 20 + 2030 /
    // 100 = 40; 34 percent gives 20 + 2090 / 100, again 40, so it returns -1 and the callback is
    // not bothered twice. As -1 means nothing to report, ranges must not go below zero.
    int v = from + ((to - from) * percent + 50) / 100;
    if (v == *last)
        return -1;
    *last = v;
    return v;
}

// Turns the host's answer round: zero from the callback becomes 1, anything else becomes 0. With
// no record, no callback or an unchanged value the result is 1, the same as a host answering zero.
int ImgProgress_ToHost(int percent, void *record)
{
    ImgHostProgress *r = (ImgHostProgress *)record;
    int v = r && r->callback ? progress_step(percent, r->from, r->to, &r->last) : -1;
    return v < 0 ? 1 : (r->callback(v, r->phase, r->user) ? 0 : 1);
}

// Unlike ImgProgress_ToHost, the callback's answer is passed on unchanged, so adapters can be
// chained without turning it round twice.
int ImgProgress_ToRange(int percent, void *record)
{
    ImgRangeProgress *r = (ImgRangeProgress *)record;
    int v = r && r->callback ? progress_step(percent, r->from, r->to, &r->last) : -1;
    return v < 0 ? 1 : r->callback(v, r->user);
}

// Each output is optional; a NULL pointer is skipped, and the text is written only when size is
// positive.
ImgResult ImgSession_GetVersionCommon(int *major, int *minor, int *build, char *text, int size)
{
    if (major)
        *major = 1;
    if (minor)
        *minor = 1;
    if (build)
        *build = 0;
    if (text && size > 0)
        ImgFw_FormatVersion(1, 1, 0, kVersionSuffix, text, size);
    return IMGE_OK;
}

ImgResult ImgSession_Alloc(ImgFwContext *ctx, uint32_t classId, size_t tableBytes, ImgSession **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    ImgEngineState *st;
    ImgResult rc = ImgEngine_GetState(ctx, &st);
    if (rc)
        return rc;
    if (!st->pool)
        return IMGE_NO_DOCUMENT;
    // Header and table share one zeroed block, so freeing the session frees its table too. The
    // slots are still NULL on return and must be filled before any call through ops.
    ImgSession *s = (ImgSession *)ImgPool_Calloc(st->pool, (int32_t)(sizeof(ImgSession) + tableBytes), 0);
    if (!s)
        return IMGE_NO_MEMORY;
    s->classId = classId;
    s->ctx = ctx;
    s->ops = (const ImgSessionOps *)(s + 1);
    *out = s;
    return IMGE_OK;
}

// NULL stands both for a property that cannot be read and for one that holds no document.
static ImgDocument *current_document(ImgFwContext *ctx)
{
    ImgDocument *doc = NULL;
    if (ImgFw_GetProperty(ctx, IMG_PROP_DOCUMENT, &doc, sizeof doc) != 0)
        return NULL;
    return doc;
}

// The property holds the pointer itself, not a copy of the record, hence the address of doc and
// the size of a pointer.
static ImgResult store_document(ImgFwContext *ctx, ImgDocument *doc)
{
    return ImgFw_SetProperty(ctx, IMG_PROP_DOCUMENT, &doc, sizeof doc) == 0 ? IMGE_OK : IMGE_BAD_ARGUMENT;
}

// Undoes an open whose attach failed. The close hook gets a NULL workspace here, unlike in
// ImgSession_Close, so hooks must cope with both. The document is put back as the current one and
// given at least one reference, so that the release finds it in the state it has for an ordinary
// close.
static void fail_document(ImgSession *s, ImgDocument *doc)
{
    if (doc->closeHook)
        doc->closeHook(doc, NULL);
    if (current_document(s->ctx) != doc)
        store_document(s->ctx, doc);
    if (doc->refs < 1)
        doc->refs = 1;
    ImgDocument_Release(s->ctx, doc);
}

static ImgResult open_file(ImgSession *s, ImgEngineState *st, const char *path)
{
    ImgHostProgress prog = {st->progress, st->progressUser, 0, 0, 100, 0};
    ImgDocument *doc = current_document(s->ctx);
    // An existing document is taken over as it stands, and path is then ignored. Only a new
    // document needs settings, a path and an existing file.
    if (!doc) {
        if (!st->settings)
            return IMGE_NO_DOCUMENT;
        if (!path)
            return IMGE_BAD_ARGUMENT;
        if (!ImgFile_Exists(path))
            return IMGE_NO_FILE;
        doc = (ImgDocument *)ImgPool_Calloc(st->pool, sizeof *doc, 0);
        if (!doc)
            return IMGE_NO_MEMORY;
        ImgResult rc = ImgWorkspace_Create(st, path, &doc->workspace, ImgProgress_ToHost, &prog);
        if (!rc)
            rc = store_document(s->ctx, doc);
        // Nothing refers to the new document yet, so workspace and record are freed directly
        // rather than through ImgDocument_Release.
        if (rc) {
            ImgWorkspace_Destroy(doc->workspace);
            ImgPool_Free(st->pool, doc);
            return ImgEngine_MapResult(rc);
        }
    }
    doc->owner = s->classId;
    // Settings can be missing only when a document was taken over; the key step is then 1.
    doc->repeatStep = st->settings ? st->settings->keyStep : 1;
    ImgDocument_AddRef(doc);
    s->document = doc;
    return IMGE_OK;
}

static ImgResult open_blank(ImgSession *s, ImgEngineState *st, const ImgOpenParams *p)
{
    ImgResult rc = ImgEngine_CheckClassId(s->classId);
    if (rc)
        return rc;
    // The viewing session cannot start from a blank picture, and both sides must be at least one
    // pixel.
    if (s->classId == (uint32_t)IMG_CLASS_VIEW || !st->settings || p->width <= 0 || p->height <= 0)
        return IMGE_BAD_ARGUMENT;
    /* a blank picture replaces nothing: the editor lets the last session go first */
    if (current_document(s->ctx))
        return IMGE_BAD_ARGUMENT;
    ImgHostProgress prog = {st->progress, st->progressUser, 0, 0, 100, 0};
    ImgDocument *doc = (ImgDocument *)ImgPool_Calloc(st->pool, sizeof *doc, 0);
    if (!doc)
        return IMGE_NO_MEMORY;
    doc->owner = s->classId;
    rc = ImgWorkspace_Create(st, NULL, &doc->workspace, NULL, NULL);
    void *data = NULL;
    int32_t size = 0;
    // The blank picture is made as a JPEG in memory and opened like any other source, so later
    // steps need no special case for it.
    if (!rc)
        rc = ImgPicture_CreateBlankJpeg(st->pool, p->width, p->height, p->colour, 24, &size, &data);
    if (!rc)
        rc = ImgView_OpenMemory(doc->workspace->view, doc->workspace->library, data, size, p->width, p->height,
                                ImgProgress_ToHost, &prog);
    if (!rc)
        rc = store_document(s->ctx, doc);
    if (rc) {
        // Once the view's memory field points at data, it is left to the workspace's teardown;
        // freeing it here too would release it twice. Only a buffer the view has not taken is
        // freed here.
        if (data && doc->workspace && doc->workspace->view->memory != data)
            ImgPool_Free(st->pool, data);
        ImgWorkspace_Destroy(doc->workspace);
        ImgPool_Free(st->pool, doc);
        return ImgEngine_MapResult(rc);
    }
    doc->repeatStep = st->settings->keyStep;
    ImgDocument_AddRef(doc);
    s->document = doc;
    return IMGE_OK;
}

// The session's table must have attach filled in, as it is called without a test. On success the
// session holds one reference to the document, which ImgSession_Close gives back.
ImgResult ImgSession_Open(ImgSession *s, const ImgOpenParams *p)
{
    if (!s)
        return IMGE_NO_DOCUMENT;
    if (!p)
        return IMGE_BAD_ARGUMENT;
    ImgEngineState *st;
    if (ImgEngine_GetState(s->ctx, &st) != 0)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = p->kind ? open_blank(s, st, p) : open_file(s, st, p->path);
    if (rc)
        return rc;
    rc = s->ops->attach(s);
    if (rc) {
        ImgDocument *doc = s->document;
        // The session drops its pointer before the document is released, so a later
        // ImgSession_Close finds no document and only frees the session block.
        s->document = NULL;
        fail_document(s, doc);
        return ImgEngine_MapResult(rc);
    }
    return IMGE_OK;
}

ImgResult ImgSession_Close(ImgSession *s)
{
    if (!s)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    if (doc) {
        // The pool is fetched first, because releasing the last reference may take the workspace
        // with it, and the session block is still to be freed from that pool.
        ImgPool *pool = doc->workspace ? doc->workspace->pool : NULL;
        if (doc->closeHook)
            doc->closeHook(doc, doc->workspace);
        ImgDocument_Release(s->ctx, doc);
        ImgPool_Free(pool, s);
        return IMGE_OK;
    }
    // A session that never got its document, or lost it in a failed open, is still freed here even
    // though the result is IMGE_NO_DOCUMENT. The pointer must not be used afterwards.
    ImgEngineState *st;
    ImgResult rc = ImgEngine_GetState(s->ctx, &st);
    if (rc)
        return rc;
    ImgPool_Free(st->pool, s);
    return IMGE_NO_DOCUMENT;
}

ImgResult ImgSession_SetDisplay(ImgSession *s, const ImgDisplayDesc *d)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    if (!d)
        return IMGE_BAD_ARGUMENT;
    // Displays under 32 pixels on either side are refused before anything stored changes.
    if (d->width < 32 || d->height < 32)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    /* buffers lent under the old description go back to the host that lent them */
    ImgRenderer_ReleaseByLevel(ws->renderer, 0);
    if (!ws->display.desc) {
        ws->display.desc = (ImgDisplayDesc *)ImgPool_Alloc(ws->pool, sizeof(ImgDisplayDesc), 0);
        if (!ws->display.desc)
            return IMGE_NO_MEMORY;
    }
    // The workspace keeps its own copy, allocated once and reused, so the caller's description
    // need not outlive the call. The test allows for a caller passing that very copy back.
    if (ws->display.desc != d)
        *ws->display.desc = *d;
    ws->display.width = d->width;
    ws->display.height = d->height;
    ws->display.format = d->format;
    ws->display.reserved = d->reserved;
    // The new size is already stored at this point, even when IMGE_FAILED reports that no session
    // hook could act on it.
    if (!s->document->displayHook)
        return IMGE_FAILED;
    return s->document->displayHook(s, &ws->display);
}

ImgResult ImgSession_SetDisplayCallbacks(ImgSession *s, const ImgDisplayCallbacks *c)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    // NULL leaves the present callbacks in place and counts as success.
    if (!c)
        return IMGE_OK;
    ImgWorkspace *ws = s->document->workspace;
    if (!ws->display.callbacks) {
        ws->display.callbacks = (ImgDisplayCallbacks *)ImgPool_Alloc(ws->pool, sizeof(ImgDisplayCallbacks), 0);
        if (!ws->display.callbacks)
            return IMGE_NO_MEMORY;
    }
    if (ws->display.callbacks != c)
        *ws->display.callbacks = *c;
    // The renderer points at the workspace's copy, so a later change through this function reaches
    // it without another allocation.
    if (ws->renderer)
        ws->renderer->part.callbacks = ws->display.callbacks;
    return IMGE_OK;
}

// The flag lives in both the workspace and the renderer, and the two are kept equal;
// ImgSession_Redraw relies on the workspace value to restore them.
ImgResult ImgSession_SetAutoRefresh(ImgSession *s, int on)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    s->document->workspace->autoRefresh = on;
    return ImgRenderer_SetAutoRefresh(s->document->workspace->renderer, on);
}

ImgResult ImgSession_Redraw(ImgSession *s, uint32_t flags)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    // Refreshing is switched on for the length of the hook, so that a redraw shows even when the
    // host has turned it off. Afterwards both copies of the flag are written back directly,
    // without calling the renderer's setter.
    int was = s->document->workspace->autoRefresh;
    ImgSession_SetAutoRefresh(s, 1);
    if (s->document->redrawHook)
        s->document->redrawHook(s->document, flags);
    s->document->workspace->autoRefresh = was;
    s->document->workspace->renderer->autoRefresh = was;
    return IMGE_OK;
}

// Modified means that the undo stack has something to undo.
ImgResult ImgSession_IsModified(ImgSession *s, int *modified)
{
    if (!modified)
        return IMGE_BAD_ARGUMENT;
    if (!s || !s->document)
        return IMGE_NO_DOCUMENT;
    *modified = ImgUndoStack_CanUndo(s->document->undo);
    return IMGE_OK;
}

// Saves through the session's commit hook and then switches to the class in next. On refusal or
// failure *out gives s back, so the caller still has a session to use or close, unless the switch
// had already closed it.
ImgResult ImgSession_SaveAs(ImgSession *s, const char *path, const int *quality, uint32_t next, ImgHostProgressFn fn,
                            void *user, ImgSession **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    if (!s || !s->document)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    if (!doc->commitHook) {
        *out = s;
        return IMGE_NOT_SUPPORTED;
    }
    ImgResult rc = ImgEngine_CheckClassId(next);
    if (rc) {
        *out = s;
        return ImgEngine_MapResult(rc);
    }
    // Read now because the switch may close s and release the document, while the final progress
    // call still needs the owner.
    uint32_t owner = doc->owner;
    // The caller's quality counts only for a target of type 2; other targets get 90.
    int q = 90;
    if (quality && ImgFileType_FromPath(path) == 2)
        q = *quality;
    // The hook takes only the session and two numbers, so the save's parameters travel in the
    // document. The path is borrowed from the caller, which is why it is cleared as soon as the
    // hook returns.
    doc->savePath = path;
    doc->saveQuality = q;
    doc->saveUser = user;
    doc->saving = 1;
    doc->saveNext = next;
    doc->saveProgress = fn;
    *out = NULL;
    int closed = 0;
    rc = doc->commitHook(s, 0, 1);
    doc->saving = 0;
    doc->savePath = NULL;
    if (!rc)
        rc = ImgSession_SwitchTo(s, next, out, &closed);
    if (fn && owner != (uint32_t)IMG_CLASS_VIEW)
        fn(100, 3, user);
    // After a failure s is returned only while it still exists; closed tells that the switch has
    // already ended it.
    if (rc)
        *out = closed ? NULL : s;
    return ImgEngine_MapResult(rc);
}

ImgResult ImgSession_Commit(ImgSession *s, uint32_t next, ImgSession **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    if (!s || !s->document)
        return IMGE_NO_DOCUMENT;
    int closed = 0;
    /* an unknown class is refused before the leave hook undoes anything of this session */
    ImgResult rc = ImgEngine_CheckClassId(next);
    // Both checks come before the leave hook, so a refused switch leaves this session's work as it
    // was.
    if (!rc)
        rc = ImgSession_CheckSwitch(s->document, next);
    if (!rc && s->document->leaveHook)
        rc = s->document->leaveHook(s);
    if (!rc)
        rc = ImgSession_SwitchTo(s, next, out, &closed);
    if (rc)
        *out = closed ? NULL : s;
    return ImgEngine_MapResult(rc);
}

ImgResult ImgSession_Reserved15(ImgSession *) { return IMGE_OK; }
ImgResult ImgSession_NotSupported(ImgSession *) { return IMGE_NOT_SUPPORTED; }

// Lets the view queries report any missing link, from session to workspace, as IMGE_NO_DOCUMENT.
static ImgView *view_of(ImgSession *s)
{
    if (!s || !s->document || !s->document->workspace)
        return NULL;
    return s->document->workspace->view;
}

ImgResult ImgSession_ImageToDisplay(ImgSession *s, ImgPoint *p)
{
    if (!p)
        return IMGE_BAD_ARGUMENT;
    ImgView *v = view_of(s);
    return v ? ImgView_ImageToDisplay(v, p) : IMGE_NO_DOCUMENT;
}

ImgResult ImgSession_DisplayToImage(ImgSession *s, ImgPoint *p)
{
    if (!p)
        return IMGE_BAD_ARGUMENT;
    ImgView *v = view_of(s);
    return v ? ImgView_DisplayToImage(v, p) : IMGE_NO_DOCUMENT;
}

// Turns a target position into a movement and leaves the scrolling itself to the session's hook.
ImgResult ImgSession_ScrollTo(ImgSession *s, ImgPoint *p, int pictureUnits)
{
    ImgView *v = view_of(s);
    if (!v)
        return IMGE_NO_DOCUMENT;
    if (!p)
        return IMGE_BAD_ARGUMENT;
    ImgWorkspace *ws = s->document->workspace;
    // The limits follow the unit of the point: picture size or display size. -1 is exempt on
    // either axis, and the upper limit itself is allowed: on a display 240 wide, x may be -1 or 0
    // to 240, while 241 is refused.
    int limX = pictureUnits ? v->width : ws->display.width, limY = pictureUnits ? v->height : ws->display.height;
    if ((p->x != -1 && (p->x < 0 || p->x > limX)) || (p->y != -1 && (p->y < 0 || p->y > limY)))
        return IMGE_BAD_ARGUMENT;
    int dx = 0, dy = 0;
    ImgView_ScrollTarget(v, *p, &dx, &dy, pictureUnits);
    if (!s->document->scrollHook)
        return IMGE_FAILED;
    return s->document->scrollHook(s, dx, dy);
}

ImgResult ImgSession_SetDrawAttributes(ImgSession *s, const ImgDrawAttributes *a)
{
    if (!s || !s->document || !s->document->workspace)
        return IMGE_NO_DOCUMENT;
    // NULL changes nothing and still succeeds.
    if (a)
        s->document->workspace->attributes = *a;
    return IMGE_OK;
}

ImgResult ImgSession_GetViewInfo(ImgSession *s, ImgViewInfo *info)
{
    ImgView *v = view_of(s);
    if (!v)
        return IMGE_NO_DOCUMENT;
    if (!info)
        return IMGE_BAD_ARGUMENT;
    info->width = v->width;
    info->height = v->height;
    // The source rectangle is kept in fixed point; fractions of a pixel are dropped for the
    // caller.
    info->source = {ImgFix_Trunc(v->source.left), ImgFix_Trunc(v->source.top), ImgFix_Trunc(v->source.right),
                    ImgFix_Trunc(v->source.bottom)};
    int zx = 0;
    // Only the first of the two zoom values is asked for and reported.
    ImgView_GetZoom(v, &zx, NULL);
    info->zoom = zx;
    info->fitMode = v->fitMode;
    // Degrees become quarter turns, so 270 gives 3; an angle other than 90, 180 or 270 is reported
    // as 0.
    info->rotation = v->rotation == 90 ? 1 : v->rotation == 180 ? 2 : v->rotation == 270 ? 3 : 0;
    return IMGE_OK;
}

ImgResult ImgSession_ReadExif(ImgSession *s, ImgExifInfo **out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgView *v = view_of(s);
    if (!v || !ImgView_GetPath(v))
        return IMGE_NO_DOCUMENT;
    // Reads from the file at the view's path through a stream of its own, so the view's stream and
    // its position are not disturbed.
    ImgStream *f = ImgStream_Open(ImgView_GetPath(v), 1);
    if (!f)
        return IMGE_OPEN_FILE;
    int rc = ImgExif_Read(f, out, 1);
    ImgStream_Close(f);
    return ImgEngine_MapResult(rc);
}

// One stub for each slot signature, so that a session without the operation answers with a result
// instead of leaving a NULL slot to be called.
static ImgResult unsupported_getdisplay(ImgSession *, ImgDisplayDesc *) { return IMGE_NOT_SUPPORTED; }
static ImgResult unsupported_control(ImgSession *, uint32_t, int *) { return IMGE_NOT_SUPPORTED; }
static ImgResult unsupported_info(ImgSession *, void *) { return IMGE_NOT_SUPPORTED; }
static ImgResult unsupported_rect(ImgSession *, ImgRect *, int) { return IMGE_NOT_SUPPORTED; }
static ImgResult unsupported_mode(ImgSession *, uint32_t) { return IMGE_NOT_SUPPORTED; }
static ImgResult unsupported_zoom(ImgSession *, int) { return IMGE_NOT_SUPPORTED; }
static ImgResult empty_slot(ImgSession *) { return IMGE_OK; }

// Run this before a session sets its own slots, since it overwrites all the common ones.
// getClassId, getVersion and attach are left NULL and have no shared version to fall back on: the
// session has to supply them, and ImgSession_Open calls attach at once.
void ImgSession_InitCommonOps(ImgSessionOps *o)
{
    o->open = ImgSession_Open;
    o->close = ImgSession_Close;
    o->getClassId = NULL;
    o->getVersion = NULL;
    o->reset = ImgSession_NotSupported;
    o->control = unsupported_control;
    o->setDisplay = ImgSession_SetDisplay;
    o->getDisplay = unsupported_getdisplay;
    o->redraw = ImgSession_Redraw;
    o->getInfo = unsupported_info;
    o->setDisplayCallbacks = ImgSession_SetDisplayCallbacks;
    o->isModified = ImgSession_IsModified;
    o->undo = ImgSession_NotSupported;
    o->saveAs = ImgSession_SaveAs;
    o->commit = ImgSession_Commit;
    o->reserved15 = ImgSession_Reserved15;
    o->reserved16 = empty_slot;
    o->setRect = unsupported_rect;
    o->imageToDisplay = ImgSession_ImageToDisplay;
    o->displayToImage = ImgSession_DisplayToImage;
    o->setFitMode = unsupported_mode;
    o->scrollTo = ImgSession_ScrollTo;
    o->setZoom = unsupported_zoom;
    o->setAutoRefresh = ImgSession_SetAutoRefresh;
    o->setDrawAttributes = ImgSession_SetDrawAttributes;
    o->getViewInfo = ImgSession_GetViewInfo;
    o->attach = NULL;
}
