/* The resize session: writes the current picture at a new size, scaled band by band into the
 * output. It shows nothing and edits nothing in memory; its state is the target the editor sets. */
#include <stdlib.h>
#include <string.h>

#include "imgfix.h"
#include "imgimage.h"
#include "imgsave.h"
#include "imgsessions.h"

namespace {

// Saves the current picture scaled to a target that the caller sets beforehand. Create builds the
// operations table, Attach allocates the state and installs the hooks, SetTarget fills in the
// target, and the commit hook works out the output size and writes the file. The state hangs on
// the document's priv pointer from Attach to OnClose; outside that span SetTarget and GetInfo
// answer IMGE_NO_DOCUMENT.
ImgResizeState *state_of(ImgSession *s)
{
    return s && s->document ? (ImgResizeState *)s->document->priv : NULL;
}

// Takes 64 bits because a ratio with 15 fraction bits times a side can pass 32: a ratio of 8 is
// 262144, and times 10000 that is over 2.6 billion.
int32_t q15_round(int64_t v)
{
    return ImgFix_Round(v);
}

ImgResult ImgResizeSession_OnCommit(ImgSession *s, int, int)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    ImgResizeState *st = state_of(s);
    ImgView *v = ws->view;
    /* the new size is sampled from the picture's own pixels: a deferred JPEG is decoded first */
    ImgImage *img = ImgView_Realize(v, 0) == IMGE_OK ? ImgView_GetImage(v) : NULL;
    int w = 0, h = 0, bits = 0;
    if (img)
        ImgImage_GetSize(img, &w, &h, &bits);
    // Also catches a failed decode, since w and h then keep their zeros.
    if (w < 1 || h < 1)
        return IMGE_NO_DOCUMENT;
    int W = 0, H = 0;
    ImgResize_OutputSize(w, h, st, &W, &H);
    if (W < 1 || H < 1)
        return IMGE_NO_DOCUMENT;
    // The band's pixel format and the depth given to ImgSave_Begin must agree: 8-bit pictures stay
    // 8-bit, others are written as 24-bit.
    uint32_t format = bits == 8 ? 16 : 2;
    int32_t rowBytes = ImgPixel_RowBytes(W, format);
    uint8_t *band = (uint8_t *)ImgPool_Alloc(ws->pool, rowBytes * IMG_BAND_HEIGHT, 0);
    if (!band)
        return IMGE_NO_MEMORY;
    ImgSaveJob job;
    // ImgSave_Release below runs even when ImgSave_Begin fails, so the job must start out zeroed.
    memset(&job, 0, sizeof job);
    ImgResult rc = ImgSave_Begin(ws->library, ws->pool, v, doc->savePath, doc->saveQuality, W, H, bits == 8 ? 8 : 24,
                                 &job);
    int32_t top = 0;
    for (int y = 0; !rc && y < H; y += IMG_BAND_HEIGHT) {
        int r = H - y < IMG_BAND_HEIGHT ? H - y : IMG_BAND_HEIGHT;
        // Source rows are counted with 15 fraction bits. For 1200 rows scaled to 600, a band
        // ending at output row 150 ends at a quarter of the source, row 300.
        int32_t bottom = ImgFix_Mul(ImgFix_Div((y + r) * 32768, H * 32768), h * 32768);
        // The last band is pinned to the picture's bottom edge, so rounding in the ratio cannot
        // drop or overrun source rows.
        if (y + r == H)
            bottom = h * 32768;
        ImgRect src = {0, top, w * 32768, bottom};
        ImgRect dst = {0, 0, W, r};
        ImgPixelBuffer t = {band, W, r, format};
        rc = ImgDraw_Scaled(ImgView_GetImage(v), &src, &dst, &t, 1, st->smoothing == 2, NULL, NULL);
        if (!rc)
            rc = ImgWriter_WriteRows(job.writer, band, W, y, r, rowBytes);
        // The next band starts exactly where this one ended, which leaves no gap or overlap
        // between bands.
        top = bottom;
        // A nonzero answer cancels, even after the last band at 100 percent, and ImgSave_Finish is
        // then skipped.
        if (!rc && doc->saveProgress && doc->saveProgress((y + r) * 100 / H, 1, doc->saveUser))
            rc = IMGE_CANCELLED;
    }
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, v, doc->savePath, &job);
    ImgSave_Release(&job);
    ImgPool_Free(ws->pool, band);
    if (!rc) {
        /* the view shows the new picture: fitted again the way it was */
        const int mode = ImgView_GetFitMode(v);
        ImgView_Fit(v, mode ? (uint32_t)mode : 1u);
    }
    return rc;
}

ImgResult on_leave(ImgSession *) { return IMGE_OK; }
ImgResult on_scroll(ImgSession *, int, int) { return IMGE_NOT_SUPPORTED; }
void free_nothing(int, void *) {}
void no_op(void *) {}

// Gives back what Attach took: the low-memory handler, the reserve and the state. Clearing priv
// makes state_of return NULL afterwards.
ImgResult ImgResizeSession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws) {
        ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
        ImgPool_RemoveReserve(ws->pool, IMG_VIEW_RESERVE);
        ImgPool_Free(ws->pool, doc->priv);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

// Draws nothing; it only records the picture's size in the state, from where GetInfo reports it.
ImgResult ImgResizeSession_OnDisplay(ImgSession *s, ImgDisplayPart *)
{
    ImgResizeState *st = state_of(s);
    ImgView *v = s->document->workspace->view;
    if (!v || !st)
        return IMGE_NO_DOCUMENT;
    return ImgView_GetPictureSize(v, &st->pictureWidth, &st->pictureHeight);
}

ImgResult ImgResizeSession_Attach(ImgSession *s)
{
    ImgDocument *doc = s->document;
    if (!doc)
        return IMGE_NO_DOCUMENT;
    ImgWorkspace *ws = doc->workspace;
    ImgPool_SetLowMemoryHandler(ws->pool, free_nothing, no_op, s);
    ImgPool_AddReserve(ws->pool, IMG_VIEW_RESERVE);
    if (ImgView_GetPath(ws->view))
        ImgView_Reload(ws->view, NULL, 0);
    ImgResizeState *st = (ImgResizeState *)ImgPool_Calloc(ws->pool, sizeof(ImgResizeState), 0);
    if (!st) {
        ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
        ImgPool_RemoveReserve(ws->pool, IMG_VIEW_RESERVE);
        // The handler and the reserve have just been given back, so the close hook must not run
        // and give them back again.
        doc->closeHook = NULL;
        return IMGE_NO_MEMORY;
    }
    doc->commitHook = ImgResizeSession_OnCommit;
    doc->leaveHook = on_leave;
    doc->closeHook = ImgResizeSession_OnClose;
    doc->displayHook = ImgResizeSession_OnDisplay;
    doc->redrawHook = NULL;
    doc->scrollHook = on_scroll;
    doc->priv = st;
    return IMGE_OK;
}

// Checks everything before the first write, so a refused call leaves the earlier target in place.
// Mode 1 fits inside the box and is refused only if both sides exceed 10000: 20000 x 500 passes
// there but not in modes 2 and 3.
ImgResult ImgResize_SetTarget(ImgSession *s, uint32_t fitMode, uint32_t smoothing, const int size[2])
{
    ImgResizeState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!size || (smoothing != 1 && smoothing != 2) || size[0] <= 0 || size[1] <= 0 || fitMode < 1 || fitMode > 3)
        return IMGE_BAD_ARGUMENT;
    if (fitMode == 1 ? (size[0] > 10000 && size[1] > 10000) : (size[0] > 10000 || size[1] > 10000))
        return IMGE_BAD_ARGUMENT;
    st->fitMode = (int32_t)fitMode;
    st->smoothing = (int32_t)smoothing;
    st->targetWidth = size[0];
    st->targetHeight = size[1];
    return IMGE_OK;
}

ImgResult ImgResizeSession_GetInfo(ImgSession *s, void *out)
{
    ImgResizeState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    // Copies the whole state, so the caller's buffer must hold a full ImgResizeState.
    memcpy(out, st, sizeof *st);
    return IMGE_OK;
}

ImgResult redraw_nothing(ImgSession *, uint32_t) { return IMGE_OK; }
ImgResult no_point(ImgSession *, ImgPoint *) { return IMGE_NOT_SUPPORTED; }
} // namespace

// Mode 1 fits the picture inside the target, mode 2 covers it, mode 3 takes it as it is. For 1600
// x 1200 and a target of 800 x 800 the target is the narrower: mode 1 keeps the width and gives
// 800 x 600, mode 2 keeps the height and gives 1067 x 800.
void ImgResize_OutputSize(int w, int h, const ImgResizeState *st, int *outW, int *outH)
{
    int W = st->targetWidth, H = st->targetHeight;
    int narrower = ImgFix_Div(W, H) < ImgFix_Div(w, h);
    int byWidth = st->fitMode == 1 ? narrower : !narrower;
    if (st->fitMode == 3) {
        *outW = W;
        *outH = H;
    } else if (byWidth) {
        *outW = W;
        *outH = q15_round((int64_t)ImgFix_Div(h, w) * W);
    } else {
        *outH = H;
        *outW = q15_round((int64_t)ImgFix_Div(w, h) * H);
    }
}

/* The session's own slots over the common ones the factory filled in. */
static void ImgResizeSession_InitOps(ImgResizeOps *ops)
{
    ops->common.redraw = redraw_nothing;
    ops->common.getInfo = ImgResizeSession_GetInfo;
    ops->common.imageToDisplay = no_point;
    ops->common.displayToImage = no_point;
    ops->common.attach = ImgResizeSession_Attach;
    ops->setTarget = ImgResize_SetTarget;
}

ImgResult ImgResizeSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_NO_DOCUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_RESIZE, sizeof(ImgResizeOps), 0, &s, &common);
    if (rc)
        return rc;
    // The cast holds because the table was allocated with sizeof(ImgResizeOps); common must stay
    // the first member.
    ImgResizeSession_InitOps((ImgResizeOps *)common);
    *out = s;
    return IMGE_OK;
}
