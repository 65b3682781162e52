/* Resizing, cropping and pasting work on the tiles directly: never more than one source and one
 * target block locked, never a second full copy of a large picture. Deferred images would be
 * rendered, narrowed or realised; until they exist these answer -501 for them. */
#include "imggeom.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

#include "imgdeferred.h"
#include "imgwhole.h"

namespace {

// Gate for the operations that need tile access: a deferred image is first realised, so this can
// change the picture despite the const pointer. Only a tiled image with a tile table passes;
// anything else, null included, is an argument error.
int ImgGeom_Check(const ImgImage *img)
{
    if (!img)
        return IMG_ERR_ARG;
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    // The kind is read again because realising is expected to have turned a deferred image into a
    // tiled one.
    return img->kind == IMG_KIND_TILED && img->tiles ? 0 : IMG_ERR_ARG;
}

// Address of row y of a tile, with y counted from the tile's own top. ImgImage_StoredRow turns it
// into the row's position in memory, so callers need not care which way up the rows are stored.
// The block must be locked and mem must be its address.
uint8_t *ImgGeom_Row(const ImgImage *img, const ImgTile *t, void *mem, int y)
{
    return (uint8_t *)mem + (size_t)ImgImage_StoredRow(img, t->height, y) * ImgLib_RowBytes(img->library, t->width, img->bpp);
}

/* Copies the part of the new tile whose source pixels lie in one source tile. */
int ImgResize_CopyPart(ImgImage *src, const ImgTile *st, ImgImage *dst, const ImgTile *dt, const uint16_t *cols,
                       const uint16_t *rows)
{
    // Half-open spans of target columns and rows that draw from this source tile. The maps never
    // decrease, so the matching positions are contiguous and the first and last hit describe them
    // all.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = dt->x; x < dt->x + dt->width; ++x)
        if (cols[x] >= st->x && cols[x] < st->x + st->width) {
            if (x0 < 0)
                x0 = x;
            x1 = x + 1;
        }
    for (int y = dt->y; y < dt->y + dt->height; ++y)
        if (rows[y] >= st->y && rows[y] < st->y + st->height) {
            if (y0 < 0)
                y0 = y;
            y1 = y + 1;
        }
    // Most tile pairs can fail to meet, so this is settled before either block is locked.
    if (x0 < 0 || y0 < 0)
        return 0;
    void *sm = NULL, *dm = NULL;
    if (ImgBlock_Lock(src->library, st->block, 1, &sm) != 0)
        return IMG_ERR_TILE_LOCK;
    // The source is already locked here and has to be released before leaving.
    if (ImgBlock_Lock(dst->library, dt->block, 0, &dm) != 0) {
        ImgBlock_Unlock(src->library, st->block);
        return IMG_ERR_TILE_LOCK;
    }
    int bp = src->bpp / 8;
    for (int y = y0; y < y1; ++y) {
        // The map gives a source row of the whole image; subtracting the tile's origin makes it
        // local to the tile.
        const uint8_t *s = ImgGeom_Row(src, st, sm, rows[y] - st->y);
        uint8_t *d = ImgGeom_Row(dst, dt, dm, y - dt->y);
        for (int x = x0; x < x1; ++x)
            memcpy(d + (size_t)(x - dt->x) * bp, s + (size_t)(cols[x] - st->x) * bp, (size_t)bp);
    }
    ImgBlock_Unlock(dst->library, dt->block);
    ImgBlock_Unlock(src->library, st->block);
    return 0;
}

} // namespace

// Turns a raw list of cuts into a counted one, in place: entry 0 becomes the number of entries
// used, itself included, followed by low, the distinct cuts strictly between low and high, and
// high. The two smallest values after sorting are overwritten unread. With low 2 and high 10, {0,
// 0, 5, 5, 9, 12} becomes {5, 2, 5, 9, 10}. The array needs room for one entry more than count,
// since high is appended even when no cut is dropped.
int ImgCutList_Finish(uint16_t *list, int count, int low, int high)
{
    if (!list)
        return 0;
    /* insertion sort: the lists hold a few hundred cuts at most */
    for (int i = 1; i < count; ++i) {
        uint16_t v = list[i];
        int j = i - 1;
        for (; j >= 0 && list[j] > v; --j)
            list[j + 1] = list[j];
        list[j + 1] = v;
    }
    int n = 1;
    list[n++] = (uint16_t)low;
    int prev = low;
    // Writing starts level with reading and advances at most as fast, so no cut is overwritten
    // before it has been read.
    for (int i = 2; i < count; ++i) {
        int v = list[i];
        if (v > low && v < high && v != prev) {
            list[n++] = (uint16_t)v;
            prev = v;
        }
    }
    list[n++] = (uint16_t)high;
    list[0] = (uint16_t)n;
    return 1;
}

// Nearest-neighbour resize into a new image; the source keeps its size and pixels. Column and row
// maps are worked out once, then each target tile is filled from the source tiles that overlap it.
// On failure or cancel *out stays NULL.
int ImgImage_Resize(ImgImage *img, int newWidth, int newHeight, ImgImage **out, ImgProgressFn progress, void *user)
{
    if (out)
        *out = NULL;
    if (!img || !out || newWidth <= 0 || newHeight <= 0)
        return IMG_ERR_ARG;
    // Has to come before ImgGeom_Check, which would realise the deferred image.
    if (img->kind == IMG_KIND_DEFERRED)
        return ImgImage_ResizeDeferred(img, newWidth, newHeight, out, progress, user);
    int rc = ImgGeom_Check(img);
    if (rc != 0)
        return rc;
    if (newWidth == img->width && newHeight == img->height)
        return ImgImage_Clone(img, progress, user, out);
    /* the maps hold 16-bit source positions */
    if (newWidth > 65535 || newHeight > 65535 || img->width > 65535 || img->height > 65535 ||
        (img->bpp != 8 && img->bpp != 24))
        return img->bpp != 8 && img->bpp != 24 ? IMG_ERR_DEPTH : IMG_ERR_ARG;
    ImgLibrary *lib = img->library;
    // A single-tile library needs one tile that covers the whole picture, hence the longer side.
    int tile = lib->singleTile ? (newWidth > newHeight ? newWidth : newHeight) : img->tileSize;
    uint16_t *cols = (uint16_t *)malloc(((size_t)newWidth + 1) * sizeof(uint16_t));
    uint16_t *rows = (uint16_t *)malloc(((size_t)newHeight + 1) * sizeof(uint16_t));
    ImgImage *dst = NULL;
    if (!cols || !rows) {
        rc = IMG_ERR_NOMEM;
        goto done;
    }
    // Rounds down, so the result stays below the source width: 2 columns to 4 gives 0, 0, 1, 1,
    // and 5 to 2 gives 0, 2. The product is 64-bit because 65535 * 65535 does not fit in 32.
    for (int j = 0; j < newWidth; ++j)
        cols[j] = (uint16_t)((int64_t)j * img->width / newWidth);
    cols[newWidth] = (uint16_t)img->width;
    for (int j = 0; j < newHeight; ++j)
        rows[j] = (uint16_t)((int64_t)j * img->height / newHeight);
    rows[newHeight] = (uint16_t)img->height;
    rc = ImgImage_Create(lib, newWidth, newHeight, img->bpp, img->xResolution, img->yResolution, tile, 1, &dst);
    if (rc != 0)
        goto done;
    for (int dr = 0; dr < dst->tilesDown && rc == 0; ++dr) {
        for (int dc = 0; dc < dst->tilesAcross && rc == 0; ++dc) {
            const ImgTile *dt = &dst->tiles[dr * dst->tilesAcross + dc];
            // Source tiles without a block are skipped, leaving their target pixels as
            // ImgImage_Create made them.
            for (int s = 0; s < img->tilesAcross * img->tilesDown && rc == 0; ++s)
                if (img->tiles[s].block)
                    rc = ImgResize_CopyPart(img, &img->tiles[s], dst, dt, cols, rows);
        }
        if (rc == 0 && progress && !progress((dr + 1) * 100 / dst->tilesDown, user))
            rc = IMG_ERR_CANCELLED;
    }
// Success and failure both leave through here: the maps are always released, and a partly filled
// target is destroyed instead of handed out.
done:
    free(cols);
    free(rows);
    if (rc != 0)
        ImgImage_Destroy(dst);
    else
        *out = dst;
    return rc;
}

// Crops by copying the kept part into a fresh block and swapping it in. The old block is freed
// only after the copy, so a failed allocation or lock leaves the image unchanged.
static int ImgTiled_CropSingleTile(ImgImage *img, const ImgRect *r)
{
    ImgLibrary *lib = img->library;
    ImgTile *t = &img->tiles[0];
    int w = r->right - r->left, h = r->bottom - r->top;
    ImgBlock *fresh = NULL;
    int rc = ImgBlock_Alloc(lib, w, h, img->bpp, &fresh);
    if (rc != 0)
        return rc;
    void *om = NULL, *nm = NULL;
    rc = ImgBlock_Lock(lib, t->block, 0, &om);
    if (rc == 0) {
        rc = ImgBlock_Lock(lib, fresh, 0, &nm);
        if (rc != 0)
            ImgBlock_Unlock(lib, t->block);
    }
    if (rc != 0) {
        ImgBlock_Free(lib, fresh);
        return rc;
    }
    int oldRow = ImgLib_RowBytes(lib, t->width, img->bpp), newRow = ImgLib_RowBytes(lib, w, img->bpp);
    int topDown = lib->singleTile && lib->topDown;
    // First stored row to keep. Unless the library is top-down, rows count from the bottom: for a
    // tile 100 high and a crop from 10 to 30, stored rows 70 to 89 are copied.
    int first = topDown ? r->top : t->height - r->bottom;
    size_t bytes = (size_t)w * img->bpp / 8, skip = (size_t)r->left * img->bpp / 8;
    for (int i = 0; i < h; ++i)
        memcpy((uint8_t *)nm + (size_t)i * newRow, (uint8_t *)om + (size_t)(first + i) * oldRow + skip, bytes);
    ImgBlock_Unlock(lib, fresh);
    ImgBlock_Unlock(lib, t->block);
    ImgBlock_Free(lib, t->block);
    *t = {0, 0, w, h, fresh};
    img->width = w;
    img->height = h;
    return 0;
}

// Crops the image itself, and clips the caller's rectangle in place to the picture. A deferred
// image only gets a new view and is not realised.
int ImgImage_Crop(ImgImage *img, ImgRect *rect, ImgProgressFn progress, void *user)
{
    if (!img || !rect)
        return IMG_ERR_ARG;
    if (ImgImage_IsDeferred(img))
        return ImgDeferred_SetView((ImgDeferred *)img, rect);
    int rc = ImgGeom_Check(img);
    if (rc != 0)
        return rc;
    ImgRect_Clip(rect, img->width, img->height);
    if (!ImgRect_IsInside(rect, img->width, img->height))
        return IMG_ERR_ARG;
    if (img->tilesAcross * img->tilesDown == 1)
        return ImgTiled_CropSingleTile(img, rect);
    int first = 0, n = 0, m = 0;
    rc = ImgImage_TileSpan(img, &first, &n, &m, rect);
    if (rc != 0)
        return rc;
    // Taken now because ImgTiled_CropFinish overwrites the tile counts and still needs the old
    // total to free the leftovers.
    const int oldCount = img->tilesAcross * img->tilesDown;
    rc = ImgTiled_CropTiles(img, rect, first, n, m, progress, user);
    // Runs after a cancel too, because the tiles have already moved; the image is then cropped
    // although IMG_ERR_CANCELLED is returned.
    ImgTiled_CropFinish(img, rect, n, m, oldCount);
    return rc;
}

// Trims tile own to the rectangle inside its existing block, then moves it to the table entry slot
// with coordinates relative to the rectangle. A tile at x 256, 256 wide, cropped from 300 to 400
// keeps 100 columns and lands at x 0.
int ImgTile_CropInPlace(ImgImage *img, int slot, int own, const ImgRect *rect)
{
    if (!img || !img->tiles || !rect || slot < 0 || own < slot)
        return IMG_ERR_ARG;
    ImgLibrary *lib = img->library;
    // A copy, because slot and own may be the same entry, which is rewritten below.
    const ImgTile t = img->tiles[own];
    const int left = t.x > rect->left ? t.x : rect->left, top = t.y > rect->top ? t.y : rect->top;
    const int w = (t.x + t.width < rect->right ? t.x + t.width : rect->right) - left;
    const int h = (t.y + t.height < rect->bottom ? t.y + t.height : rect->bottom) - top;
    int rc = 0;
    if ((w < t.width || h < t.height) && t.block) {
        void *mem = NULL;
        rc = ImgBlock_Lock(lib, t.block, 0, &mem);
        if (rc == 0) {
            const int oldRow = ImgLib_RowBytes(lib, t.width, img->bpp), newRow = ImgLib_RowBytes(lib, w, img->bpp);
            // Rows are counted from the bottom here, so the rows below the crop are skipped first:
            // a tile 256 high cut to rows 10 to 50 starts at stored row 206.
            const size_t from = (size_t)((t.y + t.height) - top - h) * oldRow + (size_t)(left - t.x) * img->bpp / 8;
            // Source and destination share one block and can overlap, hence memmove; going
            // upwards, packed rows do not run over rows still to be read.
            for (int i = 0; i < h; ++i)
                memmove((uint8_t *)mem + (size_t)i * newRow, (uint8_t *)mem + from + (size_t)i * oldRow,
                        (size_t)w * img->bpp / 8);
            ImgBlock_Unlock(lib, t.block);
        }
    }
    // The block changes owner: whatever the slot held is freed, and the old entry is cleared so
    // that the block is not freed a second time.
    if (slot != own) {
        if (img->tiles[slot].block)
            ImgBlock_Free(lib, img->tiles[slot].block);
        img->tiles[slot].block = t.block;
        img->tiles[own].block = NULL;
    }
    img->tiles[slot].x = left - rect->left;
    img->tiles[slot].y = top - rect->top;
    img->tiles[slot].width = w;
    img->tiles[slot].height = h;
    return rc;
}

// Packs the n by m kept tiles to the front of the table. With 4 tiles across, first 5 and a 2 by 2
// span, entries 5, 6, 9 and 10 move to 0, 1, 2 and 3. The order matters: the source index rises
// and is not behind the slot, so no tile is overwritten before its turn.
int ImgTiled_CropTiles(ImgImage *img, const ImgRect *rect, int first, int n, int m, ImgProgressFn progress,
                       void *user)
{
    if (!img || !img->tiles || !rect || n <= 0 || m <= 0)
        return IMG_ERR_ARG;
    /* once tiles start moving the crop runs to its end: a half-moved table is no image; a cancel
     * asked for on the way, or the first failed lock, is answered when the image is whole again */
    const int across = img->tilesAcross;
    int rc = 0, cancelled = 0;
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
            const int one = ImgTile_CropInPlace(img, r * n + c, first + r * across + c, rect);
            if (rc == 0)
                rc = one;
        }
        if (progress && !progress((r + 1) * 100 / m, user))
            cancelled = 1;
    }
    // A lock error takes precedence over a cancel.
    if (rc != 0)
        return rc;
    return cancelled ? IMG_ERR_CANCELLED : 0;
}

void ImgTiled_CropFinish(ImgImage *img, ImgRect *rect, int n, int m, int oldCount)
{
    if (!img || !img->tiles || !rect)
        return;
    // Clips against the old size, so it must precede the assignments below.
    ImgRect_Clip(rect, img->width, img->height);
    img->width = rect->right - rect->left;
    img->height = rect->bottom - rect->top;
    img->tilesAcross = n;
    img->tilesDown = m;
    // Frees the blocks of tiles outside the crop; entries whose block was moved forward are
    // already NULL.
    for (int i = n * m; i < oldCount; ++i)
        if (img->tiles[i].block) {
            ImgBlock_Free(img->library, img->tiles[i].block);
            img->tiles[i].block = NULL;
        }
}

// Copies one pasted tile into each target tile it overlaps. The pasted block stays locked
// throughout, while target blocks are locked one at a time. Parts beyond the target's edges are
// cut off, so x and y may be negative.
static int ImgTile_PasteInto(ImgImage *target, ImgImage *pasted, const ImgTile *pt, int x, int y)
{
    int ox = x + pt->x, oy = y + pt->y;
    if (ox >= target->width || oy >= target->height || ox + pt->width <= 0 || oy + pt->height <= 0)
        return 0;
    ImgLibrary *lib = target->library;
    void *pm = NULL;
    int rc = ImgBlock_Lock(pasted->library, pt->block, 0, &pm);
    if (rc != 0)
        return rc;
    int tb = target->bpp / 8, pb = pasted->bpp / 8;
    for (int i = 0; i < target->tilesAcross * target->tilesDown && rc == 0; ++i) {
        ImgTile *tt = &target->tiles[i];
        // Intersection of both tiles in target coordinates; an empty one has right <= left or
        // bottom <= top.
        int left = ox > tt->x ? ox : tt->x, top = oy > tt->y ? oy : tt->y;
        int right = ox + pt->width < tt->x + tt->width ? ox + pt->width : tt->x + tt->width;
        int bottom = oy + pt->height < tt->y + tt->height ? oy + pt->height : tt->y + tt->height;
        if (right <= left || bottom <= top || !tt->block)
            continue;
        void *tm = NULL;
        rc = ImgBlock_Lock(lib, tt->block, 0, &tm);
        if (rc != 0)
            break;
        for (int yy = top; yy < bottom; ++yy) {
            const uint8_t *s = ImgGeom_Row(pasted, pt, pm, yy - oy) + (size_t)(left - ox) * pb;
            uint8_t *d = ImgGeom_Row(target, tt, tm, yy - tt->y) + (size_t)(left - tt->x) * tb;
            int count = right - left;
            if (tb == pb) {
                memcpy(d, s, (size_t)count * tb);
            } else if (pb == 1) {
                // A grey sample is repeated into all three colour bytes.
                for (int k = 0; k < count; ++k, d += 3)
                    d[0] = d[1] = d[2] = s[k];
            } else {
                for (int k = 0; k < count; ++k, s += 3)
                    d[k] = (uint8_t)((150 * s[1] + 76 * s[2] + 29 * s[0]) / 255);
            }
        }
        ImgBlock_Unlock(lib, tt->block);
    }
    ImgBlock_Unlock(pasted->library, pt->block);
    return rc;
}

// Pastes tile by tile straight into the target, so an error or cancel midway leaves the tiles
// pasted so far in place. Both images are realised first if they are deferred.
int ImgImage_Paste(ImgImage *target, ImgImage *pasted, int x, int y, ImgProgressFn progress, void *user)
{
    if (!target || !pasted)
        return IMG_ERR_ARG;
    int rc = ImgGeom_Check(target);
    if (rc == 0)
        rc = ImgGeom_Check(pasted);
    if (rc != 0)
        return rc;
    ImgLibrary *lib = target->library;
    if (lib->singleTile && lib->topDown)
        y = target->height - y;
    if (x >= target->width || y >= target->height)
        return 0;
    if ((target->bpp != 8 && target->bpp != 24) || (pasted->bpp != 8 && pasted->bpp != 24))
        return IMG_ERR_DEPTH;
    int c = 0;
    // Colour pasted on grey widens the target to 24 bits first, so the colour survives. The
    // conversion reports the first 25 percent of progress.
    if (target->bpp == 8 && pasted->bpp == 24) {
        ImgProgressRange range = {progress, user, 0, 25};
        rc = ImgImage_ToRgb24(target, progress ? ImgProgress_SubRange : NULL, &range);
        if (rc != 0)
            return rc;
        c = 25;
    }
    int n = pasted->tilesAcross * pasted->tilesDown;
    for (int i = 0; i < n; ++i) {
        if (pasted->tiles[i].block && (rc = ImgTile_PasteInto(target, pasted, &pasted->tiles[i], x, y)) != 0)
            return rc;
        // The tiles share what remains of the scale: after a conversion, three tiles report 50, 75
        // and 100.
        if (progress && !progress(c + ((i + 1) * (100 - c)) / n, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}
