/* The host's picture under the movie (a wallpaper behind an animation): a bitmap of the frame
 * buffer's size that the host fills, shown by a shape at depth 0 of the root. */
#include "zovmovie.h"

#include "zovengine.h"
#include "zovport.h"

void ZovBackgroundPictureMake(ZovTimeline *t)
{
    ZovDisplay *d = t->display;
    /* The old picture goes first, its object before its characters. */
    for (ZovObject **link = &d->root.firstChild; *link; link = &(*link)->next)
        if ((*link)->character && (*link)->character->id == ZovBackgroundShapeId) {
            ZovDisplayUnlink(d, link);
            break;
        }
    ZovCharRemove(t, ZovBackgroundShapeId);
    ZovCharRemove(t, ZovBackgroundBitmapId);
    ZovSurface *s = d->surface;
    if (!s || !ZovSurfaceHasPixels(s))
        return;   /* made when a buffer is lent */
    ZovCharacter *bm = ZovCharAdd(t, ZovBackgroundBitmapId);
    ZovCharacter *sh = bm ? ZovCharAdd(t, ZovBackgroundShapeId) : NULL;
    if (!sh)
        return;
    bm->type = ZovCharBitmap;
    bm->decoded = 1;
    size_t n = (size_t)s->width * (size_t)s->height;
    if (!ZovBitmapCreate(&bm->bitmap, 5, s->width, s->height, NULL)) {
        ZovBitmapFree(&bm->bitmap);
    } else {
        if (!ZovPortFillBitmap(bm->bitmap.pixels, s->width, s->height, s->width * 4)) {
            uint32_t c = d->background == 0xFFFFFFFFu ? 0xFFFFFF : d->background;   /* 0x00BBGGRR */
            uint32_t argb = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            for (size_t i = 0; i < n; ++i) bm->bitmap.pixels[i] = argb;
        }
        /* The picture is opaque whatever the host leaves in the top byte. */
        for (size_t i = 0; i < n; ++i) bm->bitmap.pixels[i] |= 0xFF000000u;
    }
    sh->type = ZovCharShape;
    sh->tagCode = 2;
    ZovRectSet(&sh->bounds, 0, 8000, 0, 8000);
    ZovPlaceInfo info;
    ZovPortMemZero(&info, sizeof info);
    ZovMatrixIdentity(&info.matrix);
    ZovColorTransformInit(&info.cxform);
    info.flags = 2;
    info.character = sh;
    info.depth = 0;
    ZovDisplayPlace(d, &d->root, &info);
}
