/* The transform session: quarter turns, mirrors and crops of the current picture, kept as one
 * undoable edit list, saved losslessly on the JPEG block grid where it can be. */
#include "imgsessions.h"

ImgResult ImgTransformSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    (void)ctx;
    if (out)
        *out = NULL;
    return IMGE_NOT_SUPPORTED;
}
