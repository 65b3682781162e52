// The renderer's part of the engine as the document core meets it (Engine_Drawing): its words of
// the engine (the edge table) and the views' thumbnails the core keeps, which only this library
// makes.
#include "drawing.h"
#include "bitmap.h"
#include "engine.h"
#include "pixels.h"
#include "surface.h"

namespace {

int copyPicture(const Bitmap *picture, Bitmap **out) { return Bitmap_copy(picture, out); }

// The thumbnail's rows count from the bottom in the crop: its top-left corner is kept.
int fitPicture(Engine_Context *ctx, Bitmap **picture, int32_t width, int32_t height)
{
    const Bitmap *b = *picture;
    if (b->width == width && b->height == height)
        return 0;
    const Rect keep = {0, b->height - height, width, b->height};
    return Bitmap_crop(ctx, picture, &keep, 0x00FFFFFFu) ? 1 : 0;
}

} // namespace

int Render_installEngineDrawing(Engine_Context *ctx)
{
    Engine_Drawing d = {};
    d.start = Render_initEdgeTable;
    d.teardown = Render_freeEdgeTable;
    d.destroyPicture = Bitmap_destroy;
    d.copyPicture = copyPicture;
    d.fitPicture = fitPicture;
    return Engine_setDrawing(ctx, &d);
}
