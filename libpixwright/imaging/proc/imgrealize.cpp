/* Deferred images with their decoder. Drawing decodes only the picture region behind the seen
 * rectangle at the coarsest JPEG reduction that still gives enough pixels, then walks the region
 * buffer from the corner the orientation state names, resampling with 8.8 positions. */
#include "imgrealize.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "imgdraw.h"
#include "imgwhole.h"

namespace {

ImgJpegCodec *ImgDeferred_Codec(const ImgImage *img) { return img && img->library ? img->library->jpegCodec : NULL; }

/* A seen rectangle mapped to the true picture rectangle (crop rule on a copy of the record). */
int ImgDeferred_PictureRect(const ImgDeferred *d, const ImgRect *seen, int32_t out[4], double *scale)
{
    // ImgDeferred_SetView crops the record it is given, so it gets a copy and the image's own view
    // stays as it was.
    ImgDeferred copy = *d;
    ImgRect r = *seen;
    int rc = ImgDeferred_SetView(&copy, &r);
    if (rc != 0)
        return rc;
    int64_t x0 = copy.viewX0, y0 = copy.viewY0, x1 = copy.viewX1, y1 = copy.viewY1;
    if (d->nominalWidth != d->pictureWidth && d->nominalWidth > 0 && d->pictureWidth > 0 && d->nominalHeight > 0) {
        // View coordinates count nominal pixels, the decoder's count picture pixels. With a
        // nominal width of 1000 and a picture width of 4000, x = 100 becomes 400 and a scale of
        // 0.5 becomes 0.125. The products are 64-bit, as they can exceed 32 bits.
        x0 = x0 * d->pictureWidth / d->nominalWidth;
        x1 = x1 * d->pictureWidth / d->nominalWidth;
        y0 = y0 * d->pictureHeight / d->nominalHeight;
        y1 = y1 * d->pictureHeight / d->nominalHeight;
        if (scale)
            *scale = *scale * d->nominalWidth / d->pictureWidth;
    }
    out[0] = (int32_t)x0;
    out[1] = (int32_t)y0;
    out[2] = (int32_t)x1;
    out[3] = (int32_t)y1;
    return 0;
}

/* 8.8 position of p samples, clamped to [0, (n - 1) * 256]. */
inline int32_t ImgDeferred_Fix(double p, int n)
{
    if (p < 0)
        return 0;
    if (p >= n)
        return (n - 1) * 256;
    // A p between n - 1 and n keeps its fraction: n = 10 and p = 9.5 give 2432, index 9 with
    // weight 128. The index stays in range, but users of the weight must check that a next sample
    // exists.
    return (int32_t)(p * 256);
}

} // namespace

// The library owns its codec: a replaced one is freed, and setting the same one again changes
// nothing. Deferred images look the codec up in the library, so a change also reaches images that
// are already open.
int ImgLib_SetDeferredCodec(ImgLibrary *lib, ImgJpegCodec *codec)
{
    if (!lib)
        return IMG_ERR_ARG;
    if (lib->jpegCodec && lib->jpegCodec != codec && lib->jpegCodec->free)
        lib->jpegCodec->free(lib->jpegCodec);
    lib->jpegCodec = codec;
    return 0;
}

int ImgLib_ProbeDeferred(ImgLibrary *lib, ImgStream *stream)
{
    if (!lib || !stream || !lib->jpegCodec || !lib->jpegCodec->probe)
        return 0;
    return lib->jpegCodec->probe(stream);
}

int ImgDeferred_Create(ImgLibrary *lib, ImgStream *stream, int *width, int *height, ImgProgressFn progress,
                       void *user, ImgImage **out)
{
    if (!lib || !stream || !out)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgJpegCodec *codec = lib->jpegCodec;
    if (!codec || !codec->openDecoder || !codec->getInfo)
        return IMG_ERR_NO_CODEC;
    /* large enough to take a tiled record when realised in place */
    size_t bytes = sizeof(ImgDeferred) > sizeof(ImgImage) ? sizeof(ImgDeferred) : sizeof(ImgImage);
    // The zeroed record puts the view's first corner at 0, 0 and the orientation at 0.
    ImgDeferred *d = (ImgDeferred *)calloc(1, bytes);
    if (!d)
        return IMG_ERR_NOMEM;
    d->kind = IMG_KIND_DEFERRED;
    d->library = lib;
    ImgJpegDecoder *dec = NULL;
    int rc = codec->openDecoder(stream, &dec);
    int32_t pw = 0, ph = 0, bpp = 0;
    if (rc == 0)
        rc = codec->getInfo(dec, &pw, &ph, &bpp);
    if (rc == 0 && ((bpp != 8 && bpp != 24) || pw <= 0 || ph <= 0))
        rc = IMG_ERR_CODEC;
    if (rc != 0) {
        // The decoder may be open already when the query fails or the depth is refused, so it is
        // closed before the record goes.
        if (dec && codec->closeDecoder)
            codec->closeDecoder(dec);
        free(d);
        return rc;
    }
    d->decoder = dec;
    d->pictureWidth = pw;
    d->pictureHeight = ph;
    d->bpp = bpp;
    int nw = pw, nh = ph;
    // Width and height work both ways: a positive pair is the box to fit the picture into, and the
    // resulting size is written back. Without such a pair the nominal size is the picture's own.
    if (width && height && *width > 0 && *height > 0)
        ImgSize_FitInto(&nw, &nh, *width, *height);
    if (width)
        *width = nw;
    if (height)
        *height = nh;
    d->nominalWidth = nw;
    d->nominalHeight = nh;
    d->viewX1 = nw;
    d->viewY1 = nh;
    ImgDeferred_UpdateSize(d);
    d->stream = stream;
    d->progress = progress;
    d->progressData = user;
    *out = (ImgImage *)d;
    return 0;
}

void ImgDeferred_Destroy(ImgImage *img)
{
    ImgImage_Destroy(img);    /* closes the decoder of a deferred image */
}

int ImgDeferred_QueryPicture(ImgImage *img, int *width, int *height, int *bpp)
{
    if (!img || !width || !height || img->kind != IMG_KIND_DEFERRED)
        return IMG_ERR_ARG;
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    int32_t w = 0, h = 0, b = 0;
    if (!codec || !codec->getInfo || codec->getInfo((ImgJpegDecoder *)((ImgDeferred *)img)->decoder, &w, &h, &b))
        return IMG_ERR_CODEC;
    *width = w;
    *height = h;
    if (bpp)
        *bpp = b;
    return 0;
}

int ImgDeferred_FitsMemory(ImgImage *img, const ImgRect *seen, double scale)
{
    if (!img || !seen || img->kind != IMG_KIND_DEFERRED)
        return 0;
    const ImgDeferred *d = (const ImgDeferred *)img;
    int32_t r[4];
    if (ImgDeferred_PictureRect(d, seen, r, &scale) != 0)
        return 0;
    int64_t w = r[2] - r[0], h = r[3] - r[1];
    // Picks the reduction by 8, 4, 2 or 1 that still gives at least the wanted size: scale 0.3
    // needs half size, as a quarter would be too small.
    int shift = scale <= 0.125 ? 3 : scale <= 0.25 ? 2 : scale <= 0.5 ? 1 : 0;
    w >>= shift;
    h >>= shift;
    int64_t limit = img->library->memoryLimit > 0 ? img->library->memoryLimit : IMG_DEFAULT_MEMORY_LIMIT;
    // Rows are rounded up to four bytes and a tenth of the limit stays in reserve. A 4000 x 3000
    // region at 24 bits and scale 0.25 counts as 750 rows of 3000 bytes.
    return h * (((w * d->bpp + 31) / 32) * 4) < limit * 9 / 10;
}

int ImgDeferred_RenderRegion(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest,
                             void *pixels, int dw, int dh, int format, int topDown, int smooth, ImgJpegCodec *codec,
                             ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_DEFERRED || !dest || !pixels || !(sx > 0) || !(sy > 0) ||
        !ImgRect_IsInside(dest, dw, dh))
        return IMG_ERR_ARG;
    if (!codec || !codec->decodeRegion || !codec->freeRegion)
        return IMG_ERR_CODEC;
    int bits = ImgFmt_Depth(format);
    // A trial write into a scratch pixel rejects formats that cannot be written before anything is
    // decoded.
    uint8_t probe[3];
    if (bits <= 0 || ImgFmt_PutPixel(probe, format, 0, 0, 0) != 0)
        return IMG_ERR_DEPTH;
    ImgDeferred *d = (ImgDeferred *)img;
    int W = d->width, H = d->height, cols = dest->right - dest->left, rows = dest->bottom - dest->top;
    // The region gets a margin of about one output pixel on each side, then is clipped to the
    // image. With ox = 100, sx = 0.5 and 50 columns, mx is 2, lx is 198, and the region runs from
    // 98 to 204.
    long mx = lround(1 / sx), my = lround(1 / sy);
    double lx = ox + (cols - 1) / sx, ly = oy + (rows - 1) / sy;
    int64_t x0 = (int64_t)trunc(ox) - mx, y0 = (int64_t)trunc(oy) - my;
    int64_t x1 = (int64_t)trunc(lx + 1 / sx + 1.0) + 1 + mx, y1 = (int64_t)trunc(ly + 1 / sy + 1.0) + 1 + my;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > W ? W : x1;
    y1 = y1 > H ? H : y1;
    if (x1 <= x0 || y1 <= y0)
        return IMG_ERR_ARG;
    // ax is measured from the region's left edge, but ay from its last row up to the lowest output
    // row, because the rows are produced from the bottom upwards.
    double ax = ox - x0, ay = (y1 - 1) - ly;
    ImgRect seen = {(int32_t)x0, (int32_t)y0, (int32_t)x1, (int32_t)y1};
    // One scale serves both axes of the decode, and the larger one makes sure neither axis gets
    // too few pixels. big keeps the value in view units, since the mapping below may change S.
    double S = sx > sy ? sx : sy, big = S;
    int32_t pr[4];
    int rc = ImgDeferred_PictureRect(d, &seen, pr, &S);
    if (rc != 0)
        return rc;
    ImgJpegRegionBuffer buf;
    memset(&buf, 0, sizeof buf);
    ImgProgressRange decodeRange = {progress, user, 0, 50};
    rc = codec->decodeRegion((ImgJpegDecoder *)d->decoder, pr, S, &buf, progress ? ImgProgress_SubRange : NULL,
                             &decodeRange);
    // This return skips freeRegion, so a failing decodeRegion must leave nothing in buf to be
    // freed.
    if (rc != 0)
        return rc;

    double R = buf.residualScale;
    // What the decoder left undone, per axis. With sx = 0.25, sy = 0.2 and a residual of 1, sxp is
    // 1 and syp is 0.8, so only the rows still need resampling.
    double sxp = sx * R / big, syp = sy * R / big;
    int resample = sxp != 1.0 || syp != 1.0;
    // The decoder reports the wanted area in 1/32768 pixels. X0 to Y1 are its whole-pixel bounds,
    // clipped to the buffer, and fx0 to fy1 the distances from those bounds to the true edges: qx0
    // = 114688 is 3.5, so X0 = 3 and fx0 = 0.5.
    int X0 = buf.qx0 >> 15 > 0 ? buf.qx0 >> 15 : 0, Y0 = buf.qy0 >> 15 > 0 ? buf.qy0 >> 15 : 0;
    int X1 = buf.qx1 >> 15 < buf.width ? buf.qx1 >> 15 : buf.width;
    int Y1 = buf.qy1 >> 15 < buf.height ? buf.qy1 >> 15 : buf.height;
    double Ex = (buf.qx1 - (double)buf.qx0) / 32768, Ey = (buf.qy1 - (double)buf.qy0) / 32768;
    double fx0 = (buf.qx0 - 32768.0 * X0) / 32768, fy0 = (buf.qy0 - 32768.0 * Y0) / 32768;
    double fx1 = (buf.qx1 - 32768.0 * X1) / 32768, fy1 = (buf.qy1 - 32768.0 * Y1) / 32768;
    int Bw = buf.width, Bh = buf.height, step = buf.bitsPerPixel / 8;
    ptrdiff_t px = step, st = buf.stride;
    // Start pixel, byte steps per output column and row, samples available along each, then extent
    // and edge offset for columns (ec, rc) and rows (er, rr). Everything after the switch uses
    // only these, whatever the orientation.
    struct Walk {
        int x, y;
        ptrdiff_t col, row;
        int nc, nr;
        double ec, rc, er, rr;
    } walk;
    // Rows advance from the bottom of the output, so orientation 0 starts at the lower left and
    // steps up by -st. Orientations 3, 5, 6 and 7 swap the axes: columns step by the stride and
    // rows by the pixel, and Ex and Ey change places. Walks towards lower coordinates negate the
    // far edge's offset.
    switch (d->orientation) {
    default:
    case 0: walk = {X0, Y1 - 1, px, -st, Bw - X0, Y1, Ex, fx0, Ey, -fy1}; break;
    case 1: walk = {X1 - 1, Y1 - 1, -px, -st, X1, Y1, Ex, -fx1, Ey, -fy1}; break;
    case 2: walk = {X0, Y0, px, st, Bw - X0, Bh - Y0, Ex, fx0, Ey, fy0}; break;
    case 3: walk = {X1 - 1, Y1 - 1, -st, -px, Y1, X1, Ey, -fy1, Ex, -fx1}; break;
    case 4: walk = {X1 - 1, Y0, -px, st, X1, Bh - Y0, Ex, -fx1, Ey, fy0}; break;
    case 5: walk = {X0, Y0, st, px, Bh - Y0, Bw - X0, Ey, fy0, Ex, fx0}; break;
    case 6: walk = {X1 - 1, Y0, st, -px, Bh - Y0, X1, Ey, fy0, Ex, -fx1}; break;
    case 7: walk = {X0, Y1 - 1, -st, px, Y1, Bw - X0, Ey, -fy1, Ex, fx0}; break;
    }
    const uint8_t *start = buf.pixels + (ptrdiff_t)walk.y * st + (ptrdiff_t)walk.x * px;
    int32_t *cpos = (int32_t *)malloc((size_t)cols * sizeof(int32_t));
    ptrdiff_t *coff = (ptrdiff_t *)malloc((size_t)cols * sizeof(ptrdiff_t));
    int32_t *rpos = (int32_t *)malloc((size_t)rows * sizeof(int32_t));
    uint8_t *cache = (uint8_t *)malloc((size_t)cols * 6 + 8);
    if (!cpos || !coff || !rpos || !cache || walk.nc <= 0 || walk.nr <= 0)
        rc = !cpos || !coff || !rpos || !cache ? IMG_ERR_NOMEM : IMG_ERR_CODEC;
    if (rc == 0) {
        for (int j = 0; j < cols; ++j) {
            // The offset ax is converted to buffer pixels, then the edge offset and j output steps
            // are added. A region of 106 pixels decoded to an extent of 53 turns ax = 2 into 1.0.
            cpos[j] = ImgDeferred_Fix(ax * walk.ec / (double)(x1 - x0) + walk.rc + j / sxp, walk.nc);
            coff[j] = (ptrdiff_t)(cpos[j] >> 8) * walk.col;
        }
        for (int k = 0; k < rows; ++k)
            rpos[k] = ImgDeferred_Fix(ay * walk.er / (double)(y1 - y0) + walk.rr + k / syp, walk.nr);
        // Blending needs smooth to be exactly 1 and steps of at most two buffer pixels. Too large
        // a vertical step turns off both directions, a horizontal one only its own.
        int vsmooth = smooth == 1 && resample && 1 / syp <= 2.0, hsmooth = vsmooth && 1 / sxp <= 2.0;
        int rowBytes = ImgLib_RowBytes(img->library, dw, bits), outPx = bits / 8;
        uint8_t *first = cache, *second = cache + (size_t)cols * 3;
        int firstTag = -1, secondTag = -1;
        /* one source row along the walk, resampled to the columns as B, G, R */
        auto fill = [&](int index, uint8_t *to) {
            const uint8_t *line = start + (ptrdiff_t)index * walk.row;
            for (int j = 0; j < cols; ++j) {
                const uint8_t *a = line + coff[j];
                // The last sample has no neighbour, so it is blended with itself.
                const uint8_t *b = hsmooth && (cpos[j] >> 8) < walk.nc - 1 ? a + walk.col : a;
                int w = hsmooth ? cpos[j] & 255 : 0;
                for (int c = 0; c < 3; ++c) {
                    // A grey buffer has one byte per pixel, which is read for all three channels.
                    // Values 100 and 200 with weight 128 give 100 + (12800 >> 8) = 150.
                    int av = a[step == 3 ? c : 0], bv = b[step == 3 ? c : 0];
                    to[j * 3 + c] = (uint8_t)(av + ((w * (bv - av)) >> 8));
                }
            }
        };
        int t = rows / 20 > 1 ? rows / 20 : 1;
        for (int k = 0; k < rows && rc == 0; ++k) {
            int i = rpos[k] >> 8, w = vsmooth ? rpos[k] & 255 : 0;
            int i2 = i + 1 < walk.nr ? i + 1 : i;
            if (firstTag != i) {
                // Positions only grow, so the row that was the lower neighbour often becomes the
                // main one. Swapping the two pointers and tags then saves resampling it. The
                // initial tag of -1 matches no row.
                if (secondTag == i) {
                    uint8_t *tmp = first;
                    first = second;
                    second = tmp;
                    secondTag = firstTag;
                } else {
                    fill(i, first);
                }
                firstTag = i;
            }
            if (w && i2 == i)
                w = 0;
            if (w && secondTag != i2) {
                fill(i2, second);
                secondTag = i2;
            }
            int y = dest->bottom - 1 - k;
            uint8_t *out = (uint8_t *)pixels + (size_t)(topDown ? y : dh - 1 - y) * rowBytes +
                           (size_t)dest->left * outPx;
            const int32_t weight = w;
            // After a swap second lies before first, so the distance handed over can be negative.
            ImgRow_BlendToFormat(out, cols, first, second - first, 0, &weight, NULL, format);
            // Reports about twenty times. Counting back from the end makes the last row always
            // report, with 100.
            if (progress && (rows - k - 1) % t == 0 && !progress(50 + (k + 1) * 50 / rows, user))
                rc = IMG_ERR_CANCELLED;
        }
    }
    // Cancelled and failed runs get here too, so the region buffer is released on every path after
    // a successful decode.
    codec->freeRegion(&buf);
    free(cpos);
    free(coff);
    free(rpos);
    free(cache);
    return rc;
}

int ImgDeferred_RenderScaled(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest,
                             void *pixels, int dw, int dh, int format, int topDown, int smooth,
                             ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_DEFERRED || !dest || !(sx > 0) || !(sy > 0))
        return IMG_ERR_ARG;
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    if (!codec)
        return IMG_ERR_NO_CODEC;
    int cols = dest->right - dest->left;
    double S = sx > sy ? sx : sy;
    ImgRect seen = {(int32_t)trunc(ox), (int32_t)trunc(oy), (int32_t)trunc(ox + cols / sx) + 1,
                    (int32_t)trunc(oy + (dest->bottom - dest->top) / sy) + 1};
    if (ImgDeferred_FitsMemory(img, &seen, S))
        return ImgDeferred_RenderRegion(img, ox, oy, sx, sy, dest, pixels, dw, dh, format, topDown, smooth, codec,
                                        progress, user);
    // E is the height of a band in image rows. It is cut until a band fits the memory limit, and
    // one row that does not fit ends the attempt.
    int E = seen.bottom - seen.top;
    for (;;) {
        ImgRect band = {seen.left, seen.top, seen.right, seen.top + E};
        if (ImgDeferred_FitsMemory(img, &band, S))
            break;
        if (E < 2)
            return IMG_ERR_NOMEM;
        // Roughly halves the band in steps of 16 rows: 1000 becomes 512, then 272. Small bands
        // halve directly, 16 to 8 to 4.
        int F = 16 * ((E + 1) / 32), G = F + 16;
        if (G >= E)
            G = (E + 1) / 2 <= 16 ? (E + 1) / 2 : F;
        if (G >= E)
            G = E - 1;    /* always shrink, so the search ends */
        E = G;
    }
    // A band is n whole output rows. The source position below therefore advances by n / sy and
    // not by E, which keeps the bands joined although n was truncated.
    int n = (int)trunc(E * sy) > 1 ? (int)trunc(E * sy) : 1;
    int total = dest->bottom - dest->top;
    double y = oy;
    for (int r0 = dest->top; r0 < dest->bottom; r0 += n, y += n / sy) {
        int r1 = r0 + n < dest->bottom ? r0 + n : dest->bottom;
        ImgRect part = {dest->left, r0, dest->right, r1};
        ImgProgressRange range = {progress, user, (r0 - dest->top) * 100 / total, (r1 - dest->top) * 100 / total};
        int rc = ImgDeferred_RenderRegion(img, ox, y, sx, sy, &part, pixels, dw, dh, format, topDown, smooth, codec,
                                          progress ? ImgProgress_SubRange : NULL, &range);
        if (rc != 0)
            return rc;
    }
    return 0;
}

namespace {

/* One tile of a new image drawn by the deferred image's decoder: the source region from the
 * tile's place divided by the scales, at those scales. */
int renderTile(ImgImage *img, ImgImage *into, ImgTile *tile, double sx, double sy, ImgJpegCodec *codec,
               ImgProgressFn progress, void *user)
{
    if (!img || !tile || !tile->block)
        return IMG_ERR_ARG;
    void *mem = NULL;
    int rc = ImgBlock_Lock(into->library, tile->block, 0, &mem);
    if (rc != 0)
        return rc;
    ImgRect dest = {0, 0, tile->width, tile->height};
    int topDown = into->library->singleTile && into->library->topDown;
    rc = ImgDeferred_RenderRegion(img, tile->x / sx, tile->y / sy, sx, sy, &dest, mem, tile->width, tile->height,
                                  img->bpp == 24 ? IMG_FMT_BGR : IMG_FMT_GREY, topDown, 1, codec, progress, user);
    // The block is unlocked before the render result is looked at, so a failed tile does not stay
    // locked.
    ImgBlock_Unlock(into->library, tile->block);
    return rc;
}

/* Every tile of the new image in table order; the caller's callback goes to the decoder only when
 * there is a single tile, otherwise progress counts tiles. */
int renderAllTiles(ImgImage *img, ImgImage *into, double sx, double sy, ImgJpegCodec *codec, ImgProgressFn progress,
                   void *user)
{
    int n = into->tilesAcross * into->tilesDown, rc = 0;
    if (n == 1)
        return renderTile(img, into, &into->tiles[0], sx, sy, codec, progress, user);
    for (int i = 0; i < n && rc == 0; ++i) {
        rc = renderTile(img, into, &into->tiles[i], sx, sy, codec, NULL, NULL);
        // A callback that returns 0 cancels, here after a finished tile. The last tile reports
        // 100.
        if (rc == 0 && progress && !progress((i * 100 + 100) / n, user))
            rc = IMG_ERR_CANCELLED;
    }
    return rc;
}

} // namespace

int ImgDeferred_DecodeTile(ImgImage *img, ImgTile *tile, ImgJpegCodec *codec, ImgProgressFn progress, void *user)
{
    return renderTile(img, img, tile, 1.0, 1.0, codec, progress, user);
}

int ImgImage_ResizeDeferred(ImgImage *img, int newWidth, int newHeight, ImgImage **out, ImgProgressFn progress,
                            void *user)
{
    if (out)
        *out = NULL;
    if (!img || !out || newWidth <= 0 || newHeight <= 0 || img->width <= 0 || img->height <= 0)
        return IMG_ERR_ARG;
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    if (!codec)
        return IMG_ERR_NO_CODEC;
    if (!codec->decodeRegion || !codec->freeRegion || !codec->closeDecoder)
        return IMG_ERR_CODEC;
    // With a single-tile library the longer side becomes the tile size, so one tile covers the
    // image.
    const int tile = img->library->singleTile ? (newWidth > newHeight ? newWidth : newHeight) : 128;
    ImgImage *fresh = NULL;
    int rc = ImgImage_Create(img->library, newWidth, newHeight, img->bpp, IMG_RESOLUTION, IMG_RESOLUTION, tile, 1,
                             &fresh);
    if (rc != 0)
        return rc;
    rc = renderAllTiles(img, fresh, (double)newWidth / img->width, (double)newHeight / img->height, codec, progress,
                        user);
    if (rc != 0) {
        ImgImage_Destroy(fresh);
        return rc;
    }
    *out = fresh;
    return 0;
}

int ImgImage_Realize(ImgImage *img, int tileSize, ImgImage **copy, ImgProgressFn progress, void *user)
{
    if (copy)
        *copy = NULL;
    if (!img)
        return IMG_ERR_NO_IMAGE;
    // An image that is already tiled counts as success, but no copy is made and *copy stays NULL.
    if (img->kind != IMG_KIND_DEFERRED)
        return 0;
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    if (!codec || !codec->decodeRegion || !codec->freeRegion || !codec->closeDecoder)
        return IMG_ERR_CODEC;
    ImgImage *fresh = NULL;
    int rc = ImgImage_Create(img->library, img->width, img->height, img->bpp, IMG_RESOLUTION, IMG_RESOLUTION,
                             tileSize < 1 ? 128 : tileSize, 1, &fresh);
    if (rc != 0)
        return rc;
    // The decoder is still the source here. It is closed only after all tiles succeeded, so on
    // failure the image remains a working deferred one.
    rc = renderAllTiles(img, fresh, 1.0, 1.0, codec, progress, user);
    if (rc != 0) {
        ImgImage_Destroy(fresh);
        return rc;
    }
    if (copy) {
        *copy = fresh;
        return 0;
    }
    /* in place: the handle stays, now a tiled image */
    ImgDeferred *d = (ImgDeferred *)img;
    codec->closeDecoder((ImgJpegDecoder *)d->decoder);
    d->decoder = NULL;
    // The copy below overwrites this pointer, so the extra tile has to be released first.
    if (img->extraTile) {
        if (img->extraTile->block)
            ImgBlock_Free(img->library, img->extraTile->block);
        free(img->extraTile);
    }
    // The new record replaces the old one at the same address, which is why ImgDeferred_Create
    // reserves room for either type. Tiles and blocks now belong to img, so only the empty shell
    // is freed; ImgImage_Destroy would take them along.
    memcpy(img, fresh, sizeof(ImgImage));
    free(fresh);
    return 0;
}

int ImgDeferred_ReadRows(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer, ImgJpegCodec *codec)
{
    if (!img || !buffer || rowCount <= 0)
        return IMG_ERR_ARG;
    ImgRect dest = {0, 0, img->width, rowCount};
    return ImgDeferred_RenderRegion(img, 0, firstRow, 1.0, 1.0, &dest, buffer, img->width, rowCount,
                                    img->bpp == 24 ? IMG_FMT_BGR : IMG_FMT_GREY, 1, 1, codec, NULL, NULL);
}

int ImgTiled_ReadRows(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer)
{
    if (!img || !buffer)
        return IMG_ERR_ARG;
    ImgRect r = {0, firstRow, img->width, firstRow + rowCount};
    // ImgImage_CopyRect returns non-zero on success, the reverse of the error codes here.
    return ImgImage_CopyRect(img, &r, buffer, ImgLib_FixedRowBytes(img->width, img->bpp), 1, 1) ? 0 : IMG_ERR_ROWS;
}

int ImgImage_ReadRowsByKind(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    if (img->kind == IMG_KIND_DEFERRED) {
        ImgJpegCodec *codec = ImgDeferred_Codec(img);
        return codec ? ImgDeferred_ReadRows(img, firstRow, rowCount, buffer, codec) : IMG_ERR_NO_CODEC;
    }
    return ImgTiled_ReadRows(img, firstRow, rowCount, buffer);
}

int ImgDeferred_CanEncode(ImgImage *img)
{
    // Asks about the codec's encoder functions, not the kind of image, so it serves tiled images
    // too.
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    return codec && codec->openEncoder && codec->encode && codec->closeEncoder;
}

int ImgImage_EncodeJpeg(ImgImage *img, ImgStream *stream, int quality, int exact, ImgProgressFn progress,
                        void *user)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    if (!stream)
        return IMG_ERR_ARG;
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    if (!codec)
        return IMG_ERR_NO_CODEC;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    if (img->kind == IMG_KIND_DEFERRED && codec->reencode) {
        ImgDeferred *d = (ImgDeferred *)img;
        // The decoder's data can be re-encoded directly only if the view shows the whole picture
        // at its own size. Turning or mirroring is no obstacle, as the orientation is passed on. A
        // stop is returned as it is; other failures fall back to encoding rows.
        if (d->viewX0 == 0 && d->viewY0 == 0 && d->viewX1 == d->nominalWidth && d->viewY1 == d->nominalHeight &&
            d->nominalWidth == d->pictureWidth && d->nominalHeight == d->pictureHeight) {
            int32_t at = ImgStream_Tell(stream);
            int rc = codec->reencode((ImgJpegDecoder *)d->decoder, stream, d->orientation, exact, progress, user);
            if (rc == 0 || rc == IMG_CODEC_STOPPED)
                return rc;
            ImgStream_Seek(stream, 0, at);    /* start the general path where the failed one began */
        }
    }
    if (!ImgDeferred_CanEncode(img))
        return IMG_ERR_CODEC;
    ImgJpegEncoder *enc = NULL;
    // The encoder may set its preferred number of rows per call; 16 is used if it gives none.
    int32_t n = 16;
    int rc = codec->openEncoder(stream, img->width, img->height, img->bpp, quality, NULL, &enc, &n);
    if (rc != 0)
        return rc;
    n = n > 0 ? n : 16;
    int stride = ImgLib_FixedRowBytes(img->width, img->bpp);
    int64_t bytes = (int64_t)stride * n;
    uint8_t *band = stride && bytes <= INT32_MAX ? (uint8_t *)malloc((size_t)bytes) : NULL;
    if (!band)
        rc = IMG_ERR_NOMEM;
    for (int y = 0; rc == 0 && y < img->height; y += n) {
        // The last band can be shorter: a height of 100 with bands of 16 ends with 4 rows.
        int count = img->height - y < n ? img->height - y : n;
        rc = img->kind == IMG_KIND_DEFERRED ? ImgDeferred_ReadRows(img, y, count, band, codec)
                                            : ImgTiled_ReadRows(img, y, count, band);
        if (rc == 0 && codec->encode(enc, band, img->width, count, stride) != 0)
            rc = IMG_ERR_CODEC;
        if (rc == 0 && progress && !progress((int)((int64_t)(y + count) * 100 / img->height), user))
            rc = IMG_ERR_CANCELLED;
    }
    free(band);
    /* the file is finished only when the encoder closes: a failed finish fails the save */
    int closed = codec->closeEncoder(enc);
    // An earlier error takes precedence over that of closing.
    if (rc == 0 && closed != 0)
        rc = closed;
    return rc;
}

ImgJpegPicInfo *ImgDeferred_GetImageInfo(ImgImage *img)
{
    ImgJpegCodec *codec = ImgDeferred_Codec(img);
    if (!img || img->kind != IMG_KIND_DEFERRED || !codec || !codec->getImageInfo)
        return NULL;
    return codec->getImageInfo((ImgJpegDecoder *)((ImgDeferred *)img)->decoder);
}

void ImgImage_SetMemoryLimit(ImgImage *img, int bytes)
{
    // The limit belongs to the library, so it applies to every image that shares it. Zero is
    // ignored.
    if (img && bytes != 0)
        ImgLib_SetMemoryLimit(img->library, bytes);
}

int ImgImage_RealizeForEdit(ImgImage *img)
{
    // Tiled images return 0 at once, so an edit can call this without checking the kind.
    if (!img || img->kind != IMG_KIND_DEFERRED)
        return 0;
    if (!ImgDeferred_Codec(img))
        return IMG_ERR_NO_CODEC;
    return ImgImage_Realize(img, 0, NULL, NULL, NULL);
}

int ImgImage_RealizeWithProgress(ImgImage *img, ImgProgressFn *progress, void **user, ImgProgressRange *rest)
{
    if (!img || img->kind != IMG_KIND_DEFERRED)
        return 0;
    if (!ImgDeferred_Codec(img))
        return IMG_ERR_NO_CODEC;
    // Realising takes the first half of the progress. Afterwards the caller's callback and user
    // pointer are redirected through rest, so its own 0 to 100 shows as 50 to 100; rest must
    // therefore outlive that work. If the image was not deferred, nothing is redirected and the
    // caller keeps the full range.
    ImgProgressRange first = {*progress, *user, 0, 50};
    int rc = ImgImage_Realize(img, 0, NULL, *progress ? ImgProgress_SubRange : NULL, &first);
    if (rc != 0)
        return rc;
    *rest = {*progress, *user, 50, 100};
    if (*progress) {
        *progress = ImgProgress_SubRange;
        *user = rest;
    }
    return 0;
}
