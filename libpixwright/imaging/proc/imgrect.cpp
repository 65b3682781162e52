/* What every image operation leans on: finding tiles by their own positions (mirrors reorder
 * them, so the grid is never divided by the tile size), copying rectangles between tiles and a
 * caller's buffer, filling a tile, fitting sizes and sharing out the progress bar. */
#include "imgimage.h"

#include <string.h>

// The weights 76, 150 and 29 add up to 255, so white comes out as exactly 255 and pure red as 76.
// Red sits in the lowest byte of the colour.
int ImgColour_Grey(uint32_t colour)
{
    int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return (g * 150 + r * 76 + b * 29) / 255;
}

// Scans the first grid row for the column and the first grid column for the row, which relies on
// tiles of one column sharing x and width and tiles of one row sharing y and height. An output
// whose coordinate lies in no tile is left untouched, so callers preset both.
void ImgImage_TileGridPos(const ImgImage *img, int x, int y, int *row, int *column)
{
    if (!img || !img->tiles)
        return;
    for (int c = 0; c < img->tilesAcross; ++c) {
        const ImgTile *t = &img->tiles[c];
        if (x >= t->x && x < t->x + t->width) {
            if (column)
                *column = c;
            break;
        }
    }
    for (int r = 0; r < img->tilesDown; ++r) {
        const ImgTile *t = &img->tiles[r * img->tilesAcross];
        if (y >= t->y && y < t->y + t->height) {
            if (row)
                *row = r;
            break;
        }
    }
}

// On success the point is rewritten relative to the tile found, ready for addressing its pixels.
// On -1 both coordinates keep their values.
int ImgImage_TileOfPoint(const ImgImage *img, int *x, int *y)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || !x || !y)
        return -1;
    if (*x < 0 || *y < 0 || *x >= img->width || *y >= img->height)
        return -1;
    int row = -1, column = -1;
    ImgImage_TileGridPos(img, *x, *y, &row, &column);
    if (row < 0 || column < 0)
        return -1;
    int index = row * img->tilesAcross + column;
    *x -= img->tiles[index].x;
    *y -= img->tiles[index].y;
    return index;
}

// Right and bottom are exclusive, so a rectangle may end exactly at the image's width and height;
// an empty one counts as not inside.
int ImgRect_IsInside(const ImgRect *rect, int width, int height)
{
    return rect && width > 0 && height > 0 && rect->left >= 0 && rect->top >= 0 && rect->right <= width &&
           rect->bottom <= height && rect->right > rect->left && rect->bottom > rect->top;
}

// Returns 0 when nothing is left, and the rectangle may then be inverted: 120..150 clipped to
// width 100 becomes 120..100. Callers must test the result before using the sizes.
int ImgRect_Clip(ImgRect *rect, int width, int height)
{
    if (!rect)
        return 0;
    if (rect->left < 0)
        rect->left = 0;
    if (rect->top < 0)
        rect->top = 0;
    if (rect->right > width)
        rect->right = width;
    if (rect->bottom > height)
        rect->bottom = height;
    return rect->right > rect->left && rect->bottom > rect->top;
}

int ImgImage_TileSpan(const ImgImage *img, int *firstTile, int *columns, int *rows, const ImgRect *rect)
{
    if (!img || !img->tiles || !ImgRect_IsInside(rect, img->width, img->height))
        return IMG_ERR_ARG;
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    ImgImage_TileGridPos(img, rect->left, rect->top, &r0, &c0);
    // The far edges are exclusive, so the last pixel is looked up instead. With 128-pixel tiles a
    // rectangle 0..128 then spans one column, not two.
    ImgImage_TileGridPos(img, rect->right - 1, rect->bottom - 1, &r1, &c1);
    if (firstTile)
        *firstTile = r0 * img->tilesAcross + c0;
    if (columns)
        *columns = c1 - c0 + 1;
    if (rows)
        *rows = r1 - r0 + 1;
    return 0;
}

// Copies the overlap of one tile and the rectangle, in either direction. Returns 1 also when they
// don't overlap, since ImgImage_CopyRect treats 0 as failure and stops.
static int ImgImage_CopyTilePart(ImgImage *img, ImgTile *t, const ImgRect *rect, uint8_t *buffer, int stride,
                                 int toBuffer, int bufferTopDown)
{
    int left = rect->left > t->x ? rect->left : t->x;
    int top = rect->top > t->y ? rect->top : t->y;
    int right = rect->right < t->x + t->width ? rect->right : t->x + t->width;
    int bottom = rect->bottom < t->y + t->height ? rect->bottom : t->y + t->height;
    if (right <= left || bottom <= top)
        return 1;
    void *mem = NULL;
    if (!t->block || ImgBlock_Lock(img->library, t->block, 0, &mem) != 0)
        return 0;
    int bytesPerPixel = img->bpp / 8;
    int tileRow = ImgLib_RowBytes(img->library, t->width, img->bpp);
    int rectHeight = rect->bottom - rect->top;
    size_t count = (size_t)(right - left) * bytesPerPixel;
    for (int y = top; y < bottom; ++y) {
        int r = y - rect->top;
        // Rows are counted from the top of the rectangle and mirrored for a bottom-up buffer: in a
        // rectangle 10 rows high, row 2 goes to buffer row 7.
        int bufRow = bufferTopDown ? r : rectHeight - 1 - r;
        uint8_t *b = buffer + (ptrdiff_t)bufRow * stride + (ptrdiff_t)(left - rect->left) * bytesPerPixel;
        // The buffer's row order and the tile's are independent, so ImgImage_StoredRow picks the
        // memory row on the tile side separately.
        uint8_t *p = (uint8_t *)mem + (size_t)ImgImage_StoredRow(img, t->height, y - t->y) * tileRow +
                     (size_t)(left - t->x) * bytesPerPixel;
        if (toBuffer)
            memcpy(b, p, count);
        else
            memcpy(p, b, count);
    }
    ImgBlock_Unlock(img->library, t->block);
    return 1;
}

int ImgImage_CopyRect(ImgImage *img, const ImgRect *rect, uint8_t *buffer, int stride, int toBuffer,
                      int bufferTopDown)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || !rect || !buffer)
        return 0;
    int first = 0, columns = img->tilesAcross, rows = img->tilesDown;
    // A rectangle reaching past the image has no tile span, so all tiles are visited and each
    // copies just its own overlap. Buffer bytes outside the image are not written.
    if (ImgImage_TileSpan(img, &first, &columns, &rows, rect) != 0) {
        first = 0;
        columns = img->tilesAcross;
        rows = img->tilesDown;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            ImgTile *t = &img->tiles[first + r * img->tilesAcross + c];
            if (!ImgImage_CopyTilePart(img, t, rect, buffer, stride, toBuffer, bufferTopDown))
                return 0;
        }
    return 1;
}

int ImgImage_FillTile(ImgImage *img, int tileIndex, uint32_t colour)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || tileIndex < 0 ||
        tileIndex >= img->tilesAcross * img->tilesDown)
        return IMG_ERR_ARG;
    ImgTile *t = &img->tiles[tileIndex];
    void *mem = NULL;
    int rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
    if (rc != 0)
        return rc;
    int row = ImgLib_RowBytes(img->library, t->width, img->bpp);
    if (img->bpp == 24) {
        uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        for (int y = 0; y < t->height; ++y) {
            uint8_t *p = (uint8_t *)mem + (size_t)y * row;
            for (int x = 0; x < t->width; ++x, p += 3) {
                // Pixels lie in memory as blue, green, red, the reverse of the colour's byte
                // order.
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    } else if (img->bpp == 8) {
        memset(mem, ImgColour_Grey(colour), (size_t)row * t->height);
    }
    ImgBlock_Unlock(img->library, t->block);
    return 0;
}

// Only ever shrinks: a size that already fits is left alone, and neither side drops below 1.
void ImgSize_FitInto(int *width, int *height, int boxWidth, int boxHeight)
{
    if (!width || !height || *width <= 0 || *height <= 0)
        return;
    int64_t w = *width, h = *height;
    if (w <= boxWidth && h <= boxHeight)
        return;
    // Compares the two ratios by cross-multiplying in 64 bits, with no rounding. For 4000x3000 in
    // 800x800, 2400000 is less than 3200000, so the width decides and the height becomes 600.
    if ((int64_t)boxWidth * h < (int64_t)boxHeight * w) {
        h = ((int64_t)boxWidth * h + w / 2) / w;
        w = boxWidth;
    } else {
        w = ((int64_t)boxHeight * w + h / 2) / h;
        h = boxHeight;
    }
    *width = w < 1 ? 1 : (int)w;
    *height = h < 1 ? 1 : (int)h;
}

// Maps a step's own 0..100 onto its share of the bar: 50 in a 30..70 range reports 50. With no
// callback it returns 1, which tells the step to go on.
int ImgProgress_SubRange(int percent, void *range)
{
    const ImgProgressRange *r = (const ImgProgressRange *)range;
    if (!r || !r->callback)
        return 1;
    return r->callback(r->start + percent * (r->end - r->start) / 100, r->user);
}
