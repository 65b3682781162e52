/* The session classes this library builds, registered under their identifiers. */
#include "imgsessions.h"

// Hands the framework a fixed table of class identifiers and create functions, in table order. The
// first registration that fails ends the loop and its code is returned; classes registered before
// it are not withdrawn here.
ImgResult ImgSessions_RegisterAll(ImgFwContext *ctx)
{
    static const struct {
        uint32_t id;
        ImgResult (*create)(ImgFwContext *, ImgSession **);
    } classes[] = {
        {(uint32_t)IMG_CLASS_VIEW, ImgViewSession_Create},
        {(uint32_t)IMG_CLASS_TRANSFORM, ImgTransform_Create},
        {(uint32_t)IMG_CLASS_EFFECTS, ImgEffectsSession_Create},
        {(uint32_t)IMG_CLASS_DRAW, ImgDraw_Create},
        {(uint32_t)IMG_CLASS_RESIZE, ImgResizeSession_Create},
        {(uint32_t)IMG_CLASS_TEXT, ImgTextSession_Create},
        {(uint32_t)IMG_CLASS_CLIPBOARD, ImgClipSession_Create},
        {(uint32_t)IMG_CLASS_OVERLAY, ImgOverlaySession_Create},
        {(uint32_t)IMG_CLASS_PANORAMA, ImgPanoSession_Create},
        {(uint32_t)IMG_CLASS_BORDER, ImgBorderSession_Create},
    };
    for (const auto &c : classes) {
        // The cast drops the create function's type, so the compiler no longer checks its
        // signature against ImgFwFactory.
        int rc = ImgFw_RegisterClass(ctx, c.id, (ImgFwFactory)(void *)c.create);
        if (rc)
            return rc;
    }
    return IMGE_OK;
}
