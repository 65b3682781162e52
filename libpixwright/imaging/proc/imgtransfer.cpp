/* Pixel transfer, over the rectangle copy of the tile lookup. Deferred images would be realised
 * first; until that exists they are refused with -501. */
#include "imgtransfer.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A deferred image is realised in place, which is why the const is cast away, and its kind is then
// read again. Callers must therefore read tile fields only after this returns 0; until then a
// deferred image may have no tiles to read.
int ImgTransfer_Check(const ImgImage *img)
{
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    return img->kind == IMG_KIND_TILED && img->tiles ? 0 : IMG_ERR_ARG;
}

/* Copies the part of rect inside the image between it and a top-down buffer laid out for rect. */
int ImgTransfer_Copy(ImgImage *img, const ImgRect *rect, uint8_t *buffer, int toBuffer)
{
    // The clip works on a copy because the caller's rect still defines the buffer layout: both the
    // row stride and the starting offset are measured from the unclipped rectangle.
    ImgRect inside = *rect;
    // A rectangle wholly outside the image is success with nothing copied, so the buffer keeps
    // what it held.
    if (!ImgRect_Clip(&inside, img->width, img->height))
        return 0;
    int stride = ImgLib_FixedRowBytes(rect->right - rect->left, img->bpp);
    // Skips the buffer rows and pixels that lie outside the image. With left -2, top -1, right 2
    // and 24 bits, a row is 12 bytes and the image corner lands at 1 * 12 + 2 * 3 = 18 bytes into
    // the buffer.
    uint8_t *at = buffer + (ptrdiff_t)(inside.top - rect->top) * stride +
                  (ptrdiff_t)(inside.left - rect->left) * (img->bpp / 8);
    return ImgImage_CopyRect(img, &inside, at, stride, toBuffer, 1) ? 0 : IMG_ERR_ROWS;
}

} // namespace

// Rect is clipped in place, so on return it tells the caller which pixels the buffer holds and how
// wide its rows are. On success the caller owns the buffer and releases it with free; on failure
// after the argument check out is NULL and bpp is untouched.
int ImgImage_ReadRect(ImgImage *img, ImgRect *rect, uint8_t **out, int *bpp)
{
    if (!img || !rect || !out || !bpp)
        return IMG_ERR_ARG;
    *out = NULL;
    int rc = ImgTransfer_Check(img);
    if (rc != 0)
        return rc;
    // Nothing left after clipping is an argument error here, whereas writing or filling the same
    // rectangle succeeds and does nothing.
    if (!ImgRect_Clip(rect, img->width, img->height))
        return IMG_ERR_ARG;
    int stride = ImgLib_FixedRowBytes(rect->right - rect->left, img->bpp);
    uint8_t *buf = (uint8_t *)malloc((size_t)stride * (rect->bottom - rect->top));
    if (!buf)
        return IMG_ERR_NOMEM;
    rc = ImgTransfer_Copy(img, rect, buf, 1);
    if (rc != 0) {
        free(buf);
        return rc;
    }
    *out = buf;
    *bpp = img->bpp;
    return 0;
}

// The buffer must be laid out for the whole of rect, including parts beyond the image, because the
// copy finds its start from the unclipped corner. The const is cast away to share one copy routine
// for both directions; the 0 makes the buffer the source.
int ImgImage_WriteRect(ImgImage *img, const ImgRect *rect, const uint8_t *buffer)
{
    if (!img || !rect || !buffer || rect->right <= rect->left || rect->bottom <= rect->top)
        return IMG_ERR_ARG;
    int rc = ImgTransfer_Check(img);
    return rc != 0 ? rc : ImgTransfer_Copy(img, rect, const_cast<uint8_t *>(buffer), 0);
}

// Fills tile by tile in the locked pixel memory, with no intermediate buffer. If a lock fails
// midway the error is returned and the tiles already filled keep the new colour.
int ImgImage_FillRect(ImgImage *img, const ImgRect *rect, uint32_t colour)
{
    if (!img || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return IMG_ERR_ARG;
    int rc = ImgTransfer_Check(img);
    if (rc != 0)
        return rc;
    ImgRect r = *rect;
    if (!ImgRect_Clip(&r, img->width, img->height))
        return 0;
    int bp = img->bpp / 8;
    if (bp != 1 && bp != 3)
        return IMG_ERR_DEPTH;
    for (int i = 0; i < img->tilesAcross * img->tilesDown; ++i) {
        ImgTile *t = &img->tiles[i];
        // Intersects the half-open rectangle with the tile. For a tile at x 128 of width 128 and a
        // fill from 100 to 200, columns 128 to 199 are written, starting at the tile's own column
        // 0.
        int left = r.left > t->x ? r.left : t->x, right = r.right < t->x + t->width ? r.right : t->x + t->width;
        int top = r.top > t->y ? r.top : t->y, bottom = r.bottom < t->y + t->height ? r.bottom : t->y + t->height;
        if (right <= left || bottom <= top || !t->block)
            continue;
        void *mem = NULL;
        if ((rc = ImgBlock_Lock(img->library, t->block, 0, &mem)) != 0)
            return rc;
        int stride = ImgLib_RowBytes(img->library, t->width, img->bpp);
        for (int y = top; y < bottom; ++y) {
            // Rows are counted from the tile's top, but storage may run the other way, so the
            // stored row index has to be looked up before multiplying by the stride.
            uint8_t *p = (uint8_t *)mem + (size_t)ImgImage_StoredRow(img, t->height, y - t->y) * stride +
                         (size_t)(left - t->x) * bp;
            if (bp == 1) {
                memset(p, ImgColour_Grey(colour), (size_t)(right - left));
                continue;
            }
            for (int x = left; x < right; ++x, p += 3) {
                // The colour's high byte goes first in memory: 0x112233 is stored as 11, 22, 33.
                p[0] = (uint8_t)(colour >> 16);
                p[1] = (uint8_t)(colour >> 8);
                p[2] = (uint8_t)colour;
            }
        }
        ImgBlock_Unlock(img->library, t->block);
    }
    return 0;
}

int ImgImage_ReadRows(ImgImage *img, uint8_t *buffer, int rowCount, int firstRow, int *rowsRead)
{
    if (!img || !buffer || !rowsRead)
        return IMG_ERR_ARG;
    *rowsRead = 0;
    int rc = ImgTransfer_Check(img);
    if (rc != 0)
        return rc;
    // A start past the last row is success with rowsRead left at 0, so a caller reading band after
    // band can stop on that count.
    if (firstRow < 0 || rowCount <= 0 || firstRow >= img->height)
        return 0;
    // The last band may be short: with height 100, firstRow 90 and rowCount 20, n is 10. The
    // buffer's rows use the library's row size for the full image width.
    int n = img->height - firstRow < rowCount ? img->height - firstRow : rowCount;
    ImgRect r = {0, firstRow, img->width, firstRow + n};
    if (!ImgImage_CopyRect(img, &r, buffer, ImgLib_RowBytes(img->library, img->width, img->bpp), 1, 1))
        return IMG_ERR_ROWS;
    *rowsRead = n;
    return 0;
}

int ImgImage_CreateFilled(ImgLibrary *lib, int width, int height, int bpp, int resolution, uint32_t colour,
                          int tileSize, ImgImage **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgImage *img = NULL;
    int rc = ImgImage_Create(lib, width, height, bpp, resolution, resolution, tileSize, 1, &img);
    // The rc test must come first in the condition, because img is only usable once creation has
    // succeeded. The same test stops the loop at the first tile that fails to fill.
    for (int i = 0; rc == 0 && i < img->tilesAcross * img->tilesDown; ++i)
        rc = ImgImage_FillTile(img, i, colour);
    if (rc != 0) {
        ImgImage_Destroy(img);
        return rc;
    }
    *out = img;
    return 0;
}

int ImgImage_FromBuffer(ImgLibrary *lib, const uint8_t *buffer, int width, int height, int bpp, int stride,
                        int topDown, ImgImage **out)
{
    if (out)
        *out = NULL;
    if (!lib || !buffer || !out || width <= 0 || height <= 0 || bpp != 24)
        return IMG_ERR_ARG;
    ImgImage *img = NULL;
    int rc = ImgImage_CreateFilled(lib, width, height, 24, IMG_RESOLUTION, 0,
                                   lib->singleTile ? 128 : (width > height ? width : height), &img);
    if (rc != 0)
        return rc;
    ImgRect r = {0, 0, width, height};
    /* a bottom-up source is the same rows read with a negative stride from its last row */
    const uint8_t *first = topDown ? buffer : buffer + (ptrdiff_t)(height - 1) * stride;
    // With height 3 and stride 12 a bottom-up source starts at byte 24 and steps by -12, giving
    // bytes 24, 12 and 0 as image rows 0, 1 and 2.
    int step = topDown ? stride : -stride;
    if (!ImgImage_CopyRect(img, &r, const_cast<uint8_t *>(first), step, 0, 1)) {
        ImgImage_Destroy(img);
        return IMG_ERR_ROWS;
    }
    *out = img;
    return 0;
}

int ImgImage_ToBuffer(ImgImage *img, uint8_t *buffer, int width, int height, int bpp, int stride, int topDown)
{
    if (!img || !buffer || width <= 0 || height <= 0 || bpp != 24 || img->bpp != 24)
        return IMG_ERR_ARG;
    int rc = ImgTransfer_Check(img);
    if (rc != 0)
        return rc;
    /* the buffer must hold the whole image, whatever size the caller names */
    if (width < img->width || height < img->height)
        return IMG_ERR_ARG;
    ImgRect r = {0, 0, img->width, img->height};
    // The bottom-up start comes from the image's height, not the caller's, so the image fills the
    // first img->height rows of the buffer's memory and later rows stay untouched.
    uint8_t *first = topDown ? buffer : buffer + (ptrdiff_t)(img->height - 1) * stride;
    return ImgImage_CopyRect(img, &r, first, topDown ? stride : -stride, 1, 1) ? 0 : IMG_ERR_ROWS;
}

// Locks every tile of the current grid row and points rows[i] at each tile's top image row.
// IMG_ERR_ROWS means that no lock is left held; another code comes with the row locked and usable.
static int ImgRowCursor_LockRow(ImgRowCursor *c)
{
    ImgImage *img = c->image;
    int rc = 0;
    for (int i = 0; i < img->tilesAcross; ++i) {
        void *mem = NULL;
        rc = ImgBlock_Lock(img->library, c->tiles[i]->block, c->readOnly, &mem);
        // Success is judged by the memory pointer, not by rc, since a read-only lock can return a
        // non-zero status and still deliver memory.
        if (!mem) {
            // Undoes the locks taken before the failing one: a failure at i = 2 unlocks tiles 1
            // and 0.
            while (i-- > 0)
                ImgBlock_Unlock(img->library, c->tiles[i]->block);
            return IMG_ERR_ROWS;
        }
        c->rows[i] = (uint8_t *)mem + (size_t)ImgImage_StoredRow(img, c->tiles[i]->height, 0) * c->strides[i];
    }
    return rc;
}

// Works through c->tiles, so it must run before those pointers move on to another grid row.
static void ImgRowCursor_UnlockRow(ImgRowCursor *c)
{
    for (int i = 0; i < c->image->tilesAcross; ++i)
        ImgBlock_Unlock(c->image->library, c->tiles[i]->block);
}

// The new cursor stands on row 0 with the top grid row locked, and those locks last until the
// cursor moves past it or is destroyed. The image is borrowed, so it must outlive the cursor.
int ImgRowCursor_Create(ImgImage *img, int readOnly, ImgRowCursor **out)
{
    if (!img || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    int rc = ImgTransfer_Check(img);
    if (rc != 0)
        return rc;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    int n = img->tilesAcross;
    ImgRowCursor *c = (ImgRowCursor *)calloc(1, sizeof(ImgRowCursor));
    if (c) {
        c->tiles = (ImgTile **)calloc((size_t)n, sizeof(ImgTile *));
        c->rows = (uint8_t **)calloc((size_t)n, sizeof(uint8_t *));
        c->strides = (int *)calloc((size_t)n, sizeof(int));
        c->pieceBytes = (int *)calloc((size_t)n, sizeof(int));
    }
    // The cursor comes zeroed from calloc, so after a partial failure the arrays that were not
    // obtained are NULL and can be passed to free.
    if (!c || !c->tiles || !c->rows || !c->strides || !c->pieceBytes) {
        if (c) {
            free(c->tiles);
            free(c->rows);
            free(c->strides);
            free(c->pieceBytes);
        }
        free(c);
        return IMG_ERR_NOMEM;
    }
    c->image = img;
    c->readOnly = readOnly;
    for (int i = 0; i < n; ++i) {
        c->tiles[i] = &img->tiles[i];
        c->strides[i] = ImgLib_RowBytes(img->library, img->tiles[i].width, img->bpp);
        c->pieceBytes[i] = img->tiles[i].width * (img->bpp / 8);
    }
    rc = ImgRowCursor_LockRow(c);
    // Other non-zero codes leave the tiles locked with valid row pointers, so they count as
    // success.
    if (rc == IMG_ERR_ROWS) {
        free(c->tiles);
        free(c->rows);
        free(c->strides);
        free(c->pieceBytes);
        free(c);
        return rc;
    }
    *out = c;
    return 0;
}

static int ImgRowCursor_Advance(ImgRowCursor *c)
{
    ImgImage *img = c->image;
    // On the last row the cursor stays put and reports success, so a further read returns that row
    // again. Callers must count rows themselves.
    if (c->row >= img->height - 1)
        return 0;
    c->row++;
    const ImgTile *t = c->tiles[0];
    if (c->row < t->y + t->height) {
        // Storage runs bottom-up unless the library is both singleTile and topDown, so the next
        // image row down normally lies one stride lower in memory.
        int up = !(img->library->singleTile && img->library->topDown);
        for (int i = 0; i < img->tilesAcross; ++i)
            c->rows[i] += up ? -c->strides[i] : c->strides[i];
        return 0;
    }
    ImgRowCursor_UnlockRow(c);
    // Tiles are stored grid row by grid row, so adding tilesAcross reaches the tile directly
    // below: with 3 across, tile 1 becomes tile 4.
    for (int i = 0; i < img->tilesAcross; ++i)
        c->tiles[i] += img->tilesAcross;
    int rc = ImgRowCursor_LockRow(c);
    return rc == IMG_READONLY_RELEASED ? 0 : rc;
}

int ImgRowCursor_ReadRow(ImgRowCursor *cursor, uint8_t *buffer, int advance)
{
    if (!cursor)
        return IMG_ERR_ARG;
    // Joins the tile pieces into one row without padding. Tiles 128 and 72 pixels wide at 24 bits
    // give 384 and 216 bytes, the second starting at offset 384. A NULL buffer skips the copy, so
    // the call can just move on.
    if (buffer)
        for (int i = 0, at = 0; i < cursor->image->tilesAcross; at += cursor->pieceBytes[i], ++i)
            memcpy(buffer + at, cursor->rows[i], (size_t)cursor->pieceBytes[i]);
    return advance ? ImgRowCursor_Advance(cursor) : 0;
}

// Scatters one unpadded row straight into the locked tiles. A read-only cursor is refused because
// its tiles were locked for reading.
int ImgRowCursor_WriteRow(ImgRowCursor *cursor, const uint8_t *buffer, int advance)
{
    if (!cursor || cursor->readOnly)
        return IMG_ERR_ARG;
    if (buffer)
        for (int i = 0, at = 0; i < cursor->image->tilesAcross; at += cursor->pieceBytes[i], ++i)
            memcpy(cursor->rows[i], buffer + at, (size_t)cursor->pieceBytes[i]);
    return advance ? ImgRowCursor_Advance(cursor) : 0;
}

void ImgRowCursor_Destroy(ImgRowCursor *cursor)
{
    if (!cursor)
        return;
    ImgRowCursor_UnlockRow(cursor);
    free(cursor->tiles);
    free(cursor->rows);
    free(cursor->strides);
    free(cursor->pieceBytes);
    free(cursor);
}
