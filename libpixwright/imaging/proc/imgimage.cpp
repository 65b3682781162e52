/* Tiled images: creation over the tile store, copies, reshaping into one tile, wrapping a
 * stored item, and access to the tiles and their blocks. A deferred image is only released here
 * (its decoder closed); realisation turns it into a tiled one. */
#include "imgimage.h"

#include "imgdeferred.h"
#include "imgrealize.h"
#include "jpegcodec.h"

#include <stdlib.h>
#include <string.h>

// Builds a tiled image as a grid of tile records, laid out row by row, each pointing at a pixel
// block in the library's store. Every tile lookup rests on that order: column plus row times
// tilesAcross. Code that touches pixels locks a block, uses the memory and unlocks it again, while
// freeing runs through one path that accepts tiles without a block, so half-built images can be
// destroyed too. The merging and assigning functions replace the tiles inside an existing record,
// so pointers to that image stay valid.
static int ImgImage_IsTiled(const ImgImage *img)
{
    return img && img->kind == IMG_KIND_TILED;
}

// Maps a row counted from the top to its place in the block. In a tile 100 rows high, row 0 is
// stored as row 99. The order stays top-down only when the library has both singleTile and topDown
// set; topDown alone changes nothing.
int ImgImage_StoredRow(const ImgImage *img, int tileHeight, int y)
{
    const ImgLibrary *lib = img->library;
    if (lib && lib->singleTile && lib->topDown)
        return y;
    return tileHeight - 1 - y;
}

// Cuts the picture into tiles from the top left, the last column and row taking what remains. With
// 250 x 120 pixels and a tile size of 100 there are 3 x 2 tiles, the right ones 50 wide and the
// lower ones 20 high. With allocate at 0 the tiles get no blocks and the caller attaches them.
int ImgImage_Create(ImgLibrary *lib, int width, int height, int bpp, int xRes, int yRes, int tileSize,
                    int allocate, ImgImage **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    if (!lib || width <= 0 || height <= 0 || bpp <= 0 || bpp > 32)
        return IMG_ERR_ARG;
    if (lib->singleTile) {
        // The caller's tile size is replaced by the longer side rounded up to a multiple of 10, so
        // 1234 becomes 1240 and the grid is one tile. The sum is done in 64 bits because rounding
        // up near INT32_MAX would overflow an int.
        int64_t edge = ((int64_t)(width > height ? width : height) + 9) / 10 * 10;
        if (edge > INT32_MAX)
            return IMG_ERR_ARG;
        tileSize = (int)edge;
    }
    if (tileSize <= 0)
        return IMG_ERR_ARG;
    int64_t across = ((int64_t)width + tileSize - 1) / tileSize;
    int64_t down = ((int64_t)height + tileSize - 1) / tileSize;
    /* no library holds more tiles than it has block records */
    if (across * down > (int64_t)IMG_BLOCK_CHUNKS * IMG_BLOCKS_PER_CHUNK)
        return IMG_ERR_ARG;
    ImgImage *img = (ImgImage *)calloc(1, sizeof(ImgImage));
    if (!img)
        return IMG_LIB_NOMEM;
    img->kind = IMG_KIND_TILED;
    img->library = lib;
    img->width = width;
    img->height = height;
    img->bpp = bpp;
    img->xResolution = xRes;
    img->yResolution = yRes;
    img->tileSize = tileSize;
    img->tilesAcross = (int)across;
    img->tilesDown = (int)down;
    // Zeroed records mean null blocks, which lets ImgImage_Destroy clean up when a later block
    // allocation fails.
    img->tiles = (ImgTile *)calloc((size_t)(across * down), sizeof(ImgTile));
    if (!img->tiles) {
        free(img);
        return IMG_LIB_NOMEM;
    }
    ImgTile *t = img->tiles;
    // The counters are 64-bit since the last step may go past INT32_MAX.
    for (int64_t y = 0; y < height; y += tileSize)
        for (int64_t x = 0; x < width; x += tileSize, ++t) {
            t->x = (int)x;
            t->y = (int)y;
            t->width = (int)(width - x < tileSize ? width - x : tileSize);
            t->height = (int)(height - y < tileSize ? height - y : tileSize);
            if (allocate) {
                int rc = ImgBlock_Alloc(lib, t->width, t->height, bpp, &t->block);
                if (rc != 0) {
                    ImgImage_Destroy(img);
                    return rc;
                }
            }
        }
    *out = img;
    return 0;
}

static void ImgTile_FreeBlock(ImgLibrary *lib, ImgTile *t)
{
    if (t->block) {
        ImgBlock_Free(lib, t->block);
        t->block = NULL;
    }
}

// Frees the pixels but keeps the image record. The tile count comes from the grid fields, so this
// has to run before they are changed.
static void ImgImage_FreeTiles(ImgImage *img)
{
    if (img->extraTile) {
        ImgTile_FreeBlock(img->library, img->extraTile);
        free(img->extraTile);
        img->extraTile = NULL;
    }
    if (img->tiles) {
        int n = img->tilesAcross * img->tilesDown;
        for (int i = 0; i < n; ++i)
            ImgTile_FreeBlock(img->library, &img->tiles[i]);
        free(img->tiles);
        img->tiles = NULL;
    }
}

void ImgImage_Destroy(ImgImage *img)
{
    if (!img)
        return;
    if (img->kind == IMG_KIND_TILED) {
        ImgImage_FreeTiles(img);
    } else if (img->kind == IMG_KIND_DEFERRED) {
        /* the extra tile sits at the same place in both records */
        if (img->extraTile) {
            ImgTile_FreeBlock(img->library, img->extraTile);
            free(img->extraTile);
        }
        ImgDeferred *d = (ImgDeferred *)img;
        ImgJpegCodec *codec = img->library ? img->library->jpegCodec : NULL;
        if (d->decoder && codec && codec->closeDecoder)
            codec->closeDecoder((ImgJpegDecoder *)d->decoder);
    }
    free(img);
}

// Each output may be null when the caller doesn't want it. The kind is not checked, so a deferred
// image answers from the same fields.
int ImgImage_GetSize(const ImgImage *img, int *width, int *height, int *bpp)
{
    if (!img)
        return IMG_ERR_ARG;
    if (width)
        *width = img->width;
    if (height)
        *height = img->height;
    if (bpp)
        *bpp = img->bpp;
    return 0;
}

int ImgImage_Clone(ImgImage *img, ImgProgressFn progress, void *user, ImgImage **out)
{
    if (!img || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    if (img->kind == IMG_KIND_DEFERRED) {
        /* a copy of a deferred image is its picture realised into tiles; the original stays */
        if (!img->library || !img->library->jpegCodec)
            return IMG_ERR_NO_CODEC;
        return ImgImage_Realize(img, 0, out, progress, user);
    }
    if (!ImgImage_IsTiled(img))
        return IMG_ERR_ARG;
    ImgLibrary *lib = img->library;
    ImgImage *copy = (ImgImage *)malloc(sizeof(ImgImage));
    if (!copy)
        return IMG_ERR_NOMEM;
    *copy = *img;
    // The record was copied whole, so this pointer still names the source's extra tile; if it
    // stayed, destroying the copy would free it under the source.
    copy->extraTile = NULL;
    int n = img->tilesAcross * img->tilesDown;
    copy->tiles = (ImgTile *)malloc((size_t)n * sizeof(ImgTile));
    if (!copy->tiles) {
        free(copy);
        return IMG_ERR_NOMEM;
    }
    memcpy(copy->tiles, img->tiles, (size_t)n * sizeof(ImgTile));
    /* until a tile has its own block it still points at the source's, which must survive */
    for (int i = 0; i < n; ++i)
        copy->tiles[i].block = NULL;
    for (int i = 0; i < n; ++i) {
        ImgTile *src = &img->tiles[i], *dst = &copy->tiles[i];
        // A tile without a block stays without one in the copy.
        if (!src->block)
            continue;
        int rc = ImgBlock_Alloc(lib, dst->width, dst->height, img->bpp, &dst->block);
        void *mem = NULL;
        if (rc == 0)
            rc = ImgBlock_Lock(lib, src->block, 1, &mem);
        if (rc == 0) {
            // Whole stored rows are copied in one go. Both images belong to the same library, so
            // their row order is the same and needs no mapping.
            uint32_t bytes = (uint32_t)ImgLib_RowBytes(lib, src->width, img->bpp) * (uint32_t)src->height;
            rc = ImgBlock_Write(lib, dst->block, 0, mem, bytes);
            ImgBlock_Unlock(lib, src->block);
        }
        if (rc != 0) {
            ImgImage_Destroy(copy);
            return rc;
        }
    }
    *out = copy;
    return 0;
}

// Moves the source's contents into the target and frees the source record, so after success the
// caller must not use or destroy the source. When it is refused, both images are unchanged and
// still the caller's.
int ImgImage_Assign(ImgImage *target, ImgImage *source)
{
    if (!ImgImage_IsTiled(target) || !ImgImage_IsTiled(source) || target == source)
        return IMG_ERR_ARG;
    // The target's tiles go first, because the record copy below overwrites the last pointers to
    // them.
    ImgImage_FreeTiles(target);
    *target = *source;
    free(source);
    return 0;
}

// Copies all tiles into one new block and swaps it in at the end. The old tiles are kept until
// every copy has succeeded, so a failure leaves the image as it was, at the price of holding both
// sets of pixels for a while.
int ImgImage_MakeSingleTile(ImgImage *img)
{
    if (!ImgImage_IsTiled(img))
        return IMG_ERR_ARG;
    if (img->tilesAcross * img->tilesDown == 1)
        return 0;
    ImgLibrary *lib = img->library;
    ImgTile *one = (ImgTile *)calloc(1, sizeof(ImgTile));
    if (!one)
        return IMG_ERR_NOMEM;
    one->width = img->width;
    one->height = img->height;
    int rc = ImgBlock_Alloc(lib, img->width, img->height, img->bpp, &one->block);
    if (rc != 0) {
        free(one);
        return rc;
    }
    int bigRow = ImgLib_RowBytes(lib, img->width, img->bpp);
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n && rc == 0; ++i) {
        ImgTile *t = &img->tiles[i];
        if (!t->block)
            continue;
        void *src = NULL, *dst = NULL;
        rc = ImgBlock_Lock(lib, t->block, 0, &src);
        if (rc != 0)
            break;
        rc = ImgBlock_Lock(lib, one->block, 0, &dst);
        if (rc == 0) {
            int row = ImgLib_RowBytes(lib, t->width, img->bpp);
            // Counts the pixels' bytes without row padding, 150 for 50 pixels of 24 bits. Copying
            // the stored row length instead could run into the pixels of the tile to the right.
            size_t bytes = (size_t)t->width * img->bpp / 8;
            for (int y = 0; y < t->height; ++y) {
                // Source and target rows are mapped with different heights. Stored bottom-up, the
                // top row of a 100-row tile at y 0 in a 120-row image is read from row 99 and
                // written to row 119.
                int srcRow = ImgImage_StoredRow(img, t->height, y);
                int dstRow = ImgImage_StoredRow(img, img->height, t->y + y);
                memcpy((uint8_t *)dst + (size_t)dstRow * bigRow + (size_t)t->x * img->bpp / 8,
                       (uint8_t *)src + (size_t)srcRow * row, bytes);
            }
            ImgBlock_Unlock(lib, one->block);
        }
        ImgBlock_Unlock(lib, t->block);
    }
    if (rc != 0) {
        ImgBlock_Free(lib, one->block);
        free(one);
        return rc;
    }
    for (int i = 0; i < n; ++i)
        ImgTile_FreeBlock(lib, &img->tiles[i]);
    free(img->tiles);
    img->tiles = one;
    img->tileSize = img->width > img->height ? img->width : img->height;
    img->tilesAcross = img->tilesDown = 1;
    return 0;
}

// Wraps an existing stored item as an image of one tile without copying its pixels. On failure the
// handle has not been attached to anything and remains the caller's.
int ImgImage_FromItem(ImgLibrary *lib, uintptr_t handle, ImgImage **out, int owned)
{
    if (!lib || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    int w = 0, h = 0, bpp = 0;
    int rc = ImgLib_QueryItem(lib, handle, &w, &h, &bpp);
    if (rc != 0)
        return rc;
    uint32_t size = ImgLib_BlockBytes(w, h, bpp);
    if (size == 0)
        return IMG_ERR_ARG;
    ImgImage *img = NULL;
    // The longer side as tile size gives exactly one tile, which is why tiles[0] can take the
    // record below.
    rc = ImgImage_Create(lib, w, h, bpp, IMG_RESOLUTION, IMG_RESOLUTION, w > h ? w : h, 0, &img);
    if (rc != 0)
        return rc;
    ImgBlock *rec = ImgLib_NewBlockRecord(lib);
    if (!rec) {
        ImgImage_Destroy(img);
        return IMG_ERR_NO_RECORD;
    }
    rec->handle = handle;
    rec->backend = 0;
    rec->flags = IMG_BLOCK_IN_USE;
    rec->size = size;
    rec->notOwned = owned ? 0 : 1;
    img->tiles[0].block = rec;
    *out = img;
    return 0;
}

// Answers 0 for a wrong kind of image, an index out of range and a tile without a block alike.
uintptr_t ImgImage_TileHandle(const ImgImage *img, int tileIndex)
{
    if (!ImgImage_IsTiled(img) || !img->tiles || tileIndex < 0 || tileIndex >= img->tilesAcross * img->tilesDown)
        return 0;
    const ImgBlock *b = img->tiles[tileIndex].block;
    return b ? b->handle : 0;
}

ImgTile *ImgImage_TileAt(const ImgImage *img, int tileRow, int tileColumn)
{
    if (!ImgImage_IsTiled(img) || !img->tiles || tileRow < 0 || tileColumn < 0 || tileRow >= img->tilesDown ||
        tileColumn >= img->tilesAcross)
        return NULL;
    return &img->tiles[tileColumn + tileRow * img->tilesAcross];
}

// The memory array needs room for tilesAcross pointers, one for each column.
int ImgImage_LockTileRow(ImgImage *img, int tileRow, void **memory)
{
    if (!ImgImage_IsTiled(img) || !memory || tileRow < 0 || tileRow >= img->tilesDown)
        return IMG_ERR_ARG;
    ImgTile *row = &img->tiles[tileRow * img->tilesAcross];
    for (int c = 0; c < img->tilesAcross; ++c) {
        int rc = ImgBlock_Lock(img->library, row[c].block, 0, &memory[c]);
        if (rc != 0) {
            // Undoes the locks already taken: a failure at column 2 unlocks 1 and 0. The caller
            // must then not call ImgImage_UnlockTileRow, nor use the pointers already stored.
            while (c-- > 0)
                ImgBlock_Unlock(img->library, row[c].block);
            return rc;
        }
    }
    return 0;
}

int ImgImage_UnlockTileRow(ImgImage *img, int tileRow)
{
    if (!ImgImage_IsTiled(img) || tileRow < 0 || tileRow >= img->tilesDown)
        return IMG_ERR_ARG;
    ImgTile *row = &img->tiles[tileRow * img->tilesAcross];
    for (int c = 0; c < img->tilesAcross; ++c)
        ImgBlock_Unlock(img->library, row[c].block);
    return 0;
}
