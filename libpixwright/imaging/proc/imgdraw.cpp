/* Scaled drawing of tiled images. Positions are computed in doubles once per destination column
 * and row; per pixel there are only look-ups and 8-bit blends. Source rows are fetched once into
 * a cache row tagged with the row it holds, so destination rows between the same two source rows
 * reuse them. */
#include "imgdraw.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "imgrealize.h"
#include "imgwhole.h"


// Draws an image region into a display buffer by turning the request into a mapping from
// destination to source pixels. ImgImage_DrawRegion and ImgImage_DrawView check the request, then
// choose the deferred renderer, the unscaled copy or ImgTiled_DrawScaled. The scaled path builds
// position tables, cuts the destination where the samples change tile, and draws each part through
// two cached rows. Both tiled paths end in ImgFmt_PutPixel, which fixes the byte layout.
// ImgImage_RenderRows runs the scaled path band by band for a callback.
int ImgFmt_PutPixel(uint8_t *o, int format, int B, int G, int R)
{
    uint32_t v;
    switch (format) {
    case IMG_FMT_RGB:
        o[0] = (uint8_t)R, o[1] = (uint8_t)G, o[2] = (uint8_t)B;
        return 0;
    case IMG_FMT_BGR:
        o[0] = (uint8_t)B, o[1] = (uint8_t)G, o[2] = (uint8_t)R;
        return 0;
    case IMG_FMT_RGB18:
    case IMG_FMT_BGR18:
        // Six bits per channel make an 18-bit value stored low byte first in three bytes: for
        // RGB18, full red is 0x3F000, stored as 00 F0 03.
        v = format == IMG_FMT_RGB18 ? (uint32_t)((R >> 2) << 12 | (G >> 2) << 6 | (B >> 2))
                                    : (uint32_t)((B >> 2) << 12 | (G >> 2) << 6 | (R >> 2));
        o[0] = (uint8_t)v, o[1] = (uint8_t)(v >> 8), o[2] = (uint8_t)(v >> 16);
        return 0;
    case IMG_FMT_RGB565:
    case IMG_FMT_BGR565:
        // Green keeps six bits and the others five. Writing the bytes one by one makes the low
        // byte come first on any machine: in RGB565 full red is 0xF800, stored as 00 F8.
        v = format == IMG_FMT_RGB565 ? (uint32_t)((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3)
                                     : (uint32_t)((B & 0xF8) << 8 | (G & 0xFC) << 3 | R >> 3);
        o[0] = (uint8_t)v, o[1] = (uint8_t)(v >> 8);
        return 0;
    case IMG_FMT_RGB565_SWAPPED:
        // The same 5-6-5 split with its two bytes exchanged: the first byte holds red and the top
        // three green bits, the second the lower three green bits and blue. Full red is stored as
        // F8 00.
        v = (uint32_t)(((G << 11) & 0xE000) | ((B << 5) & 0x1F00) | (R & 0xF8) | G >> 5);
        o[0] = (uint8_t)v, o[1] = (uint8_t)(v >> 8);
        return 0;
    case IMG_FMT_GREY:
        // The weights add up to 255, so equal channels come out unchanged and white stays 255.
        o[0] = (uint8_t)((150 * G + 76 * R + 29 * B) / 255);
        return 0;
    default:
        return IMG_ERR_DEPTH;
    }
}

int ImgRow_BlendToFormat(uint8_t *out, int count, const uint8_t *row, ptrdiff_t nextDistance, int sampleCount,
                         const int32_t *weights, const ptrdiff_t *offsets, int format)
{
    const int bits = ImgFmt_Depth(format);
    if (bits <= 0)
        return IMG_ERR_DEPTH;
    if (!out || !row || !weights || count < 0)
        return IMG_ERR_ARG;
    const int outPx = bits / 8;
    for (int j = 0; j < count; ++j, out += outPx) {
        const uint8_t *a, *b;
        int w;
        if (offsets) {
            a = row + offsets[j];
            w = weights[j] & 255;
            // The upper bits of the weight are the sample's index. The last sample is blended with
            // itself, so nothing past the end of the row is read.
            b = (weights[j] >> 8) >= sampleCount - 1 ? a : a + nextDistance;
        } else {
            a = row + (ptrdiff_t)j * 3;
            w = weights[0] & 255;
            // The neighbour is read only when the weight is not zero, so a caller passing weight 0
            // need not have filled that row.
            b = a + nextDistance;
        }
        int v[3];
        // With a = 100, b = 200 and w = 64 the result is 100 + (6400 >> 8) = 125. The weight stops
        // at 255, so the result stays between the two samples.
        for (int c = 0; c < 3; ++c)
            v[c] = w ? a[c] + ((w * (b[c] - a[c])) >> 8) : a[c];
        int rc = ImgFmt_PutPixel(out, format, v[0], v[1], v[2]);
        if (rc)
            return rc;
    }
    return 0;
}

int ImgTile_CopyToDisplay(ImgImage *img, ImgTile *tile, const ImgRect *extent, int dx, int dy, uint8_t *pixels,
                          int rowBytes, int dh, int format, int topDown)
{
    if (!img || !tile || !extent || !pixels)
        return IMG_ERR_ARG;
    // The overlap of extent and tile, in image coordinates. A tile outside the extent gives an
    // empty part, which counts as success.
    ImgRect part = {extent->left > tile->x ? extent->left : tile->x, extent->top > tile->y ? extent->top : tile->y,
                    extent->right < tile->x + tile->width ? extent->right : tile->x + tile->width,
                    extent->bottom < tile->y + tile->height ? extent->bottom : tile->y + tile->height};
    const int w = part.right - part.left, h = part.bottom - part.top;
    if (w <= 0 || h <= 0)
        return 0;
    const int step = img->bpp / 8, outPx = ImgFmt_Depth(format) / 8;
    if (outPx <= 0)
        return IMG_ERR_DEPTH;
    /* the tile's rows as the block holds them, through the library's locking and row order */
    const int stride = (w * step + 3) & ~3;
    uint8_t *rows = (uint8_t *)malloc((size_t)stride * h);
    if (!rows)
        return IMG_ERR_NOMEM;
    int rc = ImgImage_CopyRect(img, &part, rows, stride, 1, 1) ? 0 : IMG_ERR_ROWS;
    for (int r = 0; rc == 0 && r < h; ++r) {
        // The part keeps its offset within the extent, so the pieces of neighbouring tiles meet
        // without a gap. In a bottom-up buffer of 100 rows, y = 0 is written to row 99.
        const int y = dy + part.top - extent->top + r;
        uint8_t *out = pixels + (size_t)(topDown ? y : dh - 1 - y) * rowBytes +
                       (size_t)(dx + part.left - extent->left) * outPx;
        const uint8_t *in = rows + (size_t)r * stride;
        // An 8-bit sample is passed as blue, green and red alike, so it comes out grey.
        for (int x = 0; rc == 0 && x < w; ++x, out += outPx, in += step)
            rc = step == 3 ? ImgFmt_PutPixel(out, format, in[0], in[1], in[2])
                           : ImgFmt_PutPixel(out, format, in[0], in[0], in[0]);
    }
    free(rows);
    return rc;
}

int ImgTiled_CopyToDisplay(ImgImage *img, const ImgRect *extent, const ImgRect *dest, void *pixels, int dw, int dh,
                           int format, int topDown, ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || !extent || !dest || !pixels)
        return IMG_ERR_ARG;
    const int bits = ImgFmt_Depth(format);
    if (bits <= 0)
        return IMG_ERR_DEPTH;
    int first = 0, columns = 0, rows = 0;
    if (ImgImage_TileSpan(img, &first, &columns, &rows, extent) != 0)
        return IMG_ERR_ARG;
    // The destination gives only the top-left corner here; the size comes from the extent, and it
    // is the extent's size that must fit the buffer.
    if (dest->left < 0 || dest->top < 0 || dest->left + (extent->right - extent->left) > dw ||
        dest->top + (extent->bottom - extent->top) > dh)
        return IMG_ERR_ARG;
    const int rowBytes = ImgLib_RowBytes(img->library, dw, bits), parts = columns * rows;
    int done = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            ImgTile *t = &img->tiles[first + r * img->tilesAcross + c];
            int rc = ImgTile_CopyToDisplay(img, t, extent, dest->left, dest->top, (uint8_t *)pixels, rowBytes, dh,
                                           format, topDown);
            if (rc)
                return rc;
            // The counter is raised before the division, so the last tile part reports 100.
            if (progress && !progress(++done * 100 / parts, user))
                return IMG_ERR_CANCELLED;
        }
    return 0;
}

int ImgImage_DrawRegion(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw, int dh,
                        int format, int topDown, int smooth, ImgProgressFn progress, void *user)
{
    if (!img || !source || !dest || !pixels || dw <= 0 || dh <= 0 || !ImgRect_IsInside(dest, dw, dh))
        return IMG_ERR_ARG;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    int bits = ImgFmt_Depth(format);
    // A trial pixel rejects a format that has a depth but no writer before anything reaches the
    // caller's buffer. Three bytes hold the widest pixel ImgFmt_PutPixel writes.
    uint8_t probe[3];
    if (bits <= 0 || ImgFmt_PutPixel(probe, format, 0, 0, 0) != 0)
        return IMG_ERR_DEPTH;
    if (source->right <= source->left || source->bottom <= source->top)
        return IMG_ERR_ARG;
    int cols = dest->right - dest->left, rows = dest->bottom - dest->top;
    // One source pixel is 32768 units, so a left edge of 49152 means x = 1.5. The scales are
    // destination pixels per source pixel: 200 columns showing 100 source pixels give sx = 2.
    double ox = source->left / 32768.0, oy = source->top / 32768.0;
    double sx = cols / ((source->right - (double)source->left) / 32768.0);
    double sy = rows / ((source->bottom - (double)source->top) / 32768.0);
    if (ox < 0 || oy < 0)
        return IMG_ERR_ARG;
    // One past the source pixel that the last column and row sample. Ten columns at sx = 2 from ox
    // = 0 end at trunc(4.5) + 1 = 5, so an image five pixels wide is enough.
    double ex = trunc(ox + (cols - 1) / sx) + 1, ey = trunc(oy + (rows - 1) / sy) + 1;
    int W = img->width, H = img->height;
    if (ex > W || ey > H)
        return IMG_ERR_ARG;
    // Must come before the tile check below, because a deferred image is rendered by its own path
    // and not from tiles.
    if (img->kind == IMG_KIND_DEFERRED)
        return ImgDeferred_RenderScaled(img, ox, oy, sx, sy, dest, pixels, dw, dh, format, topDown, smooth, progress,
                                        user);
    if (img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_ARG;
    // At scale 1 the extent from trunc(ox) to ex is exactly as wide as the destination, so the
    // copy fits it; a fractional origin is cut to its whole pixel.
    if (sx == 1.0 && sy == 1.0) {
        const ImgRect extent = {(int)ox, (int)oy, (int)ex, (int)ey};
        return ImgTiled_CopyToDisplay(img, &extent, dest, pixels, dw, dh, format, topDown, progress, user);
    }
    return ImgTiled_DrawScaled(img, ox, oy, sx, sy, dest, pixels, dw, dh, format, topDown, smooth, progress, user);
}

int ImgTiled_BuildSampleTables(const ImgImage *img, double ox, double oy, double sx, double sy, int cols,
                               int rows, int32_t *xs, int32_t *ys, ImgSampleCuts *cuts)
{
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || !xs || !ys || !cuts || cols <= 0 || rows <= 0)
        return IMG_ERR_ARG;
    // The bits above the low eight are the source pixel and the low eight its blend weight. With
    // ox = 10 and sx = 2, column 3 lies at 11.5 and is stored as 2944, that is pixel 11 and weight
    // 128.
    for (int j = 0; j < cols; ++j)
        xs[j] = (int32_t)trunc((ox + j / sx) * 256);
    xs[cols] = xs[cols - 1];
    for (int k = 0; k < rows; ++k)
        ys[k] = (int32_t)trunc((oy + k / sy) * 256);
    ys[rows] = ys[rows - 1];
    /* the rows are fetched only across the image's columns: a sample past its edge would be read
     * from beyond them */
    if ((xs[cols - 1] >> 8) >= img->width || (ys[rows - 1] >> 8) >= img->height)
        return IMG_ERR_ARG;
    int px = xs[0] >> 8, py = ys[0] >> 8;
    const int first = ImgImage_TileOfPoint(img, &px, &py);
    if (first < 0)
        return IMG_ERR_ARG;
    const ImgTile *tiles = img->tiles;
    /* a part ends where the samples reach the next tile's first column; at strong reductions a
     * whole tile may hold no sample and is stepped over */
    int column = first % img->tilesAcross, row = first / img->tilesAcross;
    cuts->columnParts = 0;
    // Positions never decrease, so one forward walk finds the cuts. With three tiles of 256
    // columns and samples at 0 and 600, tile 1 is passed over: part 0 starts at column 0 in tile
    // 0, part 1 at column 1 in tile 2. Widths are read from the top row of tiles and stand for
    // every row below.
    for (int j = 0; j < cols; ++j) {
        const int x = xs[j] >> 8;
        bool moved = j == 0;
        while (column + 1 < img->tilesAcross && x >= tiles[column].x + tiles[column].width)
            ++column, moved = true;
        if (moved) {
            cuts->columnStart[cuts->columnParts] = j;
            cuts->columnTile[cuts->columnParts++] = column;
        }
    }
    // The closing entry lets a part's length be read as the next start minus its own, for the last
    // part too.
    cuts->columnStart[cuts->columnParts] = cols;
    cuts->rowParts = 0;
    for (int k = 0; k < rows; ++k) {
        const int y = ys[k] >> 8;
        bool moved = k == 0;
        // The first tile of a tile row gives the height for that whole row.
        while (row + 1 < img->tilesDown && y >= tiles[row * img->tilesAcross].y + tiles[row * img->tilesAcross].height)
            ++row, moved = true;
        if (moved) {
            cuts->rowStart[cuts->rowParts] = k;
            cuts->rowTile[cuts->rowParts++] = row;
        }
    }
    cuts->rowStart[cuts->rowParts] = rows;
    return 0;
}

int ImgTile_ResampleRow(ImgImage *img, const ImgTile *tile, int r, const int32_t *xs, int count, int hsmooth,
                        uint8_t *fetch, uint8_t *out)
{
    if (!img || !tile || !xs || count <= 0 || !fetch || !out || r < 0 || r >= img->height)
        return IMG_ERR_ARG;
    /* the row continues into the lower neighbour below the tile and into the right (or
     * lower-right) one past its edge: the copy reads across tiles, locking each read-only */
    const int W = img->width;
    const int cx0 = xs[0] >> 8, last = xs[count - 1] >> 8;
    // One column beyond the last sample is fetched for blending, except at the image's right edge.
    // The caller sizes the fetch buffer by the same rule, so the two must change together.
    const int cx1 = last + 1 < W ? last + 1 : W - 1;
    ImgRect rect = {cx0, r, cx1 + 1, r + 1};
    if (!ImgImage_CopyRect(img, &rect, fetch, ImgLib_FixedRowBytes(cx1 + 1 - cx0, img->bpp), 1, 1))
        return IMG_ERR_ROWS;
    const int step = img->bpp / 8;
    for (int j = 0; j < count; ++j) {
        int x = xs[j] >> 8, w = hsmooth ? (xs[j] & 255) : 0;
        int x2 = x + 1 < W ? x + 1 : x;
        // The rightmost column has no neighbour, so its weight is dropped and the sample is taken
        // as it is.
        if (x2 == x)
            w = 0;
        const uint8_t *a = fetch + (size_t)(x - cx0) * step;
        const uint8_t *b = fetch + (size_t)((w ? x2 : x) - cx0) * step;
        // The two weights add up to 256: samples 100 and 200 at w = 128 give 150. An 8-bit sample
        // is repeated into all three channels, so the cached row is three bytes per pixel at
        // either depth.
        for (int c = 0; c < 3; ++c) {
            int av = a[step == 3 ? c : 0], bv = b[step == 3 ? c : 0];
            out[j * 3 + c] = (uint8_t)((av * (256 - w) + bv * w) >> 8);
        }
    }
    return 0;
}

int ImgTile_DrawScaledPart(ImgImage *img, const ImgTile *tile, const int32_t *xs, const int32_t *ys, int cols,
                           int rows, uint8_t *out, ptrdiff_t rowStep, int format, int vsmooth, int hsmooth)
{
    if (!img || !tile || !xs || !ys || !out || cols <= 0 || rows <= 0)
        return IMG_ERR_ARG;
    const int outPx = ImgFmt_Depth(format) / 8;
    if (outPx <= 0)
        return IMG_ERR_DEPTH;
    const int W = img->width, H = img->height;
    const int last = xs[cols - 1] >> 8;
    // The number of source columns ImgTile_ResampleRow will fetch, including the extra one for
    // blending.
    const int span = (last + 1 < W ? last + 1 : W - 1) + 1 - (xs[0] >> 8);
    uint8_t *fetch = (uint8_t *)malloc((size_t)ImgLib_FixedRowBytes(span, img->bpp));
    // Room for two resampled rows of three bytes per pixel. A tag of -1 marks a row as empty,
    // since no source row has that index.
    uint8_t *cache = (uint8_t *)malloc((size_t)cols * 6);
    int rc = fetch && cache ? 0 : IMG_ERR_NOMEM;
    uint8_t *first = cache, *second = cache ? cache + (size_t)cols * 3 : NULL;
    int firstTag = -1, secondTag = -1;
    for (int k = 0; k < rows && rc == 0; ++k, out += rowStep) {
        int i = ys[k] >> 8, w = vsmooth ? (ys[k] & 255) : 0;
        int i2 = i + 1 < H ? i + 1 : i;
        // Stepping down one source row turns the old lower row into the new upper one, so the
        // pointers are swapped instead of resampling. With smooth drawing at sy = 2, positions 0,
        // 128, 256 and 384 fetch source row 0, then row 1, then swap, then fetch row 2.
        if (firstTag != i) {
            if (secondTag == i) {
                uint8_t *t = first;
                first = second;
                second = t;
                secondTag = firstTag;
                firstTag = i;
            } else if ((rc = ImgTile_ResampleRow(img, tile, i, xs, cols, hsmooth, fetch, first)) == 0) {
                firstTag = i;
            }
        }
        // The lower row is fetched only when it carries weight. On the image's last row there is
        // none below, so the weight falls to zero.
        if (rc == 0 && w) {
            if (i2 == i)
                w = 0;
            else if (secondTag != i2 && (rc = ImgTile_ResampleRow(img, tile, i2, xs, cols, hsmooth, fetch, second)) == 0)
                secondTag = i2;
        }
        if (rc == 0) {
            const int32_t weight = w;
            // After a swap the upper row may lie behind the lower one in memory, so the distance
            // can be negative. The sample count plays no part without offsets.
            rc = ImgRow_BlendToFormat(out, cols, first, second - first, 0, &weight, NULL, format);
        }
    }
    free(fetch);
    free(cache);
    return rc;
}

int ImgTiled_DrawScaled(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest, void *pixels,
                        int dw, int dh, int format, int topDown, int smooth, ImgProgressFn progress, void *user)
{
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones.
    if (!img || img->kind != IMG_KIND_TILED || !img->tiles || !dest || !pixels || !(sx > 0) || !(sy > 0))
        return IMG_ERR_ARG;
    int bits = ImgFmt_Depth(format);
    int cols = dest->right - dest->left, rows = dest->bottom - dest->top;
    if (bits <= 0 || cols <= 0 || rows <= 0)
        return IMG_ERR_ARG;
    int32_t *xs = (int32_t *)malloc(((size_t)cols + 2) * sizeof(int32_t));
    int32_t *ys = (int32_t *)malloc(((size_t)rows + 2) * sizeof(int32_t));
    // There can be as many parts as tiles, plus the closing entry, so the lists need at least one
    // entry more than the tile count. All four share one allocation: two of the column length,
    // then two of the row length.
    const size_t across = (size_t)img->tilesAcross + 2, down = (size_t)img->tilesDown + 2;
    int *lists = (int *)malloc((across + down) * 2 * sizeof(int));
    int rc = xs && ys && lists ? 0 : IMG_ERR_NOMEM;
    // Zeroed so that a failed allocation leaves no parts and the code below falls through to the
    // frees.
    ImgSampleCuts cuts = {};
    if (rc == 0) {
        cuts.columnStart = lists;
        cuts.columnTile = lists + across;
        cuts.rowStart = lists + 2 * across;
        cuts.rowTile = lists + 2 * across + down;
        rc = ImgTiled_BuildSampleTables(img, ox, oy, sx, sy, cols, rows, xs, ys, &cuts);
    }
    const int rowBytes = ImgLib_RowBytes(img->library, dw, bits), pixBytes = bits / 8;
    // 1 / sy is the number of source rows per destination row: 0.5 gives 2.0 and still blends, 0.4
    // gives 2.5 and takes single samples. Columns blend only when rows do, even if their own scale
    // would allow it.
    const int vsmooth = smooth == 1 && 1 / sy <= 2.0, hsmooth = vsmooth && 1 / sx <= 2.0;
    const int parts = cuts.columnParts * cuts.rowParts;
    int done = 0;
    for (int rp = 0; rc == 0 && rp < cuts.rowParts; ++rp)
        for (int cp = 0; rc == 0 && cp < cuts.columnParts; ++cp) {
            const int k0 = cuts.rowStart[rp], j0 = cuts.columnStart[cp];
            const ImgTile *tile = &img->tiles[cuts.rowTile[rp] * img->tilesAcross + cuts.columnTile[cp]];
            const int y = dest->top + k0;
            // Points at the part's first pixel. In a bottom-up buffer that is the row nearest the
            // end, and the negative step then walks back towards the start.
            uint8_t *out = (uint8_t *)pixels + (size_t)(topDown ? y : dh - 1 - y) * rowBytes +
                           (size_t)(dest->left + j0) * pixBytes;
            rc = ImgTile_DrawScaledPart(img, tile, xs + j0, ys + k0, cuts.columnStart[cp + 1] - j0,
                                        cuts.rowStart[rp + 1] - k0, out, topDown ? rowBytes : -(ptrdiff_t)rowBytes,
                                        format, vsmooth, hsmooth);
            if (rc == 0 && progress && !progress(++done * 100 / parts, user))
                rc = IMG_ERR_CANCELLED;
        }
    free(xs);
    free(ys);
    free(lists);
    return rc;
}

int ImgImage_DrawScaled(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw, int dh,
                        int format, int topDown)
{
    return ImgImage_DrawRegion(img, source, dest, pixels, dw, dh, format, topDown, 0, NULL, NULL);
}

int ImgImage_DrawScaledSmooth(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw,
                              int dh, int format, int topDown)
{
    return ImgImage_DrawRegion(img, source, dest, pixels, dw, dh, format, topDown, 1, NULL, NULL);
}

int ImgImage_DrawScaledProgress(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels, int dw,
                                int dh, int format, int topDown, ImgProgressFn progress, void *user)
{
    return ImgImage_DrawRegion(img, source, dest, pixels, dw, dh, format, topDown, 0, progress, user);
}

int ImgImage_DrawScaledSmoothProgress(ImgImage *img, const ImgRect *source, const ImgRect *dest, void *pixels,
                                      int dw, int dh, int format, int topDown, ImgProgressFn progress, void *user)
{
    return ImgImage_DrawRegion(img, source, dest, pixels, dw, dh, format, topDown, 1, progress, user);
}

int ImgImage_ViewGeometry(ImgImage *img, ImgRect *source, double *zoom, int fit, ImgRect *dest, int scrollX,
                          int scrollY, int dw, int dh)
{
    if (!img || !source || !zoom || !dest)
        return IMG_ERR_ARG;
    if (!ImgRect_Clip(dest, dw, dh))
        return IMG_ERR_ARG;
    scrollX = scrollX < 0 ? 0 : scrollX;
    scrollY = scrollY < 0 ? 0 : scrollY;
    // Checked in fit mode as well, although the scroll position does not enter the result there.
    if (scrollX >= img->width || scrollY >= img->height)
        return IMG_ERR_ARG;
    double boxW = dest->right - dest->left, boxH = dest->bottom - dest->top;
    if (!fit) {
        double z = *zoom;
        if (!(z > 0))
            return IMG_ERR_ARG;
        // The visible size is what the box can show or what is left of the image, whichever is
        // smaller. With width 100, scroll 80, zoom 2 and a box of 100, only 20 source pixels
        // remain, so the destination shrinks to 40.
        double visW = boxW / z < img->width - scrollX ? boxW / z : img->width - scrollX;
        double visH = boxH / z < img->height - scrollY ? boxH / z : img->height - scrollY;
        source->left = scrollX * 32768;
        source->top = scrollY * 32768;
        // A partly visible source pixel counts as a whole one here, while the destination below is
        // rounded from the exact visible size.
        source->right = (int32_t)((scrollX + ceil(visW)) * 32768);
        source->bottom = (int32_t)((scrollY + ceil(visH)) * 32768);
        dest->right = (int32_t)trunc(dest->left + visW * z + 0.5);
        dest->bottom = (int32_t)trunc(dest->top + visH * z + 0.5);
    } else {
        // The smaller ratio makes the whole image fit, and it is handed back through zoom. A 400 x
        // 200 image in a 200 x 200 box gets 0.5, is drawn 200 x 100 and starts 50 rows down.
        double zx = boxW / img->width, zy = boxH / img->height, z = zx < zy ? zx : zy;
        *zoom = z;
        int w = (int)trunc(img->width * z), h = (int)trunc(img->height * z);
        int l = (int)trunc((boxW - w) * 0.5), t = (int)trunc((boxH - h) * 0.5);
        source->left = source->top = 0;
        source->right = img->width * 32768;
        source->bottom = img->height * 32768;
        dest->left += l;
        dest->top += t;
        dest->right = dest->left + w;
        dest->bottom = dest->top + h;
    }
    // A very narrow or flat result still gets one pixel, so the drawing that follows does not
    // receive an empty rectangle.
    if (dest->right <= dest->left)
        dest->right = dest->left + 1;
    if (dest->bottom <= dest->top)
        dest->bottom = dest->top + 1;
    return 0;
}

int ImgImage_DrawView(ImgImage *img, ImgRect *dest, int scrollX, int scrollY, double *zoom, int fit, void *pixels,
                      int dw, int dh, int bpp, int swap)
{
    if (!img || !dest || !zoom || !pixels)
        return IMG_ERR_ARG;
    ImgRect source;
    // Must run before the origin and zoom are read: it trims dest to what will be drawn and, when
    // fitting, sets the zoom. The source rectangle is not used afterwards, since the renderers
    // take the mapping directly.
    int rc = ImgImage_ViewGeometry(img, &source, zoom, fit, dest, scrollX, scrollY, dw, dh);
    if (rc != 0)
        return rc;
    int format = ImgFmt_FromDepth(bpp, swap);
    if (format <= 0)
        return IMG_ERR_DEPTH;
    int topDown = img->library && img->library->topDown;
    // The same clamping of negative scroll as in ImgImage_ViewGeometry, whose copies of the scroll
    // values do not come back. A fitted view starts at the image's corner.
    double ox = fit ? 0 : (scrollX < 0 ? 0 : scrollX), oy = fit ? 0 : (scrollY < 0 ? 0 : scrollY), z = *zoom;
    if (dest->right > dw || dest->bottom > dh)
        return IMG_ERR_ARG;
    // The image pointer is read as the deferred record, which is possible because that record
    // begins with the common image header. Progress goes to the callback stored in it.
    if (img->kind == IMG_KIND_DEFERRED) {
        ImgDeferred *d = (ImgDeferred *)img;
        return ImgDeferred_RenderScaled(img, ox, oy, z, z, dest, pixels, dw, dh, format, topDown, 1, d->progress,
                                       d->progressData);
    }
    if (z == 1.0) {
        // The extent takes its size from the trimmed destination, so one source pixel falls on
        // each destination pixel.
        const ImgRect extent = {(int)ox, (int)oy, (int)ox + dest->right - dest->left, (int)oy + dest->bottom - dest->top};
        return ImgTiled_CopyToDisplay(img, &extent, dest, pixels, dw, dh, format, topDown, NULL, NULL);
    }
    return ImgTiled_DrawScaled(img, ox, oy, z, z, dest, pixels, dw, dh, format, topDown, 1, NULL, NULL);
}

int ImgImage_DrawView24(ImgImage *img, ImgRect *dest, int scrollX, int scrollY, double *zoom, int fit,
                        void *pixels, int dw, int dh)
{
    return ImgImage_DrawView(img, dest, scrollX, scrollY, zoom, fit, pixels, dw, dh, 24, 0);
}

uintptr_t ImgImage_RenderViewCached(ImgImage *img, const ImgRect *dest, int scrollX, int scrollY, double zoom,
                                    int fit, int width, int height, int bpp)
{
    if (!img || !dest || width <= 0 || height <= 0 || !img->library)
        return 0;
    ImgLibrary *lib = img->library;
    // The tile is created zeroed, so its block pointer is null and the allocation below follows on
    // first use.
    if (!img->extraTile) {
        img->extraTile = (ImgTile *)calloc(1, sizeof(ImgTile));
        if (!img->extraTile)
            return 0;
    }
    ImgTile *t = img->extraTile;
    // A block of another size is released and its pointer cleared, so the next step allocates a
    // new one. A handle returned earlier for the old block is no longer valid after that.
    if (t->block && (t->width != width || t->height != height)) {
        ImgBlock_Free(lib, t->block);
        t->block = NULL;
    }
    if (!t->block) {
        if (ImgBlock_Alloc(lib, width, height, bpp, &t->block) != 0)
            return 0;
        t->width = width;
        t->height = height;
    }
    void *mem = NULL;
    if (ImgBlock_Lock(lib, t->block, 0, &mem) != 0)
        return 0;
    memset(mem, 0xFF, t->block->size);
    // Copies, because drawing trims the rectangle and a fitted view overwrites the zoom; the
    // caller's rectangle stays as it was.
    ImgRect d = *dest;
    double z = zoom;
    ImgImage_DrawView(img, &d, scrollX, scrollY, &z, fit, mem, width, height, bpp, 0);
    ImgBlock_Unlock(lib, t->block);
    // The block still belongs to the image's extra tile, so the caller must not free the handle,
    // and the next call draws over the same pixels if the size is unchanged.
    return t->block->handle;
}

int ImgRows_BandSize(int *rowsPerBand, int *bandCount, int rows, int rowBytes)
{
    // Rows of 3000 bytes give three per band, so ten rows make four bands and a 9000-byte buffer.
    // A row longer than 10240 bytes divides to zero and is raised to one, so the buffer is then
    // larger than that limit.
    int n = rowBytes > 0 ? 10240 / rowBytes : 1;
    n = n < rows ? n : rows;
    n = n < 1 ? 1 : n;
    if (rowsPerBand)
        *rowsPerBand = n;
    if (bandCount)
        *bandCount = rows > 0 ? (rows + n - 1) / n : 0;
    return n * rowBytes;
}

int ImgImage_RenderRows(ImgImage *img, ImgRect *rect, double scale, ImgRowsFn callback, void *data)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    if (!rect || !callback || !(scale > 0) || scale > 65536)
        return IMG_ERR_ARG;
    // An image that is not tiled is realized in place first, so the call can change the caller's
    // image and not only read it.
    if (img->kind != IMG_KIND_TILED) {
        int rc = ImgImage_Realize(img, 0, NULL, NULL, NULL);
        if (rc != 0)
            return rc;
    }
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    ImgRect r = *rect;
    r.left = r.left < 0 ? 0 : r.left;
    r.top = r.top < 0 ? 0 : r.top;
    r.right = r.right > img->width ? img->width : r.right;
    r.bottom = r.bottom > img->height ? img->height : r.bottom;
    if (r.right <= r.left || r.bottom <= r.top)
        return IMG_ERR_ARG;
    *rect = r;
    // Computed in 64 bits so that the size limits are tested before the values are narrowed to
    // int.
    int64_t w64 = (int64_t)trunc((r.right - r.left) * scale + 0.5), h64 = (int64_t)trunc((r.bottom - r.top) * scale + 0.5);
    if (w64 > 0x7FFF || h64 > 0x7FFFFF)
        return IMG_ERR_ARG;
    int w = w64 < 1 ? 1 : (int)w64, h = h64 < 1 ? 1 : (int)h64;
    int rowBytes = ImgLib_RowBytes(img->library, w, 24), n = 0, bands = 0;
    int size = ImgRows_BandSize(&n, &bands, h, rowBytes);
    uint8_t *band = (uint8_t *)calloc(1, (size_t)size);   /* row padding handed over as zeros */
    if (!band)
        return IMG_ERR_NOMEM;
    int rc = 0;
    for (int b = 0; rc == 0 && b < bands; ++b) {
        // The last band takes the rows left over: ten rows in bands of three end with a band of
        // one.
        int first = b * n, count = h - first < n ? h - first : n;
        ImgRect dest = {0, 0, w, count};
        /* the band's first row shows what row `first` of the whole destination shows */
        rc = ImgTiled_DrawScaled(img, r.left, r.top + first / scale, scale, scale, &dest, band, w, count, IMG_FMT_BGR,
                                 1, 1, NULL, NULL);
        // The same buffer is filled again for the next band, so the callback has to use or copy
        // the rows before it returns.
        if (rc == 0 && !callback(band, count, w, first, data))
            rc = IMG_ERR_CANCELLED;
    }
    free(band);
    return rc;
}
