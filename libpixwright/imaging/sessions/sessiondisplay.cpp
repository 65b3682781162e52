/* What the sessions that show the picture through the renderer share: the display hook, a
 * whole redraw, a refresh after a geometry change, and panning. */
#include <string.h>

#include "imgsave.h"
#include "imgsessions.h"

// Drives the view and renderer of a session's workspace and supplies the parts that session
// classes are built from. ImgSessions_New lays out a session and its table, AttachEditing gives
// its document state, undo and hooks, and OnDisplay binds the renderer to a display. Fit and zoom
// changes go to the view first and then through Refresh to the screen. The two save functions
// write the picture through a caller's filter, either whole or by regions.
ImgWorkspace *ImgSessionDisplay_Workspace(ImgSession *s)
{
    return s && s->document ? s->document->workspace : NULL;
}

// Older dirty areas are dropped first, since the single rectangle added next covers the whole
// display.
void ImgSessionDisplay_RedrawAll(ImgWorkspace *ws)
{
    ImgRenderer *r = ws->renderer;
    ImgRenderer_ClearDirty(r);
    ImgRect all = {0, 0, ws->display.width, ws->display.height};
    ImgRenderer_Invalidate(r, &all);
    ImgRenderer_Refresh(r, 1);
}

// Renders the picture anew and then shows it all. If drawing fails, the display is not refreshed
// and the code is returned.
ImgResult ImgSessionDisplay_Refresh(ImgWorkspace *ws)
{
    if (!ImgRenderer_HasBuffer(ws->renderer))
        ImgRenderer_Clear(ws->renderer);
    ImgResult rc = ImgRenderer_Draw(ws->renderer);
    if (!rc)
        ImgSessionDisplay_RedrawAll(ws);
    return rc;
}

// Finds where an area lies in the buffer handed to a drawing hook. A buffer of the display's size
// uses display coordinates; another size is taken to hold just the area, so its corner becomes the
// origin. On a 240 x 320 display, area (100, 60)-(150, 100) in a 50 x 40 buffer gives origin (100,
// 60) and clip (0, 0)-(50, 40). Returns 0 when nothing of the area falls inside the buffer.
int ImgSessionDisplay_DrawnArea(const ImgWorkspace *ws, const ImgPixelBuffer *t, const ImgRect *area,
                                ImgDrawnArea *out)
{
    out->stride = ImgPixel_RowBytes(t->width, t->format);
    out->ox = out->oy = 0;
    if (t->width != ws->display.width || t->height != ws->display.height) {
        out->ox = area->left;
        out->oy = area->top;
    }
    out->clip = {area->left - out->ox, area->top - out->oy, area->right - out->ox, area->bottom - out->oy};
    const ImgRect whole = {0, 0, t->width, t->height};
    return ImgRect_Intersect(&out->clip, &out->clip, &whole) ? 1 : 0;
}

ImgResult ImgSessionDisplay_Pan(ImgWorkspace *ws, int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return IMGE_OK;
    /* amounts move the window over the picture: the display content moves the other way */
    return ImgRenderer_Scroll(ws->renderer, dx, dy);
}

// Sets the view's display rectangle before configuring the renderer with that view. The session
// must already have a document and workspace, as neither is checked.
ImgResult ImgSessionDisplay_OnDisplay(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    ImgRect d = {0, 0, part->width, part->height};
    ImgResult rc = ImgView_SetDisplayRect(ws->view, &d);
    if (rc)
        return rc;
    ImgHostProgress prog = {NULL, NULL, 0, 0, 100, 0};
    ImgSession_GetProgress(s, &prog.callback, &prog.user);
    ImgRenderer_SetProgress(ws->renderer, ImgProgress_ToHost, &prog);
    rc = ImgRenderer_Configure(ws->renderer, ws->view, part, IMG_RENDER_BUFFER | IMG_RENDER_BACK_A);
    if (!rc) {
        if (!ImgRenderer_HasBuffer(ws->renderer))
            ImgRenderer_Clear(ws->renderer);
        else
            ImgSessionDisplay_RedrawAll(ws);
    }
    // prog lives on this stack frame, so the renderer must let go of it before returning, whether
    // or not configuring succeeded.
    ImgRenderer_SetProgress(ws->renderer, NULL, NULL);
    return rc;
}

void ImgSessionDisplay_TakeBack(ImgSession *s)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws || !ws->renderer->configured || !s->document->displayHook)
        return;
    // Works on a copy because the hook may pass the part to ImgRenderer_Configure on the very
    // renderer that owns the original.
    ImgDisplayPart part = ws->renderer->part;
    s->document->displayHook(s, &part);
}

/* The after-draw hooks (tone, effect previews, shapes) change the pixels they are handed, so a
 * whole redraw renders the picture afresh before they run; showing the buffer again would apply
 * them a second time. */
ImgResult ImgSessionDisplay_Redraw(ImgDocument *doc, uint32_t)
{
    if (doc && doc->workspace)
        ImgSessionDisplay_Refresh(doc->workspace);
    return IMGE_OK;
}

ImgResult ImgSessionDisplay_Scroll(ImgSession *s, int dx, int dy)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    return ws ? ImgSessionDisplay_Pan(ws, dx, dy) : IMGE_NO_DOCUMENT;
}

ImgResult ImgSession_GetClassIdCommon(ImgSession *s, uint32_t *id)
{
    if (!id)
        return IMGE_BAD_ARGUMENT;
    *id = s->classId;
    return IMGE_OK;
}

ImgResult ImgSessionDisplay_SetFitMode(ImgSession *s, uint32_t mode)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws)
        return IMGE_NO_DOCUMENT;
    ImgResult rc = ImgView_Fit(ws->view, mode);
    return rc ? rc : ImgSessionDisplay_Refresh(ws);
}

ImgResult ImgSessionDisplay_SetZoom(ImgSession *s, int zoom)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws)
        return IMGE_NO_DOCUMENT;
    // Refused before the view is touched, so the current zoom and the screen stay as they are.
    if (zoom == 0)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = ImgView_SetZoom(ws->view, zoom);
    return rc ? rc : ImgSessionDisplay_Refresh(ws);
}

ImgResult ImgSession_GetVersionSlot(ImgSession *, int *major, int *minor, int *build, char *text, int size)
{
    return ImgSession_GetVersionCommon(major, minor, build, text, size);
}

static ImgResult leave_nothing(ImgSession *)
{
    return IMGE_OK;
}

/* An editing session keeps no cache the pool could take back. */
static void free_nothing(int, void *) {}
static void keep_nothing(void *) {}

// Allocates the state and a one-level undo stack before changing the document, so on failure only
// closeHook is altered. On success the state is both returned and kept in priv.
void *ImgSessionDisplay_AttachEditing(ImgSession *s, int32_t stateBytes, ImgReleaseFn releaseUndo,
                                      ImgCommitHook commit, ImgCloseHook close, ImgDisplayHook display,
                                      int32_t reserve)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    void *st = ImgPool_Calloc(ws->pool, stateBytes, 0);
    ImgUndoStack *undo = ImgUndoStack_Create(1, releaseUndo, ws->pool);
    if (!st || !undo) {
        ImgPool_Free(ws->pool, st);
        ImgUndoStack_Destroy(undo);
        /* the close hook of a failed open must not give back what was never taken */
        doc->closeHook = NULL;
        return NULL;
    }
    doc->commitHook = commit;
    doc->leaveHook = leave_nothing;
    doc->closeHook = close;
    doc->displayHook = display;
    doc->redrawHook = ImgSessionDisplay_Redraw;
    doc->scrollHook = ImgSessionDisplay_Scroll;
    // The old undo stack goes only once its replacement exists.
    ImgUndoStack_Destroy(doc->undo);
    doc->undo = undo;
    doc->priv = st;
    // Taken last, after nothing can fail any more; the close path must pass the same amount to
    // DetachPool.
    ImgPool_AddReserve(ws->pool, reserve);
    ImgPool_SetLowMemoryHandler(ws->pool, free_nothing, keep_nothing, s);
    ImgView_SetClampMode(ws->view, 1);
    return st;
}

// Undoes only the pool settings made by AttachEditing; the state and the undo stack are left to
// the caller.
void ImgSessionDisplay_DetachPool(ImgWorkspace *ws, int32_t reserve)
{
    if (!ws || !ws->pool)
        return;
    ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
    ImgPool_RemoveReserve(ws->pool, reserve);
}

ImgResult ImgSessions_New(ImgFwContext *ctx, uint32_t classId, size_t opsBytes, int showsPicture, ImgSession **out,
                          ImgSessionOps **ops)
{
    ImgSession *s = NULL;
    ImgResult rc = ImgSession_Alloc(ctx, classId, opsBytes, &s);
    if (rc)
        return rc;
    // The operations table sits directly behind the session in one allocation, so opsBytes must
    // cover at least an ImgSessionOps. A class with more slots puts them after the common ones.
    ImgSessionOps *common = (ImgSessionOps *)(s + 1);
    ImgSession_InitCommonOps(common);
    common->getClassId = ImgSession_GetClassIdCommon;
    common->getVersion = ImgSession_GetVersionSlot;
    // Without a shown picture, the fit and zoom slots stay as ImgSession_InitCommonOps left them.
    if (showsPicture) {
        common->setFitMode = ImgSessionDisplay_SetFitMode;
        common->setZoom = ImgSessionDisplay_SetZoom;
    }
    *out = s;
    *ops = common;
    return IMGE_OK;
}

ImgResult ImgSessionDisplay_SaveFiltered(ImgSession *s, ImgBandFilterFn filter, void *arg)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    ImgView *v = ws->view;
    ImgRenderer_ReleaseByLevel(ws->renderer, 0);
    ImgSaveJob job;
    // Zeroed before decoding, because a failed ImgView_Realize skips ImgSave_Begin but still
    // reaches ImgSave_Release.
    memset(&job, 0, sizeof job);
    ImgResult rc = ImgView_Realize(v, 0);
    if (!rc)
        rc = ImgSave_Begin(ws->library, ws->pool, v, doc->savePath, doc->saveQuality, v->width, v->height, 24, &job);
    if (!rc) {
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        // Pixels run from the job's reader through the filter to its writer; the file is finished
        // only if this succeeds.
        rc = ImgBand_Copy(ws->pool, arg, NULL, NULL, filter, NULL, job.reader, job.writer, ImgProgress_ToHost, &prog);
    }
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, v, doc->savePath, &job);
    ImgSave_Release(&job);
    return rc;
}

// Applies the items only within their own rectangles when the JPEG allows it, and otherwise
// filters the whole picture. Both callbacks get the same arg and should produce the same look.
ImgResult ImgSessionDisplay_SaveItems(ImgSession *s, int (*itemRects)(void *arg, ImgRect *out),
                                      ImgJpegRegionPixelFn region, ImgBandFilterFn filter, void *arg)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    if (!ImgJpegRegion_IsPossible(ws->library, ws->view, doc->savePath, 0))
        return ImgSessionDisplay_SaveFiltered(s, filter, arg);
    // itemRects is called twice: with NULL to count, then to fill an array of that size, so the
    // count must not change in between. With no items, a NULL array and a count of 0 are passed
    // on.
    int n = itemRects(arg, NULL);
    ImgRect *rects = n > 0 ? (ImgRect *)ImgPool_Alloc(ws->pool, (int32_t)(sizeof(ImgRect) * n), 0) : NULL;
    if (n > 0 && !rects)
        return IMGE_NO_MEMORY;
    if (rects)
        itemRects(arg, rects);
    ImgRenderer_ReleaseByLevel(ws->renderer, 0);
    ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
    ImgResult rc = ImgJpegRegion_Apply(ws->pool, ws->view, doc->savePath, rects, n > 0 ? n : 0, region, arg,
                                       ImgProgress_ToHost, &prog);
    ImgPool_Free(ws->pool, rects);
    return rc;
}

// Formats not named here count as 3 bytes, so a new format of another size needs its own case.
int ImgSessionDisplay_PixelBytes(uint32_t format)
{
    return format == 16 ? 1 : format == 5 || format == 6 ? 2 : 3;
}
