/* Emboss: every pixel against its neighbour at the level's distance in one of eight directions,
 * as a band kernel and a whole-image effect. The outer frame of level pixels, where neighbours
 * are missing, gets the mode's edge value. */
#include <stdlib.h>
#include "imgrealize.h"
#include <string.h>

#include "imgband.h"

namespace {

inline uint8_t clamp255(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

int limit(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Makes room for count output rows in the record's own buffer, which later calls reuse when it is
// large enough. The product is formed in 64 bits so that a large band is refused instead of
// wrapping. When realloc fails the old buffer and its size stay as they were, so ImgEmboss_Free
// still releases it.
int growScratch(ImgEmboss *e, int rowBytes, int count)
{
    int64_t need = (int64_t)rowBytes * count;
    if (need > INT32_MAX)
        return IMG_ERR_NOMEM;
    if (e->scratchBytes < need) {
        uint8_t *grown = (uint8_t *)realloc(e->scratch, (size_t)need);
        if (!grown)
            return IMG_ERR_NOMEM;
        e->scratch = grown;
        e->scratchBytes = (int)need;
    }
    return 0;
}

/* One channel of the neighbour at a fractional distance: the four pixels around it, nearest
 * first, then the two to either side along the row and the column, then the far corner. */
inline int between(const uint8_t *nearest, ptrdiff_t alongRow, ptrdiff_t alongColumn, int wNear, int wSide, int wFar)
{
    // The weights wNear + 2 * wSide + wFar come to 65536, so the shift by 16 turns the sum back
    // into a byte value, rounded down. The largest sum, 255 * 65536, fits an int.
    return (nearest[0] * wNear + nearest[alongRow] * wSide + nearest[alongColumn] * wSide +
            nearest[alongRow + alongColumn] * wFar) >> 16;
}

} // namespace

// Builds the record for ImgEmboss_FilterRowsFine with a level in Q15. A level of zero or less is
// refused, whereas mode and direction are pulled into range. A mode or direction the fine kernel
// can't do is still accepted here and is refused when the first band is filtered.
int ImgEmboss_CreateFine(const ImgEmbossParams *params, ImgEmboss **out, ImgMargins *margins)
{
    if (!params || !out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    if (params->level <= 0)
        return IMG_ERR_ARG;
    ImgEmboss *e = (ImgEmboss *)calloc(1, sizeof(ImgEmboss));
    if (!e)
        return IMG_ERR_NOMEM;
    e->level = params->level;
    e->mode = limit(params->mode, 1, 4);
    e->colour = params->colour;
    e->direction = limit(params->direction, 1, 8);
    // The interpolation reads one pixel beyond the whole distance, hence the extra row: a level of
    // 49152 (1.5 pixels) needs 2 rows on either side.
    margins->above = margins->below = (e->level >> 15) + 1;
    *out = e;
    return 0;
}

/* Direction 1 only (the neighbour down and to the left, the relief lit from the top right), at a
 * distance in Q15 so that a level scaled up from a preview keeps its look on the whole picture. */
int ImgEmboss_FilterRowsFine(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                             int after, int, int, ImgProgressFn progress, void *user)
{
    ImgEmboss *e = (ImgEmboss *)context;
    if (!e || !band)
        return IMG_ERR_ARG;
    // The depth error also stands for a mode or direction that this kernel does not offer.
    if ((bpp != 8 && bpp != 24) || (e->mode != 1 && e->mode != 3) || e->direction != 1)
        return IMG_ERR_DEPTH;
    // Context rows above and below the output rows are read but not written.
    int count = rows - first - after;
    if (count <= 0)
        return 0;
    if (int rc = growScratch(e, rowBytes, count))
        return rc;
    // The distance splits into whole pixels and an 8-bit fraction t. Level 40960 (1.25 pixels)
    // gives whole 1, m 2 and t 64, so wNear is 36864, wSide 12288 and wFar 4096, together 65536.
    const int b = bpp / 8, whole = e->level >> 15, m = whole + 1, t = (e->level >> 7) & 255;
    /* The nearest pixel's weight is a full 65536 at a whole distance: kept whole, not cut to 16
     * bits, or every neighbour would read as black there. */
    const int wNear = (256 - t) * (256 - t), wSide = t * (256 - t), wFar = t * t;
    // Byte distance to the pixel `whole` rows further on in memory and `whole` pixels to the left.
    // Subtracting it gives the mirrored pixel on the opposite side.
    const ptrdiff_t down = (ptrdiff_t)whole * (rowBytes - b);
    // Capped at the width, so that in a narrow picture every column counts as frame and no
    // neighbour outside the row is read.
    const int frame = m < width ? m : width;
    for (int r = 0; r < count; ++r) {
        int y = first + r;
        const uint8_t *src = band + (ptrdiff_t)y * rowBytes;
        uint8_t *dst = e->scratch + (ptrdiff_t)r * rowBytes;
        // y counts from the top of the band including its context rows, so a row with m rows on
        // both sides of it is not an edge.
        int edgeRow = y < m || y >= rows - m;
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = src + (ptrdiff_t)x * b;
            uint8_t *q = dst + (ptrdiff_t)x * b;
            if (edgeRow || x < frame || x >= width - frame) {
                if (e->mode == 1)
                    memcpy(q, p, (size_t)b);
                else
                    memset(q, 128, (size_t)b);
                continue;
            }
            int N[3], D[3], sumD = 0, sumP = 0, sumN = 0;
            for (int c = 0; c < b; ++c) {
                // The steps along row and column lead away from the centre: left and onward for
                // plus, right and back for minus. Both samples thus lie at the same distance from
                // the pixel.
                int plus = between(p + down + c, -b, rowBytes, wNear, wSide, wFar);
                int minus = between(p - down + c, b, -rowBytes, wNear, wSide, wFar);
                N[c] = plus;
                D[c] = minus - plus;
                sumD += D[c];
                sumP += p[c];
                sumN += N[c];
            }
            // In 24 bits one average is used for the three channels, so the relief itself is grey:
            // differences of 30, 12 and 6 add 16 to each channel in mode 1. A flat area keeps its
            // pixels in mode 1 and becomes 128 in mode 3.
            for (int c = 0; c < b; ++c)
                q[c] = e->mode == 1 ? clamp255(p[c] + (b == 3 ? sumD / 3 : D[0]))
                                    : clamp255((b == 3 ? (sumP - sumN) / 3 : p[0] - N[0]) + 128);
        }
        // A cancel returns before the copy below, so the band still holds its old pixels.
        if (progress && !progress(100 * (r + 1) / count, user))
            return IMG_ERR_CANCELLED;
    }
    // Written back after the last row, because the rows being computed read unchanged neighbours
    // from the band.
    ImgBand_CopyRows(band + (ptrdiff_t)first * rowBytes, e->scratch, width, count, bpp, rowBytes);
    return 0;
}

// Builds the record for ImgEmboss_FilterRows. The level is in whole pixels and is pulled into 1 to
// 10, so a level of 0 acts as 1 here, where ImgEmboss_CreateFine would refuse it. The margin
// equals the level because nothing is interpolated.
int ImgEmboss_Create(const ImgEmbossParams *params, ImgEmboss **out, ImgMargins *margins)
{
    if (!params || !out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgEmboss *e = (ImgEmboss *)calloc(1, sizeof(ImgEmboss));
    if (!e)
        return IMG_ERR_NOMEM;
    e->level = limit(params->level, 1, 10);
    e->mode = limit(params->mode, 1, 4);
    e->colour = params->colour;
    e->direction = limit(params->direction, 1, 8);
    margins->above = margins->below = e->level;
    *out = e;
    return 0;
}

// Accepts NULL, which embossWhole relies on when creating the record has failed.
void ImgEmboss_Free(ImgEmboss *emboss)
{
    if (!emboss)
        return;
    free(emboss->scratch);
    free(emboss);
}

// Takes two neighbours at opposite ends of a line through the pixel and turns their differences
// into relief. Mode 1 uses the difference between the two neighbours, modes 2 to 4 the difference
// between one neighbour and the pixel itself.
int ImgEmboss_FilterRows(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                         int after, int, int, ImgProgressFn progress, void *user)
{
    ImgEmboss *e = (ImgEmboss *)context;
    if (!e || !band)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    int count = rows - first - after;
    if (count <= 0)
        return 0;
    if (int rc = growScratch(e, rowBytes, count))
        return rc;
    int b = bpp / 8, L = e->level, dir = e->direction;
    // Opposite directions share one offset and differ in sign through `forward`. With level 2, 300
    // bytes per row and 3 bytes per pixel, directions 1 and 8 both give 2 * 297 = 594.
    ptrdiff_t offset = dir == 1 || dir == 8 ? (ptrdiff_t)L * (rowBytes - b)
                       : dir == 2 || dir == 7 ? (ptrdiff_t)L * rowBytes
                       : dir == 3 || dir == 6 ? (ptrdiff_t)L * (rowBytes + b)
                                              : (ptrdiff_t)L * b;
    // Swaps the operands of the differences, which turns raised parts into sunken ones for the
    // opposite direction.
    int forward = dir == 8 || dir == 7 || dir == 6 || dir == 4;
    // At most the first b bytes are read, and none in mode 1, so the others may stay unset.
    uint8_t edge[3];
    if (e->mode == 1)
        edge[0] = 0; /* pixels kept */
    else if (e->mode == 4 && b == 3) {
        edge[0] = (uint8_t)(e->colour >> 16);
        edge[1] = (uint8_t)(e->colour >> 8);
        edge[2] = (uint8_t)e->colour;
    } else if (e->mode == 4) {
        edge[0] = (uint8_t)e->colour;
    } else {
        edge[0] = edge[1] = edge[2] = 128;
    }
    const uint8_t colour[3] = {(uint8_t)(e->colour >> 16), (uint8_t)(e->colour >> 8), (uint8_t)e->colour};
    int frame = L < width ? L : width;
    for (int r = 0; r < count; ++r) {
        int y = first + r;
        const uint8_t *src = band + (ptrdiff_t)y * rowBytes;
        uint8_t *dst = e->scratch + (ptrdiff_t)r * rowBytes;
        int edgeRow = y < L || y >= rows - L;
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = src + (ptrdiff_t)x * b;
            uint8_t *q = dst + (ptrdiff_t)x * b;
            if (edgeRow || x < frame || x >= width - frame) {
                if (e->mode == 1)
                    memcpy(q, p, (size_t)b);
                else
                    memcpy(q, edge, (size_t)b);
                continue;
            }
            const uint8_t *np = p + offset, *nm = p - offset;
            int D[3], d[3], sumD = 0, sumd = 0;
            for (int c = 0; c < b; ++c) {
                D[c] = forward ? np[c] - nm[c] : nm[c] - np[c];
                d[c] = forward ? np[c] - p[c] : p[c] - np[c];
                sumD += D[c];
                sumd += d[c];
            }
            for (int c = 0; c < b; ++c) {
                // The create functions keep the mode within 1 to 4, so the default branch is mode
                // 4. Differences run from -255 to 255, which is why each result is clamped.
                switch (e->mode) {
                case 1: q[c] = clamp255(p[c] + (b == 3 ? sumD / 3 : D[0])); break;
                case 2: q[c] = clamp255(d[c] + 128); break;
                case 3: q[c] = clamp255((b == 3 ? sumd / 3 : d[0]) + 128); break;
                default: q[c] = clamp255(colour[b == 3 ? c : 0] + d[c]); break;
                }
            }
        }
        if (progress && !progress(100 * (r + 1) / count, user))
            return IMG_ERR_CANCELLED;
    }
    ImgBand_CopyRows(band + (ptrdiff_t)first * rowBytes, e->scratch, width, count, bpp, rowBytes);
    return 0;
}

namespace {

// Shared body of both whole-image calls: checks, realises a deferred image, then runs the chosen
// kernel over the bands. The record belongs to this call and is freed on success and failure
// alike.
int embossWhole(ImgImage *img, const ImgEmbossParams *params, ImgProgressFn progress, void *user, bool fine)
{
    if (!img || !params)
        return IMG_ERR_ARG;
    // Checked before realising, so an unsupported depth does not cost a decode.
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    ImgEmboss *e = NULL;
    ImgMargins m;
    // Creator and kernel must come from the same pair, since the level is whole pixels in one and
    // Q15 in the other.
    int rc = fine ? ImgEmboss_CreateFine(params, &e, &m) : ImgEmboss_Create(params, &e, &m);
    if (rc == 0)
        rc = ImgImage_ProcessBands(img, e, fine ? ImgEmboss_FilterRowsFine : ImgEmboss_FilterRows, &m, progress,
                                   user);
    ImgEmboss_Free(e);
    return rc;
}

} // namespace

// The level is a whole number of pixels, pulled into 1 to 10.
int ImgImage_Emboss(ImgImage *img, const ImgEmbossParams *params, ImgProgressFn progress, void *user)
{
    return embossWhole(img, params, progress, user, false);
}

// The level is in Q15, so 32768 means one pixel. Modes 1 and 3 with direction 1 are accepted.
int ImgImage_EmbossFine(ImgImage *img, const ImgEmbossParams *params, ImgProgressFn progress, void *user)
{
    return embossWhole(img, params, progress, user, true);
}
