/* The viewing session: shows the current picture, pans with keys (held keys speed up by two
 * pixels a repeat) and the pen, zooms by steps and turns the view by quarter turns. It edits
 * nothing: its commit hook refuses, and its turns are taken back when another session takes the
 * document over. */
#include "imgsessions.h"

namespace {

// Turns the view by a relative angle. A quarter turn exchanges the picture's width and height, so
// a view with a fit mode is fitted again; without one the zoom stays as it is. When the turn
// fails, the fit is skipped and the turn's error is returned.
ImgResult ImgViewSession_RotateBy(ImgWorkspace *ws, int degrees)
{
    ImgResult rc = ImgView_Rotate(ws->view, degrees);
    int mode = ImgView_GetFitMode(ws->view);
    if (!rc && mode)
        rc = ImgView_Fit(ws->view, (uint32_t)mode);
    return rc;
}

ImgResult ImgViewSession_OnCommit(ImgSession *, int, int)
{
    return IMGE_NOT_SUPPORTED;
}

// Undoes the turn on the view but keeps ws->rotation, so Attach can apply the same angle again
// later. The result of the turn is dropped: leaving reports success in either case.
ImgResult ImgViewSession_OnLeave(ImgSession *s)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (ws && ws->rotation)
        ImgViewSession_RotateBy(ws, -ws->rotation);
    return IMGE_OK;
}

/* gives back what Attach took: the pool's handler and reserve, the renderer's buffers */
void detach(ImgWorkspace *ws, void *priv)
{
    ImgPool_SetLowMemoryHandler(ws->pool, NULL, NULL, NULL);
    ImgPool_RemoveReserve(ws->pool, IMG_VIEW_RESERVE);
    ImgRenderer_Reset(ws->renderer);
    // The fit mode outlives the renderer reset, so the view is fitted once more under it.
    int mode = ImgView_GetFitMode(ws->view);
    if (mode)
        ImgView_Fit(ws->view, (uint32_t)mode);
    // priv is null here when Attach failed at its own allocation.
    ImgPool_Free(ws->pool, priv);
}

// Without a workspace argument the document's own is used. With neither there is nothing to
// detach, yet doc->priv is still cleared so that no stale pointer stays behind.
ImgResult ImgViewSession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws)
        detach(ws, doc->priv);
    doc->priv = NULL;
    return IMGE_OK;
}


// Runs when the pool is short of memory; arg is the session that Attach registered. A view of
// source kind 1 with a path is reloaded, any other gives up its level 1 renderer buffers if it has
// some.
void ImgViewSession_OnLowMemory(int, void *arg)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace((ImgSession *)arg);
    if (!ws)
        return;
    if (ws->view->sourceKind == 1 && ws->view->path)
        ImgView_Reload(ws->view, NULL, 0);
    else if (ImgRenderer_HasBuffer(ws->renderer))
        ImgRenderer_ReleaseByLevel(ws->renderer, 1);
}

void no_op(void *) {}

// Needs a document that already has its workspace. The hooks go in first, then the pool handler
// and reserve, then the private block. doc->priv is set only once everything has succeeded, and a
// failure on the way goes through detach.
ImgResult ImgViewSession_Attach(ImgSession *s)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    doc->commitHook = ImgViewSession_OnCommit;
    doc->leaveHook = ImgViewSession_OnLeave;
    doc->closeHook = ImgViewSession_OnClose;
    doc->displayHook = ImgSessionDisplay_OnDisplay;
    doc->redrawHook = ImgSessionDisplay_Redraw;
    doc->scrollHook = ImgSessionDisplay_Scroll;
    ImgPool_SetLowMemoryHandler(ws->pool, ImgViewSession_OnLowMemory, no_op, s);
    ImgPool_AddReserve(ws->pool, IMG_VIEW_RESERVE);
    void *priv = ImgPool_Calloc(ws->pool, sizeof(intptr_t), 0);
    ImgResult rc = priv ? IMGE_OK : IMGE_NO_MEMORY;
    // Counterpart of OnLeave: a turn remembered in the workspace is put back on the view.
    if (!rc && ws->rotation)
        rc = ImgViewSession_RotateBy(ws, ws->rotation);
    if (rc) {
        detach(ws, priv);
        /* the close hook of a failed open must not free the reserve twice */
        doc->closeHook = NULL;
        return ImgEngine_MapResult(rc);
    }
    ImgView_SetClampMode(ws->view, 1);
    doc->priv = priv;
    return IMGE_OK;
}


// Adapts the untyped info slot of the common operations; the caller must pass an ImgViewInfo.
ImgResult get_info(ImgSession *s, void *info)
{
    return ImgSession_GetViewInfo(s, (ImgViewInfo *)info);
}

ImgResult not_supported_rect(ImgSession *, ImgRect *, int) { return IMGE_NOT_SUPPORTED; }

} // namespace

// Sets an absolute turn: codes 1, 2 and 3 mean 90, 180 and 270 degrees, any other code upright.
// The wanted angle is stored before the early return, because OnLeave and Attach work from
// ws->rotation and not from the view.
ImgResult ImgViewSession_Rotate(ImgSession *s, uint32_t code)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws)
        return IMGE_NO_DOCUMENT;
    int want = code == 1 ? 90 : code == 2 ? 180 : code == 3 ? 270 : 0;
    ws->rotation = want;
    int have = ImgView_GetRotation(ws->view);
    if (have == want)
        return IMGE_OK;
    // The remainder keeps the sign of the difference, so a negative one is lifted into 0 to 359.
    // From 270 to 0 gives -270, which becomes a turn by 90.
    int by = (want - have) % 360;
    if (by < 0)
        by += 360;
    ImgResult rc = ImgViewSession_RotateBy(ws, by);
    int mode = ImgView_GetFitMode(ws->view);
    // Unlike the fit inside RotateBy, this one also runs after a failed turn, and its error
    // replaces the turn's. An error from the refresh below outranks both.
    if (mode) {
        ImgResult r2 = ImgView_Fit(ws->view, (uint32_t)mode);
        if (r2)
            rc = r2;
    }
    ImgResult r3 = ImgSessionDisplay_Refresh(ws);
    return r3 ? r3 : rc;
}

ImgResult ImgViewSession_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgWorkspace *ws = ImgSessionDisplay_Workspace(s);
    if (!ws)
        return IMGE_NO_DOCUMENT;
    ImgDocument *doc = s->document;
    // Scroll codes are shifted onto the key codes and pan codes onto the pen codes, so the switch
    // handles one family of each. This relies on both families listing their members in the same
    // order.
    if (type >= IMG_SCROLL_UP && type <= IMG_SCROLL_RIGHT)
        type -= IMG_SCROLL_UP - IMG_KEY_UP;
    else if (type >= IMG_PAN_RELEASED && type <= IMG_PAN_MOVED)
        type -= IMG_PAN_RELEASED - IMG_PEN_RELEASED;
    // A missing or non-positive key step counts as one pixel, so a key press still moves the
    // picture.
    int step = ws->settings && ws->settings->keyStep > 0 ? ws->settings->keyStep : 1;
    int repeat = doc->repeatStep < 1 ? 1 : doc->repeatStep;
    // Indexed by the key code itself, so the codes must run from 1 to 4 as up, down, left, right.
    // Row 0 only fills the gap.
    static const int dirs[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_DOWN: case IMG_KEY_LEFT: case IMG_KEY_RIGHT:
        ImgSessionDisplay_Pan(ws, dirs[type][0] * step, dirs[type][1] * step);
        // A single press after a held key puts the repeat back to the plain step.
        if (doc->lastKey >= IMG_KEY_UP_HELD && doc->lastKey <= IMG_KEY_RIGHT_HELD)
            ImgDocument_SetKeyRepeat(doc, step, type);
        return IMGE_OK;
    case IMG_KEY_SELECT:
        return IMGE_OK;
    case IMG_KEY_UP_HELD: case IMG_KEY_DOWN_HELD: case IMG_KEY_LEFT_HELD: case IMG_KEY_RIGHT_HELD: {
        const int *d = dirs[type - (IMG_KEY_UP_HELD - IMG_KEY_UP)];
        // Going from one held key straight to another starts again at the plain step. Staying on
        // the same key adds two: a repeatStep of 4 pans by 6, and 6 is handed on as the new
        // repeat.
        int other = doc->lastKey >= IMG_KEY_UP_HELD && doc->lastKey <= IMG_KEY_RIGHT_HELD && doc->lastKey != type;
        int amount = other ? step : repeat + 2;
        ImgSessionDisplay_Pan(ws, d[0] * amount, d[1] * amount);
        ImgDocument_SetKeyRepeat(doc, amount, type);
        return IMGE_OK;
    }
    case IMG_PEN_RELEASED: case IMG_PEN_PRESSED: case IMG_PEN_MOVED: {
        if (!point)
            return IMGE_BAD_ARGUMENT;
        // A drag starts only when the pen goes down on the picture; a press elsewhere leaves the
        // pen state alone.
        if (type == IMG_PEN_PRESSED) {
            ImgRect d;
            ImgView_GetDestRect(ws->view, &d);
            if (ImgRect_ContainsClosed(&d, point[0], point[1])) {
                doc->penState = IMG_PEN_PRESSED;
                doc->penX = point[0];
                doc->penY = point[1];
            }
            return IMGE_OK;
        }
        // Moves and releases without a drag under way are swallowed.
        if (doc->penState != IMG_PEN_PRESSED)
            return IMGE_OK;
        // Old position minus new: a pen going from 100 to 110 pans by -10. Storing the new point
        // afterwards makes each event pan by its own distance only, and a release still pans the
        // last stretch before the drag ends.
        ImgSessionDisplay_Pan(ws, doc->penX - point[0], doc->penY - point[1]);
        doc->penX = point[0];
        doc->penY = point[1];
        if (type == IMG_PEN_RELEASED)
            doc->penState = IMG_PEN_RELEASED;
        return IMGE_OK;
    }
    case IMG_ZOOM_IN: case IMG_ZOOM_OUT:
        // A refused zoom step skips the redraw and still counts as handled.
        if (ImgView_ZoomStep(ws->view, type == IMG_ZOOM_IN) == IMGE_OK)
            ImgSessionDisplay_Refresh(ws);
        return IMGE_OK;
    default:
        return IMGE_NOT_SUPPORTED;
    }
}

/* The session's own slots over the common ones the factory filled in. */
static void ImgViewSession_InitOps(ImgViewSessionOps *ops)
{
    ops->common.control = ImgViewSession_Control;
    ops->common.getInfo = get_info;
    ops->common.setRect = not_supported_rect;
    ops->common.attach = ImgViewSession_Attach;
    ops->rotate = ImgViewSession_Rotate;
}

ImgResult ImgViewSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx)
        return IMGE_NO_DOCUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_VIEW, sizeof(ImgViewSessionOps), 1, &s, &common);
    if (rc)
        return rc;
    // The cast holds because the factory was asked for sizeof(ImgViewSessionOps) and common is the
    // leading part of that type. The out pointer is written only on success.
    ImgViewSession_InitOps((ImgViewSessionOps *)common);
    *out = s;
    return IMGE_OK;
}
