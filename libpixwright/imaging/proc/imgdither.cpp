/* Dithered posterisation: brightness and contrast first, then each sample either drops to its
 * level or rises by 16, by its rank against an ordered 4x4 matrix. A band filter whose matrix
 * rows continue across bands, and the whole image tile by tile. */
#include <stdlib.h>

#include "imgband.h"

// Runs every sample through a brightness and contrast look-up, then compares its rank with the
// matrix entry at its row and column modulo 4 to pick the level or the raised value. The band
// route is create, filter bands in order, free; its ImgDither context holds the look-up tables and
// the count of rows done. The whole-image route keeps its tables on the stack and passes them to
// ImgDither_ApplyToTile with the matrix.
static const uint8_t kDitherMatrix[4][4] = {{1, 15, 2, 12}, {9, 5, 10, 6}, {3, 13, 0, 14}, {11, 7, 8, 4}};

int ImgDither_Create(int brightness, int contrast, ImgDither **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgDither *d = (ImgDither *)calloc(1, sizeof(ImgDither));
    if (!d)
        return IMG_ERR_NOMEM;
    ImgDither_MakeTables(d->levels, d->ranks);
    ImgMargins lutMargins;
    int rc = ImgLut_CreateBrightnessContrast(brightness, contrast, &d->lut, &lutMargins);
    if (rc != 0) {
        ImgDither_Free(d);
        return rc;
    }
    // A result depends on the sample itself and its position, so no neighbouring rows are asked
    // for.
    margins->above = margins->below = 0;
    *out = d;
    return 0;
}

int ImgDither_FilterRows(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                         int after, int, int, ImgProgressFn progress, void *user)
{
    ImgDither *d = (ImgDither *)context;
    if (!d || !band)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    ImgProgressRange lutRange = {progress, user, 0, 50};
    int rc = ImgLut_Apply(d->lut, band, width, rows, bpp, rowBytes, 0, 0, 0, rows,
                          progress ? ImgProgress_SubRange : NULL, &lutRange);
    if (rc != 0)
        return rc;
    int n = rows - first - after, bp = bpp / 8;
    for (int k = 0; k < n; ++k) {
        uint8_t *p = band + (size_t)(first + k) * rowBytes;
        // rowsDone carries the matrix phase between bands: after a first band of 10 rows the next
        // one starts on matrix row 2.
        const uint8_t *m = kDitherMatrix[(d->rowsDone + k) & 3];
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bp; ++c, ++p) {
                // The matrix column follows the pixel, so its three channels share one threshold.
                // Against entry 0 the rank is never lower, so the sample always rises; 250 becomes
                // 255, not 266, which would wrap in a byte.
                int v = *p;
                *p = (uint8_t)(d->ranks[v] < m[x & 3] ? d->levels[v] : (v + 16 > 255 ? 255 : v + 16));
            }
        if (progress && !progress(50 + (k + 1) * 50 / n, user))
            return IMG_ERR_CANCELLED;
    }
    if (n > 0)
        d->rowsDone += n;
    return 0;
}

void ImgDither_Free(ImgDither *d)
{
    if (!d)
        return;
    ImgLut_Free(d->lut);
    free(d);
}

int ImgImage_DitherPosterize(ImgImage *img, int brightness, int contrast, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    ImgProgressRange lutRange = {progress, user, 0, 50};
    if (ImgLut_BrightnessContrastImage(img, brightness, contrast, progress ? ImgProgress_SubRange : NULL,
                                       &lutRange) != 0)
        return IMG_ERR_ARG;
    if (!img->tiles)
        return IMG_ERR_NO_IMAGE;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    uint8_t levels[256], ranks[256];
    ImgDither_MakeTables(levels, ranks);
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n; ++i) {
        // Tiles without a block are skipped but still count towards progress.
        if (img->tiles[i].block) {
            int rc = ImgDither_ApplyToTile(img, &img->tiles[i], levels, ranks, kDitherMatrix);
            if (rc != 0)
                return rc;
        }
        if (progress && !progress(50 + (i + 1) * 50 / n, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}
