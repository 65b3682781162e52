/* Rotation by any whole number of degrees, clockwise on screen. Tiles keep their rows bottom-up,
 * so the pixel arithmetic works in memory rows; the free angle samples the old picture at the
 * nearest pixel with the engine's own sine. */
#include "imgrealize.h"
#include "imgrotate.h"

#include "imgdeferred.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Brings the angle into -pi/2..3pi/2, folds the upper half down, and evaluates an odd polynomial
// on the quarter-turn fraction u, which then lies within -1..1 where the polynomial is accurate.
double ImgMath_Sin(double x)
{
    const double pi = 3.14159265358979323846;
    /* far-off or non-finite arguments would keep the reduction loops below turning forever */
    if (!isfinite(x))
        return NAN;
    // fmod keeps the sign and leaves less than one full turn either way, so the loops below have
    // at most a step or so to finish.
    if (fabs(x) > 1e6)
        x = fmod(x, 2 * pi);
    while (x < -pi / 2)
        x += 2 * pi;
    while (x > 3 * pi / 2)
        x -= 2 * pi;
    int negate = 0;
    // Uses sin(x) = -sin(x - pi): an x of 2 becomes about -1.14 and the result is negated.
    if (x > pi / 2) {
        x -= pi;
        negate = 1;
    }
    double u = x / 1.57079632679, s = u * u;
    double r = u * (1.57079631847 - s * (0.64596371106 - s * (0.07968967928 - s * (0.00467376557 - s * 0.00015148419))));
    return negate ? -r : r;
}

// Writes the turned pixels into the fresh block and leaves the old one unchanged. Fresh must
// already have the turned size, with width and height swapped for 90 and 270. Both blocks are
// locked together and unlocked on the way out.
int ImgTile_TurnPixels(ImgImage *img, const ImgTile *tile, ImgBlock *fresh, int angle)
{
    ImgLibrary *lib = img->library;
    void *om = NULL, *nm = NULL;
    int rc = ImgBlock_Lock(lib, tile->block, 1, &om);
    if (rc != 0)
        return rc;
    rc = ImgBlock_Lock(lib, fresh, 0, &nm);
    if (rc != 0) {
        ImgBlock_Unlock(lib, tile->block);
        return rc;
    }
    int w = tile->width, h = tile->height, bp = img->bpp / 8;
    if (bp == 1 || bp == 3) {
        int oldRow = ImgLib_RowBytes(lib, w, img->bpp);
        int newW = angle == 180 ? w : h, newH = angle == 180 ? h : w;
        int newRow = ImgLib_RowBytes(lib, newW, img->bpp);
        for (int k = 0; k < newH; ++k) {
            uint8_t *d = (uint8_t *)nm + (size_t)k * newRow;
            for (int i = 0; i < newW; ++i, d += bp) {
                // Each target pixel asks which old pixel lands on it. For a 90 turn of a 3x2 tile,
                // target row 0, column 0 reads old row 0, column 2: counted from the bottom, the
                // bottom right corner moves to the bottom left.
                int m, x; /* old memory row and column */
                if (angle == 90) {
                    m = i;
                    x = w - 1 - k;
                } else if (angle == 180) {
                    m = h - 1 - k;
                    x = w - 1 - i;
                } else {
                    m = h - 1 - i;
                    x = k;
                }
                memcpy(d, (uint8_t *)om + (size_t)m * oldRow + (size_t)x * bp, (size_t)bp);
            }
        }
    }
    ImgBlock_Unlock(lib, fresh);
    ImgBlock_Unlock(lib, tile->block);
    return 0;
}

// Turns one tile's pixels and swaps its size, but not its x, y or place in the grid;
// ImgImage_QuarterTurn settles those once all tiles are done.
int ImgTile_Turn(ImgImage *img, int angle, int tileIndex)
{
    ImgTile *t = &img->tiles[tileIndex];
    if (!t->block)
        return 0;
    int nw = angle == 180 ? t->width : t->height, nh = angle == 180 ? t->height : t->width;
    ImgBlock *fresh = NULL;
    int rc = ImgBlock_Alloc(img->library, nw, nh, img->bpp, &fresh);
    if (rc != 0)
        return rc;
    rc = ImgTile_TurnPixels(img, t, fresh, angle);
    if (rc != 0) {
        ImgBlock_Free(img->library, fresh);
        return rc;
    }
    // The old block is given up only after the new one is filled, so a failed allocation or lock
    // leaves this tile as it was.
    ImgBlock_Free(img->library, t->block);
    t->block = fresh;
    t->width = nw;
    t->height = nh;
    return 0;
}

// Rearranges the tile records, moving block ownership with them, and swaps the image's width and
// height for 90 and 270. The new table is allocated before anything changes, so running out of
// memory leaves the grid intact. Tile positions are stale afterwards.
int ImgImage_TurnTileGrid(ImgImage *img, int angle)
{
    int across = img->tilesAcross, down = img->tilesDown;
    ImgTile *table = (ImgTile *)malloc((size_t)across * down * sizeof(ImgTile));
    if (!table)
        return IMG_ERR_NOMEM;
    int newAcross = angle == 180 ? across : down, newDown = angle == 180 ? down : across;
    for (int row = 0; row < newDown; ++row)
        for (int col = 0; col < newAcross; ++col) {
            // With 3 tiles across and 2 down, a 90 turn gives 2 across and 3 down; the new top
            // left tile comes from old row 1, column 0, the bottom left one.
            int r, c;
            if (angle == 90) {
                r = down - 1 - col;
                c = row;
            } else if (angle == 180) {
                r = down - 1 - row;
                c = across - 1 - col;
            } else {
                r = col;
                c = across - 1 - row;
            }
            table[row * newAcross + col] = img->tiles[r * across + c];
        }
    free(img->tiles);
    img->tiles = table;
    if (angle != 180) {
        img->tilesAcross = newAcross;
        img->tilesDown = newDown;
        int w = img->width;
        img->width = img->height;
        img->height = w;
    }
    return 0;
}

int ImgImage_QuarterTurn(ImgImage *img, int angle, ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_ARG;
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n; ++i) {
        int rc = ImgTile_Turn(img, angle, i);
        if (rc != 0)
            return rc;
        /* stopping between tiles would leave turned tiles in an unturned grid */
        if (progress && !progress(100 * (i + 1) / n, user) && i + 1 < n) {
            for (int j = i; j >= 0; --j)
                ImgTile_Turn(img, 360 - angle, j); /* turned back: the image stays as it was */
            return IMG_ERR_CANCELLED;
        }
    }
    int rc = ImgImage_TurnTileGrid(img, angle);
    if (rc != 0)
        return rc;
    // Positions are rebuilt as running sums of the turned sizes. The short edge tiles may now come
    // first: rows 128 and 72 high become, after a 90 turn, columns 72 and 128 wide starting at 0
    // and 72.
    for (int r = 0, y = 0; r < img->tilesDown; y += img->tiles[r * img->tilesAcross].height, ++r)
        for (int c = 0, x = 0; c < img->tilesAcross; x += img->tiles[r * img->tilesAcross + c].width, ++c) {
            img->tiles[r * img->tilesAcross + c].x = x;
            img->tiles[r * img->tilesAcross + c].y = y;
        }
    return 0;
}

// Walks the new tile's pixels in screen order and turns each position back into the old picture,
// so no pixel of the new tile stays unset, as could happen when pushing old pixels forward.
int ImgImage_RotateFillTile(ImgImage *fresh, int k, const ImgRotateSource *from)
{
    if (!fresh || !fresh->tiles || !from || !from->rows || k < 0 || k >= fresh->tilesAcross * fresh->tilesDown)
        return IMG_ERR_ARG;
    ImgLibrary *lib = fresh->library;
    ImgTile *t = &fresh->tiles[k];
    const int bp = fresh->bpp / 8, W = from->width, H = from->height;
    const double cs = from->cosine, sn = from->sine;
    // The fill has red in its lowest byte while pixels are stored blue first, hence the reversed
    // order.
    const uint8_t fb[3] = {(uint8_t)(from->fill >> 16), (uint8_t)(from->fill >> 8), (uint8_t)from->fill};
    const uint8_t grey = (uint8_t)ImgColour_Grey(from->fill);
    void *mem = NULL;
    int rc = ImgBlock_Lock(lib, t->block, 0, &mem);
    if (rc != 0)
        return rc;
    int row = ImgLib_RowBytes(lib, t->width, fresh->bpp);
    for (int ty = 0; ty < t->height; ++ty) {
        uint8_t *d = (uint8_t *)mem + (size_t)ImgImage_StoredRow(fresh, t->height, ty) * row;
        // Adding minX and minY moves from the new image's pixel grid to coordinates around the old
        // top left corner, the point the turn is made about.
        double Y = t->y + ty + from->minY;
        for (int tx = 0; tx < t->width; ++tx, d += bp) {
            double X = t->x + tx + from->minX;
            // This is the inverse turn, with the sine's sign swapped. The cast cuts towards zero,
            // so a result between -1 and 0 still lands on edge pixel 0 instead of the fill.
            int sx = (int)(X * cs + Y * sn - 0.5), sy = (int)(Y * cs - X * sn - 0.5);
            // Positions in the corners turn back to places outside the old picture, so the bounds
            // must be tested before the row is addressed. Rows were copied bottom-up, hence H - 1
            // - sy.
            if (sx >= 0 && sx < W && sy >= 0 && sy < H)
                memcpy(d, from->rows + (size_t)(H - 1 - sy) * from->stride + (size_t)sx * bp, (size_t)bp);
            else if (bp == 3)
                memcpy(d, fb, 3);
            else
                *d = grey;
        }
    }
    ImgBlock_Unlock(lib, t->block);
    return 0;
}

// Copies the picture into one flat buffer, since a new tile may draw on pixels from several old
// tiles, then builds a separate image tile by tile and puts it in place of the old at the end.
// Progress runs 10, 20, 30, then 30..100 over the tiles.
int ImgImage_RotateFree(ImgImage *img, int angle, uint32_t fill, ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_ARG;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    const double pi = 3.14159265358979323846;
    // The cosine is taken as the sine a quarter turn further on, so both come from the same
    // approximation.
    double theta = angle * (pi / 2) / 90, cs = ImgMath_Sin(theta + pi / 2), sn = ImgMath_Sin(theta);
    int W = img->width, H = img->height;
    int stride = ImgLib_FixedRowBytes(W, img->bpp);
    // Limits the whole buffer to what a signed 32-bit size can hold; the product is formed in 64
    // bits so that it can't overflow before the test.
    if (stride == 0 || (int64_t)stride * H > INT32_MAX)
        return IMG_ERR_NOMEM;
    uint8_t *buf = (uint8_t *)malloc((size_t)stride * H);
    if (!buf)
        return IMG_ERR_NOMEM;
    if (progress && !progress(10, user)) {
        free(buf);
        return IMG_ERR_CANCELLED;
    }
    ImgRect all = {0, 0, W, H};
    if (!ImgImage_CopyRect(img, &all, buf, stride, 1, 0)) {
        free(buf);
        return IMG_ERR_ROWS;
    }
    if (progress && !progress(20, user)) {
        free(buf);
        return IMG_ERR_CANCELLED;
    }
    // Turned places of the picture's corners; the fourth is the origin, which stays at 0. A
    // 100x100 picture at 45 degrees gives x from -70 to 70 and y from 0 to 141, so the new image
    // is 140x141.
    int xs[4] = {(int)(W * cs), (int)(-H * sn), (int)(W * cs - H * sn), 0};
    int ys[4] = {(int)(W * sn), (int)(H * cs), (int)(W * sn + H * cs), 0};
    int minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < 4; ++i) {
        minX = xs[i] < minX ? xs[i] : minX;
        maxX = xs[i] > maxX ? xs[i] : maxX;
        minY = ys[i] < minY ? ys[i] : minY;
        maxY = ys[i] > maxY ? ys[i] : maxY;
    }
    int nw = (maxX > 0 ? maxX : 0) - minX, nh = (maxY > 0 ? maxY : 0) - minY;
    nw = nw < 1 ? 1 : nw;
    nh = nh < 1 ? 1 : nh;
    ImgLibrary *lib = img->library;
    int tile = img->tileSize;
    // Raises the tile size to the longer side of the new image if needed, so one tile covers it
    // all.
    if (lib->singleTile)
        tile = tile > nw ? (tile > nh ? tile : nh) : (nw > nh ? nw : nh);
    /* the old tiles stay until the new image is whole, so a failure leaves the picture as it was */
    ImgImage *fresh = NULL;
    int rc = ImgImage_Create(lib, nw, nh, img->bpp, img->xResolution, img->yResolution, tile, 1, &fresh);
    if (rc == 0 && progress && !progress(30, user))
        rc = IMG_ERR_CANCELLED;
    int n = fresh ? fresh->tilesAcross * fresh->tilesDown : 0;
    const ImgRotateSource from = {buf, stride, W, H, minX, minY, cs, sn, fill};
    for (int k = 0; k < n && rc == 0; ++k) {
        rc = ImgImage_RotateFillTile(fresh, k, &from);
        if (rc != 0)
            break;
        if (progress && !progress(30 + 70 * (k + 1) / n, user) && k + 1 < n)
            rc = IMG_ERR_CANCELLED;
    }
    // The source record only borrows this buffer, so it is freed after the last tile, on success
    // and failure alike.
    free(buf);
    if (rc != 0) {
        ImgImage_Destroy(fresh);
        return rc;
    }
    return ImgImage_Assign(img, fresh);
}

int ImgImage_Rotate(ImgImage *img, int angle, uint32_t fill, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    // C++ keeps the sign of the remainder, so -90 stays -90 here and becomes 270 below; 450
    // becomes 90.
    angle %= 360;
    if (angle < 0)
        angle += 360;
    if (img->kind == IMG_KIND_DEFERRED) {
        // Multiples of 90 are left to the deferred image itself, with no realisation; other angles
        // need actual pixels.
        if (angle % 90 == 0)
            return ImgDeferred_Rotate((ImgDeferred *)img, angle);
        int realised = ImgImage_RealizeForEdit(img);
        if (realised != 0)
            return realised;
    }
    if (img->kind != IMG_KIND_TILED)
        return IMG_ERR_ARG;
    // Reversing the row order reverses the direction of a quarter turn, so 90 is passed on as 270
    // and 180 stays itself. Zero is kept out because 360 would slip past the test below and be
    // taken for a quarter turn.
    if (angle != 0 && img->library->singleTile && img->library->topDown)
        angle = 360 - angle;
    if (angle == 0)
        return 0;
    if (angle % 90 == 0)
        return ImgImage_QuarterTurn(img, angle, progress, user);
    return ImgImage_RotateFree(img, angle, fill, progress, user);
}
