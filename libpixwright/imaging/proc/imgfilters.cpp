/* Neighbourhood effects as band filters. Every filter reads the band as it came in and writes its
 * rows back only after a complete pass, so a failure or a cancel leaves the band unchanged. */
#include "imgfilters.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Used on coordinates as well as values: a clamped column or row repeats the border pixel where a
// neighbour is missing.
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The checks shared by the whole-image entry points. */
int ImgFilter_CheckImage(const ImgImage *img)
{
    if (!img)
        return IMG_ERR_ARG;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    // The kind is tested again after realising, as the band code needs tiles.
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    if (img->kind != IMG_KIND_TILED)
        return IMG_ERR_ARG;
    return 0;
}

/* Makes sure a record's buffer holds at least `bytes`; a smaller one is replaced. */
int ImgFilter_Grow(uint8_t **buf, int *have, int64_t bytes)
{
    if (bytes > INT32_MAX)
        return IMG_ERR_NOMEM;
    if (*buf && *have >= bytes)
        return 0;
    // The old contents are not kept, so callers must refill the buffer. After a failed allocation
    // the pointer is NULL and the size 0, which keeps a later free or retry valid.
    free(*buf);
    *have = 0;
    *buf = (uint8_t *)malloc(bytes > 0 ? (size_t)bytes : 1);
    if (!*buf)
        return IMG_ERR_NOMEM;
    *have = (int)bytes;
    return 0;
}

// Keeps a running sum of n pixels, so the cost per pixel does not depend on n. The window runs
// from x - half to x - half + n - 1 with the border repeated. For n 3 and pixels 10, 20, 40 the
// first sum is 10 + 10 + 20 = 40 and gives 13; the next is 40 + 40 - 10 = 70 and gives 23. dst
// must not overlap src, because pixels already passed are read again when they leave the window.
void ImgBlur_Sum(uint8_t *dst, const uint8_t *src, int width, int step, int half, int n, const uint8_t *table)
{
    int s = 0;
    for (int i = -half; i <= n - half - 1; ++i)
        s += src[clampi(i, 0, width - 1) * step];
    for (int x = 0; x < width; ++x) {
        dst[x * step] = table[s];
        s += src[clampi(x - half + n, 0, width - 1) * step] - src[clampi(x - half, 0, width - 1) * step];
    }
}

struct FineBlur {
    // Full window width in Q15 pixels, so 32768 is a width of one.
    int32_t length;
    uint8_t *scratch;
    int scratchBytes;
};

int ImgBlur_FineRows(void *record, uint8_t *rows, int width, int rowCount, int bpp, int rowBytes, int skipTop,
                     int skipBottom, int, int, ImgProgressFn, void *)
{
    FineBlur *f = (FineBlur *)record;
    if (ImgFilter_Grow(&f->scratch, &f->scratchBytes, rowBytes) != 0)
        return IMG_ERR_NOMEM;
    for (int r = skipTop; r < rowCount - skipBottom; ++r) {
        uint8_t *row = rows + (size_t)r * rowBytes;
        // The row is blurred into itself, so the kernel needs an untouched copy to read from.
        memcpy(f->scratch, row, (size_t)width * bpp / 8);
        ImgRow_BoxBlurFine(row, f->scratch, width, bpp, f->length);
    }
    return 0;
}

} // namespace

// The table must have been built for blur->length: sums reach length * 255, and the table has
// length * 256 entries.
void ImgRow_BoxBlur8(uint8_t *dst, const uint8_t *src, int width, const ImgBlur *blur, const uint8_t *table)
{
    ImgBlur_Sum(dst, src, width, 1, blur->half, blur->length, table);
}

// Blurs the three interleaved channels one after another with a step of 3 bytes.
void ImgRow_BoxBlur24(uint8_t *dst, const uint8_t *src, int width, const ImgBlur *blur, const uint8_t *table)
{
    for (int c = 0; c < 3; ++c)
        ImgBlur_Sum(dst + c, src + c, width, 3, blur->half, blur->length, table);
}

// Box blur whose width may be fractional: k whole pixels on either side of the centre, plus one
// more on each side weighted f / 256. A length of 131072 (4 pixels) gives k 1 and f 128, that is 1
// + 2 + 2 * 0.5 = 4.
void ImgRow_BoxBlurFine(uint8_t *dst, const uint8_t *src, int width, int bpp, int32_t length)
{
    int step = bpp / 8;
    int k = (length - 32768) >> 16, f = ((length - 32768) >> 8) & 255;
    for (int c = 0; c < step; ++c)
        for (int x = 0; x < width; ++x) {
            // 64 bits, because the sum is shifted up by 15 before the division and a long window
            // would overflow 32.
            int64_t s = 0;
            for (int j = x - k; j <= x + k; ++j)
                s += src[clampi(j, 0, width - 1) * step + c];
            s += (src[clampi(x + k + 1, 0, width - 1) * step + c] * f) >> 8;
            s += (src[clampi(x - k - 1, 0, width - 1) * step + c] * f) >> 8;
            // Dividing by the Q15 length gives the mean, rounded down.
            int64_t v = (s << 15) / length;
            dst[x * step + c] = (uint8_t)(v > 255 ? 255 : v);
        }
}

// Makes the blur record. The length is pulled into 3 to 15 and not refused. The margins are 0
// since the blur works along rows and needs no neighbouring rows.
int ImgBlur_Create(int length, ImgBlur **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    int n = clampi(length, 3, 15);
    ImgBlur *b = (ImgBlur *)calloc(1, sizeof(ImgBlur));
    if (!b)
        return IMG_ERR_NOMEM;
    b->length = n;
    b->half = n >> 1;
    b->table = (uint8_t *)malloc((size_t)n * 256);
    if (!b->table) {
        free(b);
        return IMG_ERR_NOMEM;
    }
    // Rounded mean for each possible sum, so the row loop needs no division. For a length of 5,
    // sum 8 becomes (2 + 8) / 5 = 2.
    for (int i = 0; i < n * 256; ++i)
        b->table[i] = (uint8_t)((b->half + i) / n > 255 ? 255 : (b->half + i) / n);
    margins->above = margins->below = 0;
    *out = b;
    return 0;
}

// Blurs the rows between the skipped ones in place, each from a copy of itself. Rows finished
// before a cancel stay blurred in the band.
int ImgBlur_FilterRows(void *record, uint8_t *rows, int width, int rowCount, int bpp, int rowBytes, int skipTop,
                       int skipBottom, int, int, ImgProgressFn progress, void *user)
{
    ImgBlur *b = (ImgBlur *)record;
    if (!b || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    if (ImgFilter_Grow(&b->scratch, &b->scratchBytes, rowBytes) != 0)
        return IMG_ERR_NOMEM;
    int count = rowCount - skipTop - skipBottom;
    int64_t total = (int64_t)count * rowBytes, left = total;
    for (int r = skipTop; r < rowCount - skipBottom; ++r) {
        uint8_t *row = rows + (size_t)r * rowBytes;
        memcpy(b->scratch, row, (size_t)width * bpp / 8);
        if (bpp == 8)
            ImgRow_BoxBlur8(row, b->scratch, width, b, b->table);
        else
            ImgRow_BoxBlur24(row, b->scratch, width, b, b->table);
        left -= rowBytes;
        // Progress comes from the bytes still to do: after one of 4 rows 75 percent is left and 25
        // is reported.
        if (progress && !progress((int)(100 - left * 100 / total), user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

// Accepts NULL, so the whole-image call can free without asking whether the record was made.
void ImgBlur_Free(ImgBlur *blur)
{
    if (!blur)
        return;
    free(blur->table);
    free(blur->scratch);
    free(blur);
}

int ImgImage_BlurHorizontal(ImgImage *img, int length, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    ImgProgressRange rest;
    // Progress and user go in by address, so the later calls use whatever is left in them. `rest`
    // is declared out here so that it lives until the bands are done.
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgBlur *b = NULL;
    ImgMargins m;
    rc = ImgBlur_Create(length, &b, &m);
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, b, ImgBlur_FilterRows, &m, progress, user);
    ImgBlur_Free(b);
    return rc;
}

// Blurs with a width in Q15, so that 98304 means 3 pixels. There is no upper limit here, unlike
// the 15 of ImgImage_BlurHorizontal.
int ImgImage_BlurHorizontalFine(ImgImage *img, int32_t length, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    // A window of one pixel or less changes nothing, so the image is not even realised.
    if (length <= 32768)
        return 0;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    // The record lives on the stack and just its scratch row is allocated, which is why this call
    // frees it directly.
    FineBlur f = {length, NULL, 0};
    ImgMargins m = {0, 0};
    rc = ImgImage_ProcessBands(img, &f, ImgBlur_FineRows, &m, progress, user);
    free(f.scratch);
    return rc;
}

// Prepares the 3x3 smoothing. The margin of one row supplies the neighbours above and below.
int ImgSmooth_Create(ImgSmooth **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgSmooth *s = (ImgSmooth *)calloc(1, sizeof(ImgSmooth));
    if (!s)
        return IMG_ERR_NOMEM;
    s->table = (uint8_t *)malloc(9 * 256);
    if (!s->table) {
        free(s);
        return IMG_ERR_NOMEM;
    }
    // Rounded ninth of a sum of nine pixels: 13 gives 1, 14 gives 2.
    for (int i = 0; i < 9 * 256; ++i)
        s->table[i] = (uint8_t)((i + 4) / 9 > 255 ? 255 : (i + 4) / 9);
    s->threshold = 128;
    margins->above = margins->below = 1;
    *out = s;
    return 0;
}

// Averages 3x3 pixels where the picture is flat and leaves edges alone. Rows are changed in place,
// so `up` and `mid` keep the original of the row above and of the current row. Rows done before a
// cancel stay smoothed.
int ImgSmooth_FilterRows(void *record, uint8_t *rows, int width, int rowCount, int bpp, int rowBytes, int skipTop,
                         int skipBottom, int, int, ImgProgressFn progress, void *user)
{
    ImgSmooth *s = (ImgSmooth *)record;
    if (!s || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int step = bpp / 8, bytes = width * step;
    if (ImgFilter_Grow(&s->scratch, &s->scratchBytes, 2 * (int64_t)bytes) != 0)
        return IMG_ERR_NOMEM;
    uint8_t *up = s->scratch, *mid = s->scratch + bytes;
    int first = skipTop, end = rowCount - skipBottom, count = end - first;
    /* the row above the first: the context row, or the row itself at the image's top */
    memcpy(up, rows + (size_t)(first > 0 ? first - 1 : first) * rowBytes, (size_t)bytes);
    for (int r = first; r < end; ++r) {
        uint8_t *row = rows + (size_t)r * rowBytes;
        memcpy(mid, row, (size_t)bytes);
        // The row below has not been processed yet and can be read from the band. On the band's
        // last row the saved copy stands in, since the row itself is being overwritten.
        const uint8_t *down = r + 1 < rowCount ? rows + (size_t)(r + 1) * rowBytes : mid;
        for (int x = 0; x < width; ++x) {
            int l = (x > 0 ? x - 1 : 0) * step, rr = (x + 1 < width ? x + 1 : width - 1) * step, xx = x * step;
            for (int c = 0; c < step; ++c) {
                int U0 = up[l + c], U1 = up[xx + c], U2 = up[rr + c];
                int M0 = mid[l + c], M1 = mid[xx + c], M2 = mid[rr + c];
                int D0 = down[l + c], D1 = down[xx + c], D2 = down[rr + c];
                // Sobel gradients, down the columns here and along the row in the next line.
                int gy = (D0 + 2 * D1 + D2) - (U0 + 2 * U1 + U2);
                int gx = (U2 + 2 * M2 + D2) - (U0 + 2 * M0 + D0);
                // Decided per channel. A straight vertical step of 30 gives 4 * 30 = 120, below
                // the threshold of 128, and is averaged; a step of 40 gives 160 and stays sharp.
                if (abs(gx) + abs(gy) < s->threshold)
                    row[xx + c] = s->table[U0 + U1 + U2 + M0 + M1 + M2 + D0 + D1 + D2];
            }
        }
        // Swapping the pointers makes the saved original of this row the upper neighbour of the
        // next one without a copy.
        uint8_t *t = up;
        up = mid;
        mid = t;
        if (progress && !progress((r - first + 1) * 100 / count, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

void ImgSmooth_Free(ImgSmooth *smooth)
{
    if (!smooth)
        return;
    free(smooth->table);
    free(smooth->scratch);
    free(smooth);
}

// Smooths the whole image once with the fixed threshold set in ImgSmooth_Create.
int ImgImage_Smooth(ImgImage *img, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_NO_IMAGE;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgSmooth *s = NULL;
    ImgMargins m;
    rc = ImgSmooth_Create(&s, &m);
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, s, ImgSmooth_FilterRows, &m, progress, user);
    ImgSmooth_Free(s);
    return rc;
}

/* ---- oil paint ---- */

static int ImgOil_Create(int32_t radius, int32_t limit, int q15, ImgFxOilRecord **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    // A radius outside the range is refused, not pulled into it.
    if (radius < 0 || radius > limit)
        return IMG_ERR_ARG;
    ImgFxOilRecord *r = (ImgFxOilRecord *)calloc(1, sizeof(ImgFxOilRecord));
    if (!r)
        return IMG_ERR_NOMEM;
    r->radius = radius;
    // A Q15 radius reaches one row further than its whole part, because the outer ring is weighted
    // by the fraction.
    margins->above = margins->below = q15 ? (radius >> 15) + 1 : radius;
    *out = r;
    return 0;
}

int ImgFx_OilPaintCreate(int radius, ImgFxOilRecord **out, ImgMargins *margins)
{
    return ImgOil_Create(radius, 15, 0, out, margins);
}

int ImgFx_OilPaintCreateQ15(int32_t radius, ImgFxOilRecord **out, ImgMargins *margins)
{
    // The limit is 15 * 32768 - 1, just under 15 pixels, so the kernel reaches at most 15 rows
    // like the whole-pixel one.
    return ImgOil_Create(radius, 0x77FFF, 1, out, margins);
}

// Returns the lower end of the fullest of 32 bins, each 8 levels wide: bin 5 gives 40. On a tie
// the darker bin wins, as a later one must be strictly larger. The brightest result is 248.
static int ImgOil_Mode(const int *hist)
{
    int best = 0;
    for (int b = 1; b < 32; ++b)
        if (hist[b] > hist[best])
            best = b;
    return best * 8;
}

// Copies the finished rows back without touching the padding behind the last pixel.
static int ImgOil_Finish(ImgFxOilRecord *r, uint8_t *rows, int width, int bpp, int stride, int top, int count)
{
    for (int i = 0; i < count; ++i)
        memcpy(rows + (size_t)(top + i) * stride, r->out + (size_t)i * stride, (size_t)width * bpp / 8);
    return 0;
}

// Gives each channel the most frequent level in a square of 2 * rad + 1 pixels. The histogram is
// built once per row and then slides along. Results collect in the record's buffer, so the band
// stays original until ImgOil_Finish.
int ImgFx_OilPaintRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top, int bottom,
                      int, int, ImgProgressFn progress, void *user)
{
    ImgFxOilRecord *r = (ImgFxOilRecord *)record;
    if (!r || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int rad = r->radius, count = rowCount - top - bottom;
    if (rad == 0 || count <= 0)
        return 0;
    if (ImgFilter_Grow(&r->out, &r->outBytes, (int64_t)stride * count) != 0)
        return IMG_ERR_NOMEM;
    int step = bpp / 8;
    for (int i = 0; i < count; ++i) {
        int y = top + i;
        int hist[3][32];
        memset(hist, 0, sizeof(hist));
        for (int wy = y - rad; wy <= y + rad; ++wy) {
            // Rows beyond the band repeat its first or last row.
            const uint8_t *src = rows + (size_t)clampi(wy, 0, rowCount - 1) * stride;
            for (int wx = -rad; wx <= rad; ++wx)
                for (int c = 0; c < step; ++c)
                    ++hist[c][src[clampi(wx, 0, width - 1) * step + c] >> 3];
        }
        uint8_t *dst = r->out + (size_t)i * stride;
        // The exit is in the middle: the last pixel is written, but the window is not moved past
        // it.
        for (int x = 0;; ++x) {
            for (int c = 0; c < step; ++c)
                dst[x * step + c] = (uint8_t)ImgOil_Mode(hist[c]);
            if (x + 1 >= width)
                break;
            // Moving on one pixel drops one column and takes in another: for radius 3 that is 14
            // changes per channel instead of 49 counts. Both columns are clamped just as when the
            // window was built, so a count is taken away only if it was added before.
            int out = clampi(x - rad, 0, width - 1) * step, in = clampi(x + rad + 1, 0, width - 1) * step;
            for (int wy = y - rad; wy <= y + rad; ++wy) {
                const uint8_t *src = rows + (size_t)clampi(wy, 0, rowCount - 1) * stride;
                for (int c = 0; c < step; ++c) {
                    --hist[c][src[out + c] >> 3];
                    ++hist[c][src[in + c] >> 3];
                }
            }
        }
        if (progress && !progress((i + 1) * 100 / count, user))
            return IMG_ERR_CANCELLED;
    }
    return ImgOil_Finish(r, rows, width, bpp, stride, top, count);
}

// Does the same with a fractional radius. The histogram is rebuilt for every pixel, because the
// outer ring has another weight than the inside and a simple slide would not keep that right.
int ImgFx_OilPaintRowQ15(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top,
                         int bottom, int, int, ImgProgressFn progress, void *user)
{
    ImgFxOilRecord *r = (ImgFxOilRecord *)record;
    if (!r || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int count = rowCount - top - bottom;
    if (r->radius == 0 || count <= 0)
        return 0;
    if (ImgFilter_Grow(&r->out, &r->outBytes, (int64_t)stride * count) != 0)
        return IMG_ERR_NOMEM;
    // Radius 81920 (2.5 pixels) gives d 2, w 128 and reach 3: a 7x7 square whose outer ring counts
    // half.
    int d = r->radius >> 15, w = (r->radius >> 7) & 0xFF, step = bpp / 8, reach = d + 1;
    for (int i = 0; i < count; ++i) {
        int y = top + i;
        uint8_t *dst = r->out + (size_t)i * stride;
        for (int x = 0; x < width; ++x) {
            int hist[3][32];
            memset(hist, 0, sizeof(hist));
            for (int dy = -reach; dy <= reach; ++dy) {
                const uint8_t *src = rows + (size_t)clampi(y + dy, 0, rowCount - 1) * stride;
                for (int dx = -reach; dx <= reach; ++dx) {
                    // With a fraction of 0 the ring adds nothing and the result equals that of the
                    // whole radius. The largest total, 31 * 31 * 256, fits an int.
                    int weight = (abs(dx) <= d && abs(dy) <= d) ? 256 : w;
                    const uint8_t *p = src + clampi(x + dx, 0, width - 1) * step;
                    for (int c = 0; c < step; ++c)
                        hist[c][p[c] >> 3] += weight;
                }
            }
            for (int c = 0; c < step; ++c)
                dst[x * step + c] = (uint8_t)ImgOil_Mode(hist[c]);
        }
        if (progress && !progress((i + 1) * 100 / count, user))
            return IMG_ERR_CANCELLED;
    }
    return ImgOil_Finish(r, rows, width, bpp, stride, top, count);
}

void ImgFx_OilPaintFree(ImgFxOilRecord *record)
{
    if (!record)
        return;
    free(record->out);
    free(record);
}

// Common body of both oil paint calls. Radius 0 succeeds before the image is looked at.
static int ImgOil_Image(ImgImage *img, int32_t radius, int q15, ImgProgressFn progress, void *user)
{
    if (radius == 0)
        return 0;
    // Same limits as in the create functions, tested here first so that a bad radius does not cost
    // a decode.
    if (!img || radius < 0 || radius > (q15 ? 0x77FFF : 15))
        return IMG_ERR_ARG;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgFxOilRecord *r = NULL;
    ImgMargins m;
    rc = q15 ? ImgFx_OilPaintCreateQ15(radius, &r, &m) : ImgFx_OilPaintCreate(radius, &r, &m);
    // Creator and row kernel must be chosen by the same flag, as the record does not say which
    // unit its radius has.
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, r, q15 ? ImgFx_OilPaintRowQ15 : ImgFx_OilPaintRow, &m, progress, user);
    ImgFx_OilPaintFree(r);
    return rc;
}

// The radius is in whole pixels, 0 to 15.
int ImgFx_OilPaint(ImgImage *img, int radius, ImgProgressFn progress, void *user)
{
    return ImgOil_Image(img, radius, 0, progress, user);
}

// The radius is in Q15, from 0 up to just under 15 pixels.
int ImgFx_OilPaintQ15(ImgImage *img, int32_t radius, ImgProgressFn progress, void *user)
{
    return ImgOil_Image(img, radius, 1, progress, user);
}

/* ---- edges and sketch ---- */

int ImgFx_EdgesCreate(int threshold, int mode, ImgFxEdgeRecord **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgFxEdgeRecord *r = (ImgFxEdgeRecord *)calloc(1, sizeof(ImgFxEdgeRecord));
    if (!r)
        return IMG_ERR_NOMEM;
    // Stored unchecked; ImgFx_Edges tests the range of 0 to 255 for its own callers.
    r->threshold = threshold;
    r->mode = mode;
    margins->above = margins->below = 1;
    *out = r;
    return 0;
}

// Takes a Sobel gradient per channel and draws it by mode: 0 gives bright edges on black, any
// other value grey lines on white. The rows collect in the record's buffer, since later rows need
// the originals of earlier ones.
int ImgFx_EdgesRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top, int bottom,
                   int, int, ImgProgressFn progress, void *user)
{
    ImgFxEdgeRecord *r = (ImgFxEdgeRecord *)record;
    if (!r || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int step = bpp / 8, count = rowCount - top - bottom;
    // Built at the first band and kept, so a record must be used with one stride and one depth
    // throughout.
    if (!r->offsetsReady) {
        /* from the bottom-left neighbour: rows 0, -stride, -2 stride; columns 0, 1, 2 pixels */
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 9; ++k)
                r->offsets[c * 9 + k] = -(k / 3) * stride + (k % 3) * step + c;
        r->offsetsReady = 1;
    }
    if (count <= 0)
        return 0;
    if (ImgFilter_Grow(&r->out, &r->outBytes, (int64_t)stride * count) != 0)
        return IMG_ERR_NOMEM;
    // The border takes the colour of an area without edges, black or white by mode.
    const uint8_t border = r->mode ? 255 : 0;
    for (int i = 0; i < count; ++i) {
        int y = top + i;
        uint8_t *dst = r->out + (size_t)i * stride;
        // The band's first and last rows lack a neighbour. Rows with context on both sides never
        // meet this test.
        if (y == 0 || y == rowCount - 1) {
            memset(dst, border, (size_t)stride);
        } else {
            memset(dst, border, (size_t)step);
            // Skipped for a picture one pixel wide, where the first pixel is also the last.
            if (width > 1)
                memset(dst + (size_t)(width - 1) * step, border, (size_t)step);
            for (int x = 1; x < width - 1; ++x) {
                // Points at the bottom-left neighbour, from which the offsets go up and to the
                // right. The centre, o[4], has weight 0 in both gradients and is not read.
                const uint8_t *base = rows + (size_t)(y + 1) * stride + (size_t)(x - 1) * step;
                int m[3] = {0, 0, 0};
                for (int c = 0; c < step; ++c) {
                    const int32_t *o = r->offsets + c * 9;
                    int BL = base[o[0]], BC = base[o[1]], BR = base[o[2]];
                    int ML = base[o[3]], MR = base[o[5]];
                    int TL = base[o[6]], TC = base[o[7]], TR = base[o[8]];
                    int gx = (TR + 2 * MR + BR) - (TL + 2 * ML + BL);
                    int gy = (TL + 2 * TC + TR) - (BL + 2 * BC + BR);
                    // The sum of the absolute gradients stands in for the true length and can
                    // reach 2040, so it is capped before being stored.
                    m[c] = abs(gx) + abs(gy);
                }
                uint8_t *p = dst + (size_t)x * step;
                if (r->mode == 0) {
                    // Each channel is judged alone, so coloured edges keep a colour.
                    for (int c = 0; c < step; ++c)
                        p[c] = (uint8_t)(m[c] < r->threshold ? 0 : (m[c] > 255 ? 255 : m[c]));
                } else {
                    int v;
                    if (step == 1)
                        v = m[0] > 255 ? 255 : m[0];
                    else
                        v = ((m[0] > 255 ? 255 : m[0]) + (m[1] > 255 ? 255 : m[1]) + (m[2] > 255 ? 255 : m[2])) / 3;
                    // Stronger edges come out darker: v 60 gives 195 at threshold 50, but white at
                    // threshold 80.
                    for (int c = 0; c < step; ++c)
                        p[c] = (uint8_t)(v < r->threshold ? 255 : 255 - v);
                }
            }
        }
        if (progress && !progress((i + 1) * 100 / count, user))
            return IMG_ERR_CANCELLED;
    }
    for (int i = 0; i < count; ++i)
        memcpy(rows + (size_t)(top + i) * stride, r->out + (size_t)i * stride, (size_t)width * step);
    return 0;
}

void ImgFx_EdgesFree(ImgFxEdgeRecord *record)
{
    if (!record)
        return;
    free(record->out);
    free(record);
}

int ImgFx_Edges(ImgImage *img, int threshold, int mode, ImgProgressFn progress, void *user)
{
    // Checked before realising, so a bad threshold leaves a deferred image as it is.
    if (!img || threshold < 0 || threshold > 255)
        return IMG_ERR_ARG;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgFxEdgeRecord *r = NULL;
    ImgMargins m;
    rc = ImgFx_EdgesCreate(threshold, mode, &r, &m);
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, r, ImgFx_EdgesRow, &m, progress, user);
    ImgFx_EdgesFree(r);
    return rc;
}

/* ---- YCbCr tables and luminance sharpening ---- */

int ImgYcc_CreateTable(int kind, ImgYccTable **out)
{
    if (!out)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgYccTable *t = (ImgYccTable *)calloc(1, sizeof(ImgYccTable));
    // Kind 0 turns RGB into YCbCr and needs eight tables, kind 1 goes back and needs four.
    int entries = kind == 0 ? 8 * 256 : 4 * 256;
    int32_t *tab = t ? (int32_t *)calloc((size_t)entries, sizeof(int32_t)) : NULL;
    if (!tab) {
        free(t);
        return IMG_ERR_NOMEM;
    }
    for (int i = 0; i < 256; ++i) {
        if (kind == 0) {
            // Products in 16-bit fixed point. The three luma factors add up to 65536, so white
            // stays 255, and the 32768 in the third table rounds the sum.
            tab[i] = 19595 * i;
            tab[256 + i] = 38470 * i;
            tab[512 + i] = 7471 * i + 32768;
            tab[768 + i] = -11059 * i;
            tab[1024 + i] = -21709 * i;
            // Serves blue in Cb and red in Cr, which share the factor one half. The constant is
            // 128 * 65536 + 32767: it centres the result on 128, and being one short of a full
            // half it keeps the maximum at 255 instead of 256.
            tab[1280 + i] = 32768 * i + 8421375;
            tab[1536 + i] = -27439 * i;
            tab[1792 + i] = -5329 * i;
        } else {
            // The offset of 128 is already taken out and the product shifted down, so a neutral
            // chroma of 128 gives 0 in each of these four tables.
            tab[i] = (91881 * i - 11728000) >> 16;
            tab[256 + i] = (116130 * i - 14831872) >> 16;
            tab[512 + i] = (5990656 - 46802 * i) >> 16;
            tab[768 + i] = (2919680 - 22554 * i) >> 16;
        }
    }
    t->table = tab;
    t->kind = kind;
    *out = t;
    return 0;
}

void ImgYcc_FreeTable(ImgYccTable *table)
{
    if (!table)
        return;
    free(table->table);
    free(table);
}

// Converts in place, in the direction given by the table's kind.
int ImgYcc_ConvertRows(const ImgYccRows *rows, const ImgYccTable *table)
{
    if (!rows || !table || !rows->rows)
        return IMG_ERR_ARG;
    // An 8-bit pixel already is its own luminance, so nothing needs doing.
    if (rows->bpp == 8)
        return 0;
    if (rows->bpp != 24)
        return IMG_ERR_DEPTH;
    const int32_t *T = table->table;
    for (int y = 0; y < rows->rowCount; ++y) {
        uint8_t *p = rows->rows + (size_t)y * rows->stride;
        for (int x = 0; x < rows->width; ++x, p += 3) {
            int B = p[0], G = p[1], R = p[2];
            if (table->kind == 0) {
                // Y replaces blue, Cb green and Cr red. No clamp is needed, as the factors keep
                // the results within 0 to 255. R 200, G 100, B 50 gives Y 124.
                p[0] = (uint8_t)((T[R] + T[256 + G] + T[512 + B]) >> 16);
                p[1] = (uint8_t)((T[768 + R] + T[1024 + G] + T[1280 + B]) >> 16);
                p[2] = (uint8_t)((T[1280 + R] + T[1536 + G] + T[1792 + B]) >> 16);
            } else {
                int Y = B, Cb = G, Cr = R;
                // Clamped, because a luminance changed in between can lead outside the RGB range.
                p[2] = (uint8_t)clampi(Y + T[Cr], 0, 255);
                p[1] = (uint8_t)clampi(Y + T[768 + Cb] + T[512 + Cr], 0, 255);
                p[0] = (uint8_t)clampi(Y + T[256 + Cb], 0, 255);
            }
        }
    }
    return 0;
}

int ImgFx_SharpenLumaCreate(int strength, ImgFxSharpenRecord **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgFxSharpenRecord *r = (ImgFxSharpenRecord *)calloc(1, sizeof(ImgFxSharpenRecord));
    if (!r)
        return IMG_ERR_NOMEM;
    r->strength = strength;
    // The record starts zeroed, so the free function copes with one table made and the other not.
    if (ImgYcc_CreateTable(1, &r->toRgb) != 0 || ImgYcc_CreateTable(0, &r->toYcc) != 0) {
        ImgFx_SharpenLumaFree(r);
        return IMG_ERR_NOMEM;
    }
    margins->above = margins->below = 1;
    *out = r;
    return 0;
}

// Sums each pixel with its left and right neighbour, repeating the border. Only the first byte of
// a pixel is read, which is the luminance after conversion. The largest sum is 765.
static void ImgSharpen_RowSums(uint16_t *sums, const uint8_t *row, int width, int step)
{
    for (int x = 0; x < width; ++x)
        sums[x] = (uint16_t)(row[clampi(x - 1, 0, width - 1) * step] + row[x * step] +
                             row[clampi(x + 1, 0, width - 1) * step]);
}

// Sharpens the luminance by its distance from the 3x3 mean, more strongly toward the left and
// right sides. It works in place: the row sums are taken before a row is changed, so the results
// depend on original pixels alone.
int ImgFx_SharpenLumaRow(void *record, uint8_t *rows, int width, int rowCount, int bpp, int stride, int top,
                         int bottom, int, int imageHeight, ImgProgressFn progress, void *user)
{
    ImgFxSharpenRecord *r = (ImgFxSharpenRecord *)record;
    if (!r || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int count = rowCount - top - bottom;
    if (count <= 0 || width <= 0)
        return 0;
    if (!r->sums || r->sumsWidth < width) {
        free(r->sums);
        // Three rows of 16-bit sums, hence 6 bytes per pixel.
        r->sums = (uint16_t *)malloc((size_t)width * 6);
        r->sumsWidth = r->sums ? width : 0;
        if (!r->sums)
            return IMG_ERR_NOMEM;
    }
    int step = bpp / 8;
    ImgYccRows band = {rows, width, rowCount, bpp, stride};
    // Converts the context rows too, as their luminance enters the sums. They are converted back
    // at the end with the others.
    if (bpp == 24)
        ImgYcc_ConvertRows(&band, r->toYcc);
    uint16_t *above = r->sums, *cur = r->sums + width, *below = r->sums + 2 * width;
    ImgSharpen_RowSums(cur, rows + (size_t)top * stride, width, step);
    if (top == 0)
        memcpy(above, cur, (size_t)width * 2);
    else
        ImgSharpen_RowSums(above, rows + (size_t)(top - 1) * stride, width, step);
    // The height is that of the image, not of the band, so the strength does not change from band
    // to band.
    int64_t W = width, H = imageHeight, s = r->strength;
    int64_t denominator = (W * W + H * H) / 4;
    if (denominator < 1)
        denominator = 1;    /* a 1x1 picture would divide by zero */
    int rc = 0;
    for (int i = 0; i < count; ++i) {
        int y = top + i;
        // At the band's end the current row stands in for the missing one below.
        if (y == rowCount - 1)
            memcpy(below, cur, (size_t)width * 2);
        else
            ImgSharpen_RowSums(below, rows + (size_t)(y + 1) * stride, width, step);
        // Turns the sums of the upper row into 3x3 totals. They may be overwritten, because the
        // next row no longer needs them.
        for (int x = 0; x < width; ++x)
            above[x] = (uint16_t)(above[x] + cur[x] + below[x]);
        uint8_t *p = rows + (size_t)y * stride;
        for (int x = 0; x < width; ++x) {
            // g is nine times the difference from the mean, so differences of up to about 5 levels
            // are left alone.
            int f = p[x * step], g = 9 * f - above[x];
            if (g >= -48 && g <= 48)
                continue;
            int64_t dx = x - width / 2;
            // Grows with the squared distance from the middle column. For a picture of 100 by 100
            // and strength 20, t is 10 in the middle and 20 at the left edge.
            int64_t t = (s * (dx * dx + (H * H) / 4)) / denominator;
            // Multiplies by 1.5, so the example gives k 45 and 60. A pixel 10 above its mean has g
            // 90 and is raised by 15 in the middle and by 21 at the edge.
            int64_t k = ((s + t) * 384) >> 8;
            p[x * step] = (uint8_t)clampi((int)(f + ((k * g) >> 8)), 0, 255);
        }
        // Rotates the three buffers: the current sums become the upper ones, and the used-up row
        // takes the next lower sums.
        uint16_t *old = above;
        above = cur;
        cur = below;
        below = old;
        if (progress && !progress((i + 1) * 100 / count, user)) {
            // Leaves the loop instead of returning, because a 24-bit band still has to be turned
            // back into RGB.
            rc = IMG_ERR_CANCELLED;
            break;
        }
    }
    if (bpp == 24)
        ImgYcc_ConvertRows(&band, r->toRgb);
    return rc;
}

void ImgFx_SharpenLumaFree(ImgFxSharpenRecord *record)
{
    if (!record)
        return;
    ImgYcc_FreeTable(record->toYcc);
    ImgYcc_FreeTable(record->toRgb);
    free(record->sums);
    free(record);
}

// Strength runs from 1 to 100; 0 returns at once without realising the image.
int ImgFx_SharpenLuma(ImgImage *img, int strength, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    if (strength == 0)
        return 0;
    if (strength < 0 || strength > 100)
        return IMG_ERR_ARG;
    ImgProgressRange rest;
    int rc = ImgImage_RealizeWithProgress(img, &progress, &user, &rest);
    if (rc == 0)
        rc = ImgFilter_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgFxSharpenRecord *r = NULL;
    ImgMargins m;
    rc = ImgFx_SharpenLumaCreate(strength, &r, &m);
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, r, ImgFx_SharpenLumaRow, &m, progress, user);
    ImgFx_SharpenLumaFree(r);
    return rc;
}
