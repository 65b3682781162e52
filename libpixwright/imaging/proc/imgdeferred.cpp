/* Cropping, turning, mirroring and flipping a deferred image by its record alone. */
#include "imgdeferred.h"

// Edits a deferred image without touching pixels: a view rectangle in source coordinates says
// which part is shown, and an orientation from 0 to 7 says how it is turned. Turning and mirroring
// step the orientation through tables, while cropping maps a rectangle of the turned picture back
// into the source. Width and height are derived from both, so a change of view or a quarter turn
// must end in ImgDeferred_UpdateSize. The kind test, which gives 0 for null, relies on the shared
// header asserted at the end.
int ImgImage_IsDeferred(const void *image)
{
    return image && ((const ImgImage *)image)->kind == IMG_KIND_DEFERRED;
}

int ImgDeferred_UpdateSize(ImgDeferred *img)
{
    if (!img)
        return IMG_ERR_ARG;
    int w = img->viewX1 - img->viewX0, h = img->viewY1 - img->viewY0;
    // These four orientations exchange the axes: a 400 x 300 view in orientation 3 shows as 300 x
    // 400.
    int swapped = img->orientation == 3 || img->orientation == 5 || img->orientation == 6 || img->orientation == 7;
    img->width = swapped ? h : w;
    img->height = swapped ? w : h;
    return 0;
}

int ImgDeferred_SetView(ImgDeferred *img, ImgRect *rect)
{
    if (!img || !rect)
        return IMG_ERR_ARG;
    // The rectangle is in coordinates of the picture as now shown, and the caller's copy is
    // clipped.
    ImgRect_Clip(rect, img->width, img->height);
    if (rect->right <= rect->left || rect->bottom <= rect->top)
        return IMG_ERR_ARG;
    int x0 = rect->left, y0 = rect->top, x1 = rect->right, y1 = rect->bottom;
    int w = x1 - x0, h = y1 - y0, W = img->width, H = img->height, r = W - x1, b = H - y1;
    int vx = img->viewX0, vy = img->viewY0, left, top, right, bottom;
    switch (img->orientation) {
    case 0: left = vx + x0; top = vy + y0; right = left + w; bottom = top + h; break;
    case 1: left = vx + r; top = vy + y0; right = vx + W - x0; bottom = top + h; break;
    case 2: left = vx + x0; top = vy + b; right = left + w; bottom = top + h; break;
    // With a 400 x 300 view at 0,0, the crop 10,20 to 110,220 has r = 190 and becomes 20,190 to
    // 220,290 in the source, shown as 100 x 200.
    case 3: left = vx + y0; top = vy + r; right = left + h; bottom = top + w; break;
    case 4: left = vx + r; top = vy + b; right = vx + W - x0; bottom = top + h; break;
    case 5: left = vx + b; top = vy + x0; right = vx + H - y0; bottom = top + w; break;
    case 6: left = vx + y0; top = vy + x0; right = left + h; bottom = top + w; break;
    case 7: left = vx + b; top = vy + r; right = left + h; bottom = top + w; break;
    default: return ImgDeferred_UpdateSize(img);
    }
    img->viewX0 = left;
    img->viewY0 = top;
    img->viewX1 = right;
    img->viewY1 = bottom;
    return ImgDeferred_UpdateSize(img);
}

int ImgDeferred_Rotate(ImgDeferred *img, int degrees)
{
    // Rows are the present orientation, columns a further 90, 180 and 270 degrees clockwise.
    static const int next[8][3] = {{3, 4, 5}, {7, 2, 6}, {6, 1, 7}, {4, 5, 0},
                                   {5, 0, 3}, {0, 3, 4}, {1, 7, 2}, {2, 6, 1}};
    if (!img)
        return IMG_ERR_ARG;
    // Widened before negating, so the lowest int does not overflow. -90 becomes 270, while -360
    // becomes 360, hence the second test below.
    int a = degrees >= 0 ? degrees % 360 : 360 - ((-(int64_t)degrees) % 360);
    if (a == 0 || a == 360)
        return 0;
    if (a % 90 != 0)
        return IMG_ERR_ARG;
    if (img->orientation >= 0 && img->orientation < 8)
        img->orientation = next[img->orientation][a / 90 - 1];
    return ImgDeferred_UpdateSize(img);
}

int ImgDeferred_Mirror(ImgDeferred *img)
{
    // Mirroring never moves between the axis-exchanging orientations and the others, so the size
    // stays valid; the same holds for flipping.
    static const int mirrored[8] = {1, 0, 4, 6, 2, 7, 3, 5};
    if (!img)
        return IMG_ERR_ARG;
    if (img->orientation >= 0 && img->orientation < 8)
        img->orientation = mirrored[img->orientation];
    return 0;
}

int ImgDeferred_Flip(ImgDeferred *img)
{
    static const int flipped[8] = {2, 4, 0, 7, 1, 6, 5, 3};
    if (!img)
        return IMG_ERR_ARG;
    if (img->orientation >= 0 && img->orientation < 8)
        img->orientation = flipped[img->orientation];
    return 0;
}

#include <stddef.h>

/* every operation tells the kinds apart through the common header */
static_assert(offsetof(ImgDeferred, kind) == offsetof(ImgImage, kind) &&
                  offsetof(ImgDeferred, library) == offsetof(ImgImage, library) &&
                  offsetof(ImgDeferred, width) == offsetof(ImgImage, width) &&
                  offsetof(ImgDeferred, height) == offsetof(ImgImage, height) &&
                  offsetof(ImgDeferred, bpp) == offsetof(ImgImage, bpp) &&
                  offsetof(ImgDeferred, extraTile) == offsetof(ImgImage, extraTile),
              "the deferred record starts with the common image header");
