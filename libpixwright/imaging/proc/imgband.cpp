/* Feeding images through row filters band by band, carrying the context rows from one band to
 * the next so every image row is read once. */
#include "imgband.h"

#include <stdlib.h>
#include <string.h>

// Copies rows [firstRow, firstRow + rowCount) into the buffer. Zero rows must count as success,
// because ImgImage_ProcessBands can build a closing band from carried rows alone.
int ImgImage_ReadBandRows(ImgImage *img, uint8_t *buffer, int firstRow, int rowCount, int rowBytes)
{
    if (rowCount <= 0)
        return 0;
    ImgRect r = {0, firstRow, img->width, firstRow + rowCount};
    return ImgImage_CopyRect(img, &r, buffer, rowBytes, 1, 1) ? 0 : IMG_ERR_ROWS;
}

int ImgImage_WriteBandRows(ImgImage *img, const uint8_t *buffer, int firstRow, int rowCount, int rowBytes)
{
    if (rowCount <= 0)
        return 0;
    ImgRect r = {0, firstRow, img->width, firstRow + rowCount};
    return ImgImage_CopyRect(img, &r, const_cast<uint8_t *>(buffer), rowBytes, 0, 1) ? 0 : IMG_ERR_ROWS;
}

void ImgBand_CopyRows(uint8_t *dst, const uint8_t *src, int width, int rowCount, int bpp, int rowBytes)
{
    // Only pixel bytes move, so padding at the end of each dst row keeps its contents; memcpy
    // needs buffers that do not overlap.
    size_t bytes = (size_t)width * bpp / 8;
    for (int i = 0; i < rowCount; ++i)
        memcpy(dst + (size_t)i * rowBytes, src + (size_t)i * rowBytes, bytes);
}

int ImgImage_ProcessBands(ImgImage *img, void *context, ImgBandKernel kernel, const ImgMargins *margins,
                          ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_TILED || !kernel || !margins || margins->above < 0 || margins->below < 0)
        return IMG_ERR_ARG;
    int A = margins->above, B = margins->below, H = img->height;
    int rowBytes = ImgLib_FixedRowBytes(img->width, img->bpp);
    // Worked in 64 bits so that large margins or wide rows meet the limit below instead of
    // overflowing; the later casts to int depend on that limit.
    int64_t capacity = (int64_t)A + B + IMG_BAND_ROWS;
    if (rowBytes == 0 || capacity * rowBytes > INT32_MAX)
        return IMG_ERR_NOMEM;
    uint8_t *band = (uint8_t *)malloc((size_t)(capacity * rowBytes));
    /* the carry holds the A rows above the next band and the B rows read below this one */
    uint8_t *carry = A + B > 0 ? (uint8_t *)malloc((size_t)(A + B) * rowBytes) : NULL;
    if (!band || (A + B > 0 && !carry)) {
        free(band);
        free(carry);
        return IMG_ERR_NOMEM;
    }
    int nextRead = 0, nextProduce = 0, carried = 0, carriedFrom = 0, rc = 0;
    while (nextProduce < H && rc == 0) {
        if (carried)
            memcpy(band, carry, (size_t)carried * rowBytes);
        int want = (int)capacity - carried, left = H - nextRead;
        // The first band has nothing above it and reads its 16 rows plus B below; later bands
        // already carry those B rows. With A = B = 2 and H = 40 the reads are 18, 16 and 6 rows,
        // producing rows 0-15, 16-31 and 32-39.
        int limit = nextProduce == 0 ? B + IMG_BAND_ROWS : IMG_BAND_ROWS;
        int count = want < left ? want : left;
        count = count < limit ? count : limit;
        rc = ImgImage_ReadBandRows(img, band + (size_t)carried * rowBytes, nextRead, count, rowBytes);
        if (rc != 0)
            break;
        int rows = carried + count, base = carried ? carriedFrom : nextRead;
        nextRead += count;
        int first = nextProduce - base, n = rows - first < IMG_BAND_ROWS ? rows - first : IMG_BAND_ROWS;
        int after = rows - first - n;
        // Saved before the kernel runs, since it changes the band in place and the next band needs
        // unfiltered context. In the same example the first band keeps rows 14 to 17. The second
        // test covers reading that ends early: H = 17 with B = 2 reads all 17 rows at once but
        // produces 16.
        if (nextRead < H || nextProduce + n < H) {
            int keepFrom = nextProduce + n - A > base ? nextProduce + n - A : base;
            carried = base + rows - keepFrom;
            carriedFrom = keepFrom;
            if (carried)
                memcpy(carry, band + (size_t)(keepFrom - base) * rowBytes, (size_t)carried * rowBytes);
        }
        rc = kernel(context, band, img->width, rows, img->bpp, rowBytes, first, after, base, H, NULL, NULL);
        if (rc == 0)
            rc = ImgImage_WriteBandRows(img, band + (size_t)first * rowBytes, nextProduce, n, rowBytes);
        nextProduce += n;
        // Reported after the band is written, so a cancel, signalled by returning 0, leaves the
        // finished bands filtered in the image.
        if (rc == 0 && progress && !progress((int)((int64_t)100 * nextProduce / H), user))
            rc = IMG_ERR_CANCELLED;
    }
    free(band);
    free(carry);
    return rc;
}

void ImgDither_MakeTables(uint8_t *levels, uint8_t *ranks)
{
    // Levels climb in multiples of 16 from 0 to 224: 50 gives 100 & ~31 = 96, and 100 gives 96 +
    // 48 = 144.
    for (int i = 0; i < 256; ++i) {
        int l;
        if (i <= 48)
            l = (2 * i) & ~15;
        else if (i <= 63)
            l = (2 * i) & ~31;
        else if (i <= 143)
            l = (i & ~15) + 48;
        else if (i <= 159)
            l = 176;
        else if (i <= 191)
            l = 192;
        else if (i <= 223)
            l = 208;
        else
            l = 224;
        if (levels)
            levels[i] = (uint8_t)l;
        // The rank runs from 0 to 16: 20 gives 8, 100 gives 4 and 255 gives 16.
        if (ranks)
            ranks[i] = (uint8_t)(i <= 47 ? (i % 8) * 2 : i <= 128 ? i % 16 : ((i % 32) + 1) / 2);
    }
}

int ImgDither_ApplyToTile(ImgImage *img, ImgTile *tile, const uint8_t *levels, const uint8_t *ranks,
                          const uint8_t matrix[4][4])
{
    if (!img || !tile || !levels || !ranks || !matrix)
        return IMG_ERR_ARG;
    void *mem = NULL;
    int rc = ImgBlock_Lock(img->library, tile->block, 0, &mem);
    if (rc != 0)
        return rc;
    int stride = ImgLib_RowBytes(img->library, tile->width, img->bpp), bp = img->bpp / 8;
    for (int k = 0; k < tile->height; ++k) {
        uint8_t *p = (uint8_t *)mem + (size_t)k * stride;
        // Indexed by image position, not by position in the tile, so the pattern runs on across
        // tile edges.
        const uint8_t *m = matrix[(tile->y + k) & 3];
        for (int x = 0; x < tile->width; ++x)
            for (int c = 0; c < bp; ++c, ++p) {
                int v = *p;
                *p = (uint8_t)(ranks[v] < m[(tile->x + x) & 3] ? levels[v] : (v + 16 > 255 ? 255 : v + 16));
            }
    }
    ImgBlock_Unlock(img->library, tile->block);
    return 0;
}
