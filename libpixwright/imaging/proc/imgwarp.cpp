/* Pixel-moving effects. Tables (trigonometry, powers, square roots) are computed once per entry;
 * per pixel there are only integer divisions, look-ups, products and shifts. The picture is read
 * once into a top-down buffer and every tile is written from it through the position rule. */
#include "imgwarp.h"
#include "imgrealize.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {


// Rounds the row's bits up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, which become 4
// words or 16 bytes.
int ImgWarp_PaddedRow(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

int ImgWarp_CheckImage(const ImgImage *img)
{
    // Depth is tested before realisation, so an unsupported image is turned away without that work
    // being done.
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    if (img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_ARG;
    return 0;
}

/* The whole picture top-down in one buffer; -10 or -7 on failure. */
int ImgWarp_ReadPicture(ImgImage *img, uint8_t **out)
{
    *out = NULL;
    // The product is taken in 64 bits so that a large picture is refused by the limit below
    // instead of wrapping to a small allocation.
    int64_t bytes = (int64_t)ImgWarp_PaddedRow(img->width, img->bpp) * img->height;
    if (bytes <= 0 || bytes > INT32_MAX)
        return IMG_ERR_NOMEM;
    uint8_t *buf = (uint8_t *)malloc((size_t)bytes);
    if (!buf)
        return IMG_ERR_NOMEM;
    ImgRect all = {0, 0, img->width, img->height};
    if (!ImgImage_CopyRect(img, &all, buf, ImgWarp_PaddedRow(img->width, img->bpp), 1, 1)) {
        free(buf);
        return IMG_ERR_ROWS;
    }
    *out = buf;
    return 0;
}

void ImgWarp_Geometry(int W, int H, ImgFxWarpGeometry *g)
{
    // The squared sides (W-1)^2 and (H-1)^2 are the divisors that turn doubled pixel offsets into
    // a radius on a scale of 512.
    uint32_t a = (uint32_t)(W - 1) * (uint32_t)(W - 1), b = (uint32_t)(H - 1) * (uint32_t)(H - 1);
    uint64_t sum = (uint64_t)a + b;
    int n = 0;
    while (sum && n < 31) {
        sum >>= 1;
        ++n;
    }
    int shift = 9;
    // For large pictures the shift shrinks so that the shifted squares stay within 31 bits, and
    // the divisors lose the same number of bits to keep the 512 scale. At 3001 by 3001 the sum
    // 18000000 needs 25 bits, so shift is 6 and a is 9000000 >> 3 = 1125000; the edge gives
    // 9000000 * 64 / 1125000 = 512.
    if (31 - n < 9) {
        shift = 31 - n;
        int by = 9 - shift > 31 ? 31 : 9 - shift;
        a >>= by;
        b >>= by;
    }
    // A picture one pixel wide or high has a zero side here; 1 keeps the radius division valid.
    g->a = a ? (int32_t)a : 1;
    g->b = b ? (int32_t)b : 1;
    g->shift = shift;
    // Moves a centred, doubled offset back to pixel positions, scaled by 32768. With the neutral
    // factor 16384, (2x - W + 1) * 16384 + x0 is x * 32768 + 8192, which shifts down by 15 to
    // exactly x.
    g->x0 = W * 16384 - 8192;
    g->y0 = H * 16384 - 8192;
}

/* Squared normalised radius of output pixel (x, y) (y from the top), 512 on the ellipse. */
inline int64_t ImgWarp_Radius(const ImgFxWarpGeometry *g, int W, int H, int x, int y, int64_t *t, int64_t *c)
{
    *t = 2 * (int64_t)x - W + 1;
    *c = (int64_t)H - 1 - 2 * (int64_t)y;
    // Offsets are doubled so that the centre of an even-sized picture stays an integer: for W = 4,
    // t runs -3, -1, 1, 3. c is positive above the centre, so callers get a y axis pointing up.
    return ((*c * *c) << g->shift) / g->b + ((*t * *t) << g->shift) / g->a;
}

/* Builds a map for the output rectangle with a rule giving (sx, u) from (t, c, v). */
template <typename Rule>
ImgFxPosition *ImgWarp_Map(int W, int H, const ImgFxWarpGeometry *g, int x0, int y0, int x1, int y1,
                           ImgRect *source, Rule rule)
{
    int64_t count = (int64_t)(x1 - x0) * (y1 - y0);
    // NULL covers an empty rectangle and an oversized map as well as failed allocation. On success
    // the caller owns the map and frees it with ImgFx_FreeMap.
    if (x1 <= x0 || y1 <= y0 || count > INT32_MAX / (int64_t)sizeof(ImgFxPosition))
        return NULL;
    ImgFxPosition *map = (ImgFxPosition *)malloc((size_t)count * sizeof(ImgFxPosition));
    if (!map)
        return NULL;
    // Starts inside out so that the first mapped pixel sets all four sides.
    ImgRect box = {INT32_MAX, INT32_MAX, -1, -1};
    ImgFxPosition *p = map;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++p) {
            int64_t t, c, v = ImgWarp_Radius(g, W, H, x, y, &t, &c);
            // On or beyond the ellipse the pixel keeps its place. The -1 mark is what the code
            // applying the map tests, and such pixels do not widen the source box.
            if (v > 511) {
                p->x = p->y = -1;
                continue;
            }
            // Entry 0 of the lookup tables is left at zero, so the exact centre borrows entry 1.
            if (v < 1)
                v = 1;
            int64_t sx, u;
            rule(t, c, (int)v, &sx, &u);
            // The factors have 14 fraction bits and the offsets are doubled, hence a shift of 15.
            int64_t fx = sx >> 15, fu = u >> 15;
            // Positions past the border are pulled to the nearest edge pixel, so the source index
            // stays inside the picture.
            int ix = (int)(fx > W - 1 ? W - 1 : fx < 0 ? 0 : fx);
            int iu = (int)(fu > H - 1 ? H - 1 : fu < 0 ? 0 : fu);
            p->x = ix;
            // The rule worked with rows counted from the bottom; the map stores them from the top,
            // so with H = 100 an iu of 0 becomes row 99.
            p->y = H - 1 - iu;
            box.left = ix < box.left ? ix : box.left;
            box.top = p->y < box.top ? p->y : box.top;
            box.right = ix + 1 > box.right ? ix + 1 : box.right;
            box.bottom = p->y + 1 > box.bottom ? p->y + 1 : box.bottom;
        }
    // No pixel was mapped; an empty box at the origin replaces the inside-out start values, so
    // callers can test right against left.
    if (box.right < 0)
        box.left = box.top = box.right = box.bottom = 0;
    if (source)
        *source = box;
    return map;
}

/* Walks the pixels of one tile in top-down order with their memory. */
template <typename Fn>
int ImgWarp_EachTilePixel(ImgImage *img, ImgTile *tile, Fn fn)
{
    // The block is locked for writing and fn gets image coordinates with the pixel's address. fn
    // writes in place, so whatever it reads as source must be a separate copy.
    void *mem = NULL;
    int rc = ImgBlock_Lock(img->library, tile->block, 0, &mem);
    if (rc != 0)
        return rc;
    int stride = ImgLib_RowBytes(img->library, tile->width, img->bpp), step = img->bpp / 8;
    for (int ty = 0; ty < tile->height; ++ty) {
        uint8_t *row = (uint8_t *)mem + (size_t)ImgImage_StoredRow(img, tile->height, ty) * stride;
        for (int tx = 0; tx < tile->width; ++tx)
            fn(tile->x + tx, tile->y + ty, row + (size_t)tx * step);
    }
    ImgBlock_Unlock(img->library, tile->block);
    return 0;
}

} // namespace

/* ---- twirl, bulge, pinch ---- */

int ImgFx_TwirlTables(int width, int height, int strength, int, ImgFxWarpGeometry *geometry, int32_t **cosTable,
                      int32_t **sinTable)
{
    // Fills the geometry along with the tables, and both must go to the map together since the
    // table index is a radius computed from that geometry. The result is 1 for success and 0 for
    // failure, unlike the error codes used elsewhere here.
    ImgWarp_Geometry(width, height, geometry);
    int32_t *c = (int32_t *)calloc(512, sizeof(int32_t)), *s = (int32_t *)calloc(512, sizeof(int32_t));
    if (!c || !s) {
        free(c);
        free(s);
        *cosTable = *sinTable = NULL;
        return 0;
    }
    for (int i = 1; i < 512; ++i) {
        // The angle is largest near the centre and fades to zero at the ellipse, so the turned
        // area joins the still surroundings without a step. At strength 50 and i = 128, rho is 0.5
        // and theta is -pi/4, giving 11585 and -11585.
        double rho = sqrt(i / 512.0), theta = -(strength * M_PI / 50.0) * (rho - 1) * (rho - 1);
        c[i] = (int32_t)(cos(theta) * 16384);
        s[i] = (int32_t)(sin(theta) * 16384);
    }
    *cosTable = c;
    *sinTable = s;
    return 1;
}

void ImgFx_TwirlFreeTables(int32_t *cosTable, int32_t *sinTable)
{
    free(cosTable);
    free(sinTable);
}

// Turns each output offset by the angle for its radius to find where its pixel comes from. Working
// from output to source gives every output pixel a value and leaves no holes.
ImgFxPosition *ImgFx_TwirlMap(int width, int height, const int32_t *cosTable, const int32_t *sinTable,
                              const ImgFxWarpGeometry *geometry, int x0, int y0, int x1, int y1, ImgRect *source)
{
    if (!cosTable || !sinTable || !geometry)
        return NULL;
    return ImgWarp_Map(width, height, geometry, x0, y0, x1, y1, source,
                       [&](int64_t t, int64_t c, int v, int64_t *sx, int64_t *u) {
                           int64_t cs = cosTable[v], sn = sinTable[v];
                           *sx = t * cs - c * sn + geometry->x0;
                           *u = t * sn + c * cs + geometry->y0;
                       });
}

// Builds the factor by which an offset from the centre is multiplied to find its source, 16384
// meaning unchanged. The index is the squared radius on the 512 scale, so r is already a square.
int32_t *ImgFx_RadialTable(int width, int height, int strength, int mode, ImgFxWarpGeometry *geometry)
{
    ImgWarp_Geometry(width, height, geometry);
    int32_t *t = (int32_t *)calloc(512, sizeof(int32_t));
    if (!t)
        return NULL;
    for (int i = 1; i < 512; ++i) {
        double r = i / 512.0;
        // A factor below 1 samples nearer the centre and enlarges it; above 1 it samples farther
        // out and shrinks it. At strength 100 and i = 128, r is 0.25: a non-zero mode gives
        // 0.25^0.75, stored as 5792, and mode 0 gives about 1.52 times 16384.
        t[i] = mode ? (int32_t)(pow(r, 0.0075 * strength) * 16384) : (int32_t)(16384 / pow(r, 0.003 * strength));
    }
    return t;
}

void ImgFx_RadialTableFree(int32_t *table) { free(table); }

// Both offsets take the same factor, so a pixel moves along its line through the centre. The table
// and geometry must have been made for this width and height.
ImgFxPosition *ImgFx_RadialMap(int width, int height, const int32_t *table, const ImgFxWarpGeometry *geometry,
                               int x0, int y0, int x1, int y1, ImgRect *source)
{
    if (!table || !geometry)
        return NULL;
    return ImgWarp_Map(width, height, geometry, x0, y0, x1, y1, source,
                       [&](int64_t t, int64_t c, int v, int64_t *sx, int64_t *u) {
                           *sx = t * table[v] + geometry->x0;
                           *u = c * table[v] + geometry->y0;
                       });
}

void ImgFx_FreeMap(ImgFxPosition *map) { free(map); }

// Copies pixels into one tile from where the map points. mapRect places the map in the image, and
// sourceRect tells which part of the picture the source buffer holds; it must contain every mapped
// position. The source has to be separate memory, because later pixels may need ones already
// overwritten.
int ImgFx_ApplyMapToTile(ImgImage *img, ImgTile *tile, const ImgRect *mapRect, const ImgRect *sourceRect,
                         const ImgFxPosition *map, const uint8_t *source, int sourceTopDown)
{
    if (!img || !tile || !mapRect || !sourceRect || !map || !source)
        return IMG_ERR_ARG;
    // A tile outside the mapped area is left alone without being locked.
    if (tile->x >= mapRect->right || tile->x + tile->width <= mapRect->left || tile->y >= mapRect->bottom ||
        tile->y + tile->height <= mapRect->top)
        return 0;
    int step = img->bpp / 8, mapWidth = mapRect->right - mapRect->left;
    int srcStride = ImgWarp_PaddedRow(sourceRect->right - sourceRect->left, img->bpp);
    int srcRows = sourceRect->bottom - sourceRect->top;
    return ImgWarp_EachTilePixel(img, tile, [&](int x, int y, uint8_t *px) {
        if (x < mapRect->left || x >= mapRect->right || y < mapRect->top || y >= mapRect->bottom)
            return;
        const ImgFxPosition &p = map[(size_t)(y - mapRect->top) * mapWidth + (x - mapRect->left)];
        if (p.x < 0)
            return;
        // Map positions are image coordinates, so the source box's corner is taken off first; the
        // flip for a bottom-up buffer works on that relative row.
        int row = p.y - sourceRect->top;
        if (!sourceTopDown)
            row = srcRows - 1 - row;
        memcpy(px, source + (size_t)row * srcStride + (size_t)(p.x - sourceRect->left) * step, (size_t)step);
    });
}

// Builds a map for just this tile, so the map's memory follows the tile size and not the picture
// size. The source must still be the whole picture, because a pixel can come from another tile.
int ImgFx_RadialApplyToTile(ImgImage *img, ImgTile *tile, const int32_t *table, const ImgFxWarpGeometry *geometry,
                            const uint8_t *picture, int topDown)
{
    if (!img || !tile)
        return IMG_ERR_ARG;
    ImgRect rect = {tile->x, tile->y, tile->x + tile->width, tile->y + tile->height};
    ImgFxPosition *map = ImgFx_RadialMap(img->width, img->height, table, geometry, rect.left, rect.top, rect.right,
                                         rect.bottom, NULL);
    if (!map)
        return IMG_ERR_NOMEM;
    ImgRect whole = {0, 0, img->width, img->height};
    int rc = ImgFx_ApplyMapToTile(img, tile, &rect, &whole, map, picture, topDown);
    ImgFx_FreeMap(map);
    return rc;
}

int ImgFx_RadialWarp(ImgImage *img, int strength, int mode, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    if (strength == 0)
        return 0;
    if (strength < 0 || strength > 100)
        return IMG_ERR_ARG;
    ImgProgressRange rest;
    // The callback and its user pointer are passed by address, so the tile loop below reports
    // through whatever values this call leaves in them.
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgWarp_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgFxWarpGeometry g;
    int32_t *table = ImgFx_RadialTable(img->width, img->height, strength, mode, &g);
    if (!table)
        return IMG_ERR_NOMEM;
    uint8_t *picture = NULL;
    // The whole picture is copied before the first tile is written, so every tile samples
    // unchanged pixels.
    rc = ImgWarp_ReadPicture(img, &picture);
    int tiles = img->tilesAcross * img->tilesDown;
    for (int i = 0; rc == 0 && i < tiles; ++i) {
        rc = ImgFx_RadialApplyToTile(img, &img->tiles[i], table, &g, picture, 1);
        // Cancelling stops after the current tile, and tiles already written keep the warped
        // pixels.
        if (rc == 0 && progress && !progress(100 * (i + 1) / tiles, user))
            rc = IMG_ERR_CANCELLED;
    }
    free(picture);
    ImgFx_RadialTableFree(table);
    return rc;
}

int ImgFx_Bulge(ImgImage *img, int strength, ImgProgressFn progress, void *user)
{
    return ImgFx_RadialWarp(img, strength, 1, progress, user);
}

int ImgFx_Pinch(ImgImage *img, int strength, ImgProgressFn progress, void *user)
{
    return ImgFx_RadialWarp(img, strength, 0, progress, user);
}

int ImgImage_Twirl(ImgImage *img, int strength, ImgProgressFn progress, void *user)
{
    return ImgImage_TwirlVariant(img, strength, 2, progress, user);
}

int ImgImage_TwirlVariant(ImgImage *img, int strength, int variant, ImgProgressFn progress, void *user)
{
    if (!img || strength > 100 || strength < 0)
        return IMG_ERR_ARG;
    if (strength == 0)
        return 0;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgWarp_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgFxWarpGeometry g;
    int32_t *cs = NULL, *sn = NULL;
    if (!ImgFx_TwirlTables(img->width, img->height, strength, variant, &g, &cs, &sn))
        return IMG_ERR_NOMEM;
    ImgRect src;
    // One map serves the whole picture, and src receives the bounding box of the pixels it needs.
    // The tables can go right after, as the map holds finished positions.
    ImgFxPosition *map = ImgFx_TwirlMap(img->width, img->height, cs, sn, &g, 0, 0, img->width, img->height, &src);
    ImgFx_TwirlFreeTables(cs, sn);
    if (!map)
        return IMG_ERR_NOMEM;
    if (src.right <= src.left) {    /* nothing inside the ellipse moves */
        ImgFx_FreeMap(map);
        return 0;
    }
    // The buffer holds the source box alone, so its stride comes from the box width. The same src
    // rectangle is given to the tile step below, which derives the same stride from it.
    int stride = ImgWarp_PaddedRow(src.right - src.left, img->bpp);
    int64_t bytes = (int64_t)stride * (src.bottom - src.top);
    uint8_t *buf = bytes > 0 && bytes <= INT32_MAX ? (uint8_t *)malloc((size_t)bytes) : NULL;
    if (!buf)
        rc = IMG_ERR_NOMEM;
    else if (!ImgImage_CopyRect(img, &src, buf, stride, 1, 1))
        rc = IMG_ERR_ROWS;
    ImgRect whole = {0, 0, img->width, img->height};
    int n = img->tilesAcross * img->tilesDown;
    for (int k = 0; rc == 0 && k < n; ++k) {
        rc = ImgFx_ApplyMapToTile(img, &img->tiles[k], &whole, &src, map, buf, 1);
        if (rc == 0 && progress && !progress((k * 100 + 100) / n, user))
            rc = IMG_ERR_CANCELLED;
    }
    free(buf);
    ImgFx_FreeMap(map);
    return rc;
}

/* ---- the row-band warp object ---- */

int ImgWarp_Create(int width, int height, int bpp, int mode, int strength, ImgWarp **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    if (width <= 0 || height <= 0 || strength > 100)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    // Zeroed memory leaves map NULL, which is how the row calls recognise that no rows have been
    // prepared yet.
    ImgWarp *w = (ImgWarp *)calloc(1, sizeof(ImgWarp));
    if (!w)
        return IMG_ERR_NOMEM;
    w->width = width;
    w->height = height;
    w->bpp = bpp;
    // Any non-zero mode is stored as 1, the direction that enlarges the centre.
    w->mode = mode ? 1 : 0;
    w->table = ImgFx_RadialTable(width, height, strength, w->mode, &w->geometry);
    if (!w->table) {
        free(w);
        return IMG_ERR_NOMEM;
    }
    *out = w;
    return 0;
}

// First step for each band: maps output rows y0 up to but not including y1 and reports the source
// rows the caller must supply to ImgWarp_ProduceRows. A new call replaces the previous band.
int ImgWarp_PrepareRows(ImgWarp *warp, int y0, int y1, int *firstSource, int *endSource)
{
    if (!warp || !firstSource || !endSource || y0 < 0 || y1 > warp->height || y1 <= y0)
        return IMG_ERR_ARG;
    // Drops the previous band's map; if building the new one fails, map stays NULL and producing
    // rows is refused.
    ImgWarp_ReleaseRows(warp);
    warp->map = ImgFx_RadialMap(warp->width, warp->height, warp->table, &warp->geometry, 0, y0, warp->width, y1,
                                &warp->mapSource);
    if (!warp->map)
        return IMG_ERR_NOMEM;
    // The range begins with the output rows themselves, because pixels outside the ellipse are
    // copied from their own row. For output 100 to 110 and a source box of 80 to 105 the result is
    // 80 to 110.
    int first = y0, end = y1;
    if (warp->mapSource.bottom > warp->mapSource.top) {
        first = warp->mapSource.top < first ? warp->mapSource.top : first;
        end = warp->mapSource.bottom > end ? warp->mapSource.bottom : end;
    }
    warp->outFirst = y0;
    warp->outEnd = y1;
    warp->sourceFirst = first;
    warp->sourceEnd = end;
    *firstSource = first;
    *endSource = end;
    return 0;
}

// The source must begin at the firstSource row reported by the prepare call and hold full-width
// rows up to endSource. Output row 0 is the first prepared row. The two buffers must not overlap.
int ImgWarp_ProduceRows(ImgWarp *warp, uint8_t *output, const uint8_t *source, int outStride, int sourceStride,
                        ImgProgressFn progress, void *user)
{
    if (!warp || !warp->map || !output || !source)
        return IMG_ERR_ARG;
    int step = warp->bpp / 8, rows = warp->outEnd - warp->outFirst;
    for (int i = 0; i < rows; ++i) {
        uint8_t *out = output + (size_t)i * outStride;
        const ImgFxPosition *p = warp->map + (size_t)i * warp->width;
        for (int x = 0; x < warp->width; ++x) {
            // Unlike the tile version, which can leave a pixel alone, the output here starts out
            // unrelated to the picture, so an unmapped pixel is copied from its own position.
            int sx = p[x].x < 0 ? x : p[x].x, sy = p[x].x < 0 ? warp->outFirst + i : p[x].y;
            memcpy(out + (size_t)x * step, source + (size_t)(sy - warp->sourceFirst) * sourceStride + (size_t)sx * step,
                   (size_t)step);
        }
        if (progress && !progress(100 * (i + 1) / rows, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

void ImgWarp_ReleaseRows(ImgWarp *warp)
{
    if (!warp)
        return;
    ImgFx_FreeMap(warp->map);
    // Clearing the pointer lets this run again, or be followed by ImgWarp_Free, without a second
    // release of the same map.
    warp->map = NULL;
}

void ImgWarp_Free(ImgWarp *warp)
{
    if (!warp)
        return;
    ImgFx_RadialTableFree(warp->table);
    ImgFx_FreeMap(warp->map);
    free(warp);
}

/* ---- curve distortions ---- */

void ImgFx_CurveBuild(int s, uint8_t curve[256])
{
    for (int i = 0; i < 256; ++i) {
        double v;
        if (s > 0) {
            // Both branches follow a circular arc from (0, 0) to (255, 255), and E sets how flat
            // it is: a strength nearer 30 or -30 makes E smaller and the bend stronger. Positive
            // strength bows above the diagonal: at 30, E is 0 and 51 maps to 153. Negative bows
            // below: at -30, 153 maps to 51.
            double E = (double)(((30 - s) * (30 - s) * (30 - s)) / 30);
            v = sqrt((E + 255) * (E + 255) + E * E - (i - E - 255) * (i - E - 255)) - E;
        } else if (s < 0) {
            double E = (double)(((s + 30) * (s + 30) * (s + 30)) / 30);
            v = (E + 255) - sqrt((E + 255) * (E + 255) + E * E - (i + E) * (i + E));
        } else {
            v = i;
        }
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        curve[i] = (uint8_t)(unsigned)v;
    }
    // Pins both ends, since rounding in the square roots followed by truncation could leave the
    // top at 254.
    curve[0] = 0;
    curve[255] = 255;
}

static double ImgCurve_At(const uint8_t *curve, double x)
{
    // Linear interpolation between curve entries: x = 10.25 takes three quarters of entry 10 and
    // one quarter of entry 11. x must lie in 0 to 255; at 255 the weight is 1 and the guard below
    // avoids reading entry 256.
    int k = (int)x;
    double v = curve[k] * (k + 1 - x);
    if (k <= 254)
        v += curve[k + 1] * (x - k);
    return v;
}

int32_t *ImgFx_CurveDistortTable(int type, int width, int height, int strength)
{
    uint8_t curve[256];
    ImgFx_CurveBuild(strength, curve);
    // Types 0 and 1 give a source position for each column or row. Type 2 gives 512 scale factors
    // by radius, and type 3 gives 512 cosines followed by 512 sines. The caller frees the result
    // with free.
    if (type == 0 || type == 1) {
        int n = type == 0 ? width : height;
        // At least two entries, so that the step's divisor n - 1 is not zero.
        n = n < 2 ? 2 : n;
        int32_t *map = (int32_t *)malloc((size_t)n * sizeof(int32_t));
        if (!map)
            return NULL;
        double x = 0.0, stepX = 255.0 / (n - 1);
        for (int i = 0; i < n; ++i, x += stepX) {
            // Adding the step repeatedly can drift a little past 255, which would index beyond the
            // curve.
            double xx = x > 255.0 ? 255.0 : x;
            // Scales the curve value to the picture and rounds. With n = 256 and strength 30,
            // entry 51 becomes 153. The pinned curve ends keep the first and last positions fixed.
            map[i] = (int32_t)(ImgCurve_At(curve, xx) * (n - 1) / 255 + 0.5);
        }
        return map;
    }
    int32_t *t = (int32_t *)calloc(type == 2 ? 512 : 1024, sizeof(int32_t));
    if (!t)
        return NULL;
    for (int i = type == 2 ? 1 : 0; i < 512; ++i) {
        // d is how far the curve departs from the diagonal at this radius. It shrinks to nothing
        // towards the rim, so scale and angle both fade out where the untouched area begins.
        double x = i * 255.0 / 512, d = x - ImgCurve_At(curve, x);
        if (type == 2) {
            // The two forms mirror each other around 1: d = 100 doubles the offset and d = -100
            // halves it, and the factor stays positive for both signs.
            double scale = d >= 0 ? 1 + 0.01 * d : 1 / (1 - 0.01 * d);
            t[i] = (int32_t)(scale * 16384);
        } else {
            // A departure of 50 is a quarter turn, 100 a half turn.
            double angle = d * M_PI / 100;
            t[i] = (int32_t)(cos(angle) * 16384);
            t[512 + i] = (int32_t)(sin(angle) * 16384);
        }
    }
    return t;
}

int ImgFx_CurveDistortCreate(int flag, int strength, uint32_t fill, ImgFxCurveFilter **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    if (strength < -30 || strength > 30)
        return IMG_ERR_ARG;
    if (flag != 0)
        return IMG_ERR_DEPTH;
    ImgFxCurveFilter *f = (ImgFxCurveFilter *)calloc(1, sizeof(ImgFxCurveFilter));
    if (!f)
        return IMG_ERR_NOMEM;
    f->strength = strength;
    f->fill = fill;
    // Each output row depends on its own source row alone, so no neighbouring rows are requested
    // around a band.
    margins->above = margins->below = 0;
    *out = f;
    return 0;
}

static void ImgCurve_FillPixel(uint8_t *px, int bpp, uint32_t fill)
{
    if (bpp == 24) {
        px[0] = (uint8_t)(fill >> 16);
        px[1] = (uint8_t)(fill >> 8);
        px[2] = (uint8_t)fill;
    } else {
        px[0] = (uint8_t)ImgColour_Grey(fill);
    }
}

int ImgFx_CurveDistortRow(void *filter, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                          int bottom, int, int, ImgProgressFn progress, void *user)
{
    ImgFxCurveFilter *f = (ImgFxCurveFilter *)filter;
    if (!f || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    if (f->strength == 0)
        return 0;
    // The column map is built on the first band and reused, so one filter object must see the same
    // width in every call.
    if (!f->map) {
        f->map = ImgFx_CurveDistortTable(0, width, 0, f->strength);
        if (!f->map)
            return IMG_ERR_NOMEM;
        f->mapEntries = width < 2 ? 2 : width;
    }
    int count = height - top - bottom;
    if (count <= 0)
        return 0;
    int64_t need = (int64_t)(height - top) * stride;
    if (need > INT32_MAX)
        return IMG_ERR_NOMEM;
    // The work buffer is kept between bands and replaced only when a taller band or longer stride
    // needs more room.
    if (!f->work || f->workBytes < need) {
        free(f->work);
        f->work = (uint8_t *)malloc((size_t)need);
        f->workBytes = f->work ? (int)need : 0;
        if (!f->work)
            return IMG_ERR_NOMEM;
    }
    int step = bpp / 8;
    uint8_t fillPx[3];
    ImgCurve_FillPixel(fillPx, bpp, f->fill);
    for (int r = 0; r < count; ++r) {
        const uint8_t *src = rows + (size_t)(top + r) * stride;
        // Rows are built in separate memory because a column's source may lie on either side of it
        // and would otherwise be overwritten before being read. Work rows start at 0, without the
        // top margin.
        uint8_t *dst = f->work + (size_t)r * stride;
        for (int x = 0; x < width && x < f->mapEntries; ++x) {
            int sx = f->map[x];
            memcpy(dst + (size_t)x * step, sx >= 0 && sx < width ? src + (size_t)sx * step : fillPx, (size_t)step);
        }
        if (progress && !progress((r * 100 + 100) / count, user))
            return IMG_ERR_CANCELLED;
    }
    // The band is changed only here, after all its rows are done, so a cancelled band keeps its
    // original pixels.
    ImgBand_CopyRows(rows + (size_t)top * stride, f->work, width, count, bpp, stride);
    return 0;
}

void ImgFx_CurveDistortFree(ImgFxCurveFilter *filter)
{
    if (!filter)
        return;
    free(filter->map);
    free(filter->work);
    free(filter);
}

int ImgFx_CurveDistort(ImgImage *img, int type, int strength, uint32_t fill, ImgProgressFn progress, void *user)
{
    if (!img || type < 0 || type > 3 || strength < -30 || strength > 30)
        return IMG_ERR_ARG;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    if (strength == 0)
        return 0;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgWarp_CheckImage(img);
    if (rc != 0)
        return rc;
    // The horizontal curve needs one row at a time and runs as a band filter. The other types can
    // reach other rows and work from a copy of the whole picture.
    if (type == 0) {
        ImgFxCurveFilter *f = NULL;
        ImgMargins m;
        rc = ImgFx_CurveDistortCreate(0, strength, fill, &f, &m);
        if (rc == 0)
            rc = ImgImage_ProcessBands(img, f, ImgFx_CurveDistortRow, &m, progress, user);
        // When creation failed f is still NULL, which the release function accepts.
        ImgFx_CurveDistortFree(f);
        return rc;
    }
    uint8_t *picture = NULL;
    rc = ImgWarp_ReadPicture(img, &picture);
    if (rc != 0)
        return rc;
    int W = img->width, H = img->height, step = img->bpp / 8, stride = ImgWarp_PaddedRow(W, img->bpp);
    int32_t *table = ImgFx_CurveDistortTable(type, W, H, strength);
    if (!table) {
        free(picture);
        return IMG_ERR_NOMEM;
    }
    uint8_t fillPx[3];
    ImgCurve_FillPixel(fillPx, img->bpp, fill);
    /* this effect's own radius: doubled offsets from the top, shift chosen at 22 bits */
    int64_t Lx = (int64_t)(1 - W) * (1 - W), Ly = (int64_t)(1 - H) * (1 - H);
    int sh = 9, n = 0;
    for (int64_t s = Lx + Ly; s; s >>= 1)
        ++n;
    // Past 22 bits the shift and the divisors shrink together, keeping the ellipse at 512: a
    // 25-bit sum gives a shift of 6 and drops 3 bits from Lx and Ly.
    if (n > 22) {
        sh = 31 - n;
        Lx >>= 9 - sh;
        Ly >>= 9 - sh;
    }
    Lx = Lx < 1 ? 1 : Lx;
    Ly = Ly < 1 ? 1 : Ly;
    int64_t Cx = (int64_t)W * 16384 - 8192, Cy = (int64_t)H * 16384 - 8192;
    int tiles = img->tilesAcross * img->tilesDown;
    for (int t = 0; rc == 0 && t < tiles; ++t) {
        rc = ImgWarp_EachTilePixel(img, &img->tiles[t], [&](int x, int y, uint8_t *px) {
            int sx = x, sy = y;
            if (type == 1) {
                sy = table[y];
            } else {
                // Offsets are doubled to keep the centre an integer, and A grows downwards, so the
                // row found below needs no flip.
                int64_t B = 2 * (int64_t)x - W + 1, A = 2 * (int64_t)y - H + 1;
                int64_t D = ((B * B) << sh) / Lx + ((A * A) << sh) / Ly;
                // At or beyond the ellipse sx and sy keep the pixel's own position, so it is
                // copied back unchanged.
                if (D < 512) {
                    if (D < 1)
                        D = 1;
                    int64_t X, Y;
                    if (type == 2) {
                        // Scales both offsets alike, then recentres: S = 16384 returns the pixel
                        // itself and S = 8192 one about half as far from the centre.
                        int64_t S = table[D];
                        X = (S * B + Cx) >> 15;
                        Y = (S * A + Cy) >> 15;
                    } else {
                        // The sines lie 512 entries after the cosines, so one radius index serves
                        // both.
                        int64_t c = table[D], s = table[512 + D];
                        X = (c * B - s * A + Cx) >> 15;
                        Y = (s * B + c * A + Cy) >> 15;
                    }
                    // Inside the ellipse a position beyond the border repeats the edge pixel and
                    // does not take the fill colour.
                    sx = (int)(X > W - 1 ? W - 1 : X < 0 ? 0 : X);
                    sy = (int)(Y > H - 1 ? H - 1 : Y < 0 ? 0 : Y);
                }
            }
            const uint8_t *from = sx >= 0 && sx < W && sy >= 0 && sy < H
                                      ? picture + (size_t)sy * stride + (size_t)sx * step
                                      : fillPx;
            memcpy(px, from, (size_t)step);
        });
        // Progress counts finished tiles. Cancelling leaves those tiles changed and still goes
        // through the releases below.
        if (rc == 0 && progress && !progress(100 * (t + 1) / tiles, user))
            rc = IMG_ERR_CANCELLED;
    }
    free(table);
    free(picture);
    return rc;
}
