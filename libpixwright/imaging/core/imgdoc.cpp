/* The workspace of the shared document, its reference count, switching from one session to
 * the next over the same document, and the engine's progress callback. */
#include <string.h>

#include "imgdecode.h"
#include "imgrealize.h"
#include "imgsession.h"

// Builds the workspace in steps that share rc: after a failing step the later ones are skipped and
// the half-built workspace goes to ImgWorkspace_Destroy. *out stays null unless every step
// succeeded. With a null path the view is created but no file is opened in it.
ImgResult ImgWorkspace_Create(ImgEngineState *st, const char *path, ImgWorkspace **out, ImgStepProgressFn progress,
                              void *record)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    if (!st || !st->pool)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = (ImgWorkspace *)ImgPool_Calloc(st->pool, sizeof *ws, 0);
    if (!ws)
        return IMGE_NO_MEMORY;
    // Settings, pool and clipboard are borrowed from the engine state, which must outlive the
    // workspace; ImgWorkspace_Destroy frees none of them.
    ws->settings = st->settings;
    ws->pool = st->pool;
    ws->clipboard = &st->clipboard;
    ws->attributes.penWidth = 1;
    ws->attributes.lineStyle = 1;
    ws->autoRefresh = 1;
    int rc = ImgEngine_CreateCodecLibrary(&ws->library);
    if (!rc) {
        /* The document's JPEGs stay undecoded: the screen decodes only the region it shows at the
           reduction its scale allows, quarter turns and mirrors change only the record, and the
           first edit that needs every pixel realises the picture. A whole 12-megapixel photo in
           memory is what the phone cannot afford. */
        ImgJpegCodec *jpeg = NULL;
        rc = ImgJpegCodec_Create(&jpeg);
        if (!rc)
            rc = ImgLib_SetDeferredCodec(ws->library, jpeg);
    }
    if (!rc) {
        ImgLib_SetMemoryLimit(ws->library, IMG_WORKSPACE_LIBRARY_LIMIT);
        rc = ImgView_Create(ws->pool, &ws->view);
    }
    if (!rc && path) {
        // A file of type 2 is opened once on its own first, so one that cannot be opened is
        // reported as IMGE_OPEN_FILE before the view starts on it.
        if (ImgFileType_FromPath(path) == 2) {
            ImgStream *s = ImgStream_Open(path, 1);
            if (!s)
                rc = IMGE_OPEN_FILE;
            ImgStream_Close(s);
        }
        if (!rc)
            rc = ImgView_OpenFile(ws->view, ws->library, path, 0, 0, progress, record);
    }
    if (!rc)
        rc = ImgRenderer_Create(ws->pool, &ws->renderer);
    if (rc) {
        ImgWorkspace_Destroy(ws);
        return ImgEngine_MapResult(rc);
    }
    *out = ws;
    return IMGE_OK;
}

// The view goes before the library it opened its file with. The workspace block goes last, because
// ws->pool is read from it for the frees before.
void ImgWorkspace_Destroy(ImgWorkspace *ws)
{
    if (!ws)
        return;
    ImgRenderer_Destroy(ws->renderer);
    ImgView_Destroy(ws->view);
    ImgPool_Free(ws->pool, ws->display.desc);
    ImgPool_Free(ws->pool, ws->display.callbacks);
    ImgLib_Destroy(ws->library);
    ImgPool_Free(ws->pool, ws);
}

ImgResult ImgDocument_AddRef(ImgDocument *doc)
{
    if (!doc)
        return IMGE_BAD_ARGUMENT;
    doc->refs++;
    return IMGE_OK;
}

ImgResult ImgDocument_Release(ImgFwContext *ctx, ImgDocument *doc)
{
    ImgEngineState *st;
    // The state is fetched before the count is touched, so a call that fails here leaves the
    // document as it was.
    if (!doc || !ctx || ImgEngine_GetState(ctx, &st) != 0)
        return IMGE_BAD_ARGUMENT;
    if (--doc->refs > 0)
        return IMGE_OK;
    // The pool pointer is copied out first, because the workspace holding it is freed before the
    // document is.
    ImgPool *pool = doc->workspace ? doc->workspace->pool : st->pool;
    ImgWorkspace_Destroy(doc->workspace);
    ImgPool_Free(pool, doc);
    // The property is overwritten with a null pointer, not removed, so a later lookup succeeds and
    // yields no document.
    ImgDocument *none = NULL;
    ImgFw_SetProperty(ctx, IMG_PROP_DOCUMENT, &none, sizeof none);
    return IMGE_OK;
}

ImgResult ImgDocument_SetKeyRepeat(ImgDocument *doc, int step, uint32_t command)
{
    if (doc) {
        doc->repeatStep = step;
        doc->lastKey = command;
    }
    return IMGE_OK;
}

ImgDocument *ImgSession_GetDocument(ImgSession *s)
{
    return s ? s->document : NULL;
}

ImgResult ImgEngine_GetProgress(ImgFwContext *ctx, ImgHostProgressFn *fn, void **user)
{
    ImgEngineState *st;
    ImgResult rc = ImgEngine_GetState(ctx, &st);
    if (rc)
        return rc;
    if (fn)
        *fn = st->progress;
    if (user)
        *user = st->progressUser;
    return IMGE_OK;
}

ImgResult ImgSession_GetProgress(ImgSession *s, ImgHostProgressFn *fn, void **user)
{
    if (!s || !s->ctx)
        return IMGE_NO_DOCUMENT;
    return ImgEngine_GetProgress(s->ctx, fn, user);
}

// Refuses one case only: a switch to class 0x90840303 while the view's stream is of type 2 with 8
// bits per pixel. With no document, or when the stream information cannot be read, the switch is
// allowed.
ImgResult ImgSession_CheckSwitch(ImgDocument *doc, uint32_t next)
{
    if (next != 0x90840303u || !doc || !doc->workspace)
        return IMGE_OK;
    ImgView *v = doc->workspace->view;
    ImgStreamInfo info = {0, 0, 0, 0};
    if (v && v->stream && ImgLib_GetStreamInfo(v->stream, v->library, &info) == 0 && (info.type & 2) &&
        info.bpp == 8)
        return IMGE_NOT_SUPPORTED;
    return IMGE_OK;
}

// *closed tells the caller whether s is gone, which the result alone does not: a failure before
// the close leaves s usable, a later one does not. A null out or a next of 0 asks only for s to be
// closed.
ImgResult ImgSession_SwitchTo(ImgSession *s, uint32_t next, ImgSession **out, int *closed)
{
    int dummy = 0;
    if (!closed)
        closed = &dummy;
    *closed = 0;
    ImgResult rc = ImgEngine_CheckClassId(next);
    if (rc)
        return rc;
    if (!s)
        return IMGE_NO_DOCUMENT;
    if (!out || next == 0) {
        if (out)
            *out = NULL;
        if (out && !s->document)
            return IMGE_BAD_ARGUMENT;
        s->ops->close(s);
        *closed = 1;
        return IMGE_OK;
    }
    *out = NULL;
    ImgDocument *doc = s->document;
    if (!doc)
        return IMGE_BAD_ARGUMENT;
    ImgFwContext *ctx = s->ctx;
    ImgSession *n = NULL;
    // The new session is created while the old one is still open, so a failure here costs nothing.
    int frc = ImgFw_CreateComponent(ctx, next, (void **)&n);
    if (frc != 0 || !n)
        return ImgEngine_MapResult(frc ? frc : IMGE_NO_DOCUMENT);
    // This extra reference keeps the document alive between the old session's close and the new
    // one's open.
    ImgDocument_AddRef(doc);
    s->ops->close(s);
    *closed = 1;
    ImgOpenParams p = {0, NULL, 0, 0, 0};
    rc = n->ops->open(n, &p);
    ImgDocument_Release(ctx, doc);
    if (!rc) {
        // Once the extra reference is dropped doc may be freed, so the document is read again from
        // the context property.
        ImgDocument *cur = NULL;
        ImgFw_GetProperty(ctx, IMG_PROP_DOCUMENT, &cur, sizeof cur);
        if (cur) {
            ImgEngineState *st = NULL;
            ImgEngine_GetState(ctx, &st);
            cur->owner = next;
            cur->penState = IMG_PEN_RELEASED;
            cur->repeatStep = st && st->settings ? st->settings->keyStep : 1;
            ImgWorkspace *ws = cur->workspace;
            if (ws && ws->display.desc)
                rc = n->ops->setDisplay(n, ws->display.desc);
            if (!rc && ws && ws->display.callbacks)
                rc = n->ops->setDisplayCallbacks(n, ws->display.callbacks);
        }
    }
    if (rc) {
        n->ops->close(n);
        return ImgEngine_MapResult(rc);
    }
    *out = n;
    return IMGE_OK;
}
