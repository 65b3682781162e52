/* Table-driven point operations and the negative. Deferred images would be realised first
 * (0 to 50 percent); until they exist these answer -501 for them. */
#include "imglut.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

namespace {

/* Maps the samples of count rows through the table, reporting the share of the area done. */
int ImgLut_MapRows(const uint8_t *table, uint8_t *first, int count, int stride, int samples, ImgProgressFn progress,
                   void *user)
{
    // The stride cancels out of the percentage, which therefore follows the rows: with three rows
    // the reports are 34, 67 and 100. Only the first samples bytes of a row are mapped, so the row
    // padding keeps its contents.
    int64_t area = (int64_t)count * stride, left = area;
    for (int r = 0; r < count; ++r) {
        uint8_t *p = first + (ptrdiff_t)r * stride;
        for (int i = 0; i < samples; ++i)
            p[i] = table[p[i]];
        left -= stride;
        // Cancelling does not roll back: the rows mapped so far keep their new values.
        if (progress && !progress(area > 0 ? (int)(100 - left * 100 / area) : 100, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

// Common shape that lets ImgLut_EachTile run any of the filters. The filter pointer is passed
// through untyped, and each ImgLut_Tile function casts it back to the type its operation expects.
typedef int (*ImgRowFilter)(const void *filter, uint8_t *rows, int width, int height, int bpp, int stride);

/* Runs a filter over every tile of the image, reporting after each tile. */
int ImgLut_EachTile(ImgImage *img, const void *filter, ImgRowFilter fn, int reportFirst, ImgProgressFn progress,
                    void *user)
{
    // Tiles are changed in place one after another, so an error or a cancel leaves the earlier
    // ones already converted.
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n; ++i) {
        ImgTile *t = &img->tiles[i];
        int rc = 0;
        // A tile without a block has no pixels to change but still counts towards progress.
        if (t->block) {
            void *mem = NULL;
            rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
            if (rc != 0)
                return rc;
            rc = fn(filter, (uint8_t *)mem, t->width, t->height, img->bpp,
                    ImgLib_RowBytes(img->library, t->width, img->bpp));
            // The lock was writable, so this step is what carries the changed pixels to a back-end
            // that is not mapped. It runs even when the filter failed.
            ImgBlock_Unlock(img->library, t->block);
        }
        // With reportFirst set, a filter's error is held until progress has been called, so a
        // cancel at that moment replaces the error code. A failed lock returns at once in both
        // modes.
        if (rc != 0 && !reportFirst)
            return rc;
        if (progress && !progress((i + 1) * 100 / n, user))
            return IMG_ERR_CANCELLED;
        if (rc != 0)
            return rc;
    }
    return 0;
}

// A deferred image is turned into tiles here, which alters the image despite the const parameter.
// The kind is tested again afterwards, because the tile loop needs the tile array.
int ImgLut_CheckImage(const ImgImage *img)
{
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    return img->kind == IMG_KIND_TILED && img->tiles ? 0 : IMG_ERR_NO_IMAGE;
}

// Progress is passed as NULL here and in the three wrappers below, since ImgLut_EachTile reports
// per tile; otherwise the percentage would start over with each tile.
int ImgLut_TileBC(const void *f, uint8_t *rows, int w, int h, int bpp, int stride)
{
    return ImgLut_Apply((const ImgLut *)f, rows, w, h, bpp, stride, 0, 0, 0, h, NULL, NULL);
}

int ImgLut_TileCB(const void *f, uint8_t *rows, int w, int h, int bpp, int stride)
{
    return ImgLut_ApplyColorBalance((const ImgColorBalance *)f, rows, w, h, bpp, stride, 0, 0, 0, h, NULL, NULL);
}

int ImgLut_TileSolarize(const void *f, uint8_t *rows, int w, int h, int bpp, int stride)
{
    return ImgFx_SolarizeRow((const ImgLut *)f, rows, w, h, bpp, stride, 0, 0, 0, h, NULL, NULL);
}

int ImgLut_TileNegative(const void *, uint8_t *rows, int w, int h, int bpp, int stride)
{
    return ImgFx_NegativeRow(NULL, rows, w, h, bpp, stride, 0, 0, 0, h, NULL, NULL);
}

} // namespace

// Brightness shifts the input, then contrast stretches the range c to 255 - c over 0 to 255.
// Contrast 64 gives a span of 127, so a shifted value of 100 becomes (36 * 255 + 63) / 127 = 72,
// values below 64 become 0 and those above 191 become 255. Negative contrast flattens: at -128
// input 0 maps to 64 and 255 to 191. With both at 0 the table maps each value to itself.
int ImgLut_CreateBrightnessContrast(int brightness, int contrast, ImgLut **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgLut *lut = (ImgLut *)malloc(sizeof(ImgLut));
    uint8_t *table = (uint8_t *)malloc(256);
    // Either allocation may have failed alone; free accepts NULL, so both can be released without
    // asking which.
    if (!lut || !table) {
        free(lut);
        free(table);
        return IMG_ERR_NOMEM;
    }
    int b = brightness < -128 ? -128 : brightness > 127 ? 127 : brightness;
    int c = contrast < -128 ? -128 : contrast > 127 ? 127 : contrast;
    int span = 255 - 2 * c; /* 1 at the steepest contrast: never 0 */
    for (int i = 0; i < 256; ++i) {
        int e = i + b, v;
        if (e < c)
            v = 0;
        else if (e > 255 - c)
            v = 255;
        else
            v = ((e - c) * 255 + span / 2) / span;
        table[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    lut->table = table;
    // A point operation reads nothing but the sample it replaces, so no neighbouring rows are
    // needed above or below.
    margins->above = margins->below = 0;
    *out = lut;
    return 0;
}

int ImgLut_Apply(const ImgLut *lut, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart,
                 int skipEnd, int, int, ImgProgressFn progress, void *user)
{
    if (!lut || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    // A negative stride means row 0 lies at the highest address. The pointer moves to the lowest
    // row and the stride turns positive: 4 rows at -12 move it back 36 bytes. The order of rows
    // does not matter to a table lookup.
    if (stride < 0) {
        rows += (ptrdiff_t)(height - 1) * stride;
        stride = -stride;
    }
    // At 24 bpp the three channels share one table, so a row is simply width * 3 samples.
    return ImgLut_MapRows(lut->table, rows + (ptrdiff_t)skipStart * stride, height - skipStart - skipEnd, stride,
                          bpp == 8 ? width : width * 3, progress, user);
}

void ImgLut_Free(ImgLut *lut)
{
    if (!lut)
        return;
    free(lut->table);
    free(lut);
}

int ImgLut_BrightnessContrastImage(ImgImage *img, int brightness, int contrast, ImgProgressFn progress, void *user)
{
    // A null image counts as success here, unlike in the other whole-image functions of this file.
    if (!img)
        return 0;
    int rc = ImgLut_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgLut *lut = NULL;
    ImgMargins m;
    rc = ImgLut_CreateBrightnessContrast(brightness, contrast, &lut, &m);
    // The depth is not tested beforehand: an unsupported one is refused by ImgLut_Apply at the
    // first tile that has a block.
    if (rc == 0)
        rc = ImgLut_EachTile(img, lut, ImgLut_TileBC, 0, progress, user);
    // On failure lut is still NULL, which ImgLut_Free accepts.
    ImgLut_Free(lut);
    return rc;
}

int ImgLut_CreateColorBalance(int red, int green, int blue, ImgColorBalance **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgColorBalance *cb = (ImgColorBalance *)malloc(sizeof(ImgColorBalance));
    if (!cb)
        return IMG_ERR_NOMEM;
    cb->red = red;
    cb->green = green;
    cb->blue = blue;
    // One table per channel in the order red, green, blue, which ImgLut_ApplyColorBalance indexes
    // as 0, 1 and 2.
    const int v[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) {
            // The setting is a percentage change: +50 turns 100 into 150 and 200 into 300, clamped
            // to 255; -50 turns 101 into 50, as the division truncates. Zero, or a value outside
            // -100 to 100, leaves the channel as it is.
            int o = i;
            if (v[k] >= 1 && v[k] <= 100)
                o = i * (100 + v[k]) / 100 > 255 ? 255 : i * (100 + v[k]) / 100;
            else if (v[k] >= -100 && v[k] <= -1)
                o = i * (100 + v[k]) / 100;
            cb->tables[k][i] = (uint8_t)o;
        }
    margins->above = margins->below = 0;
    *out = cb;
    return 0;
}

int ImgLut_ApplyColorBalance(const ImgColorBalance *cb, uint8_t *rows, int width, int height, int bpp, int stride,
                             int skipStart, int skipEnd, int, int, ImgProgressFn progress, void *user)
{
    if (!cb || !rows)
        return IMG_ERR_ARG;
    if (bpp != 24)
        return IMG_ERR_DEPTH;
    // With nothing to change it returns before the loop, so progress is not called at all.
    if (!cb->red && !cb->green && !cb->blue)
        return 0;
    int count = height - skipStart - skipEnd;
    for (int r = 0; r < count; ++r) {
        uint8_t *p = rows + (ptrdiff_t)(skipStart + r) * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            // Pixels are stored blue, green, red, hence red at index 2 and blue at index 0.
            if (cb->red)
                p[2] = cb->tables[0][p[2]];
            if (cb->green)
                p[1] = cb->tables[1][p[1]];
            if (cb->blue)
                p[0] = cb->tables[2][p[0]];
        }
        if (progress && !progress(100 * (r + 1) / count, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

void ImgLut_FreeColorBalance(ImgColorBalance *cb)
{
    free(cb);
}

int ImgLut_ColorBalanceImage(ImgImage *img, int red, int green, int blue, ImgProgressFn progress, void *user)
{
    if (!img || red < -100 || red > 100 || green < -100 || green > 100 || blue < -100 || blue > 100)
        return IMG_ERR_ARG;
    if (img->bpp != 24)
        return IMG_ERR_DEPTH;
    // Leaving before ImgLut_CheckImage spares a deferred image from being realised for no change.
    if (!red && !green && !blue)
        return 0;
    int rc = ImgLut_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgColorBalance *cb = NULL;
    ImgMargins m;
    rc = ImgLut_CreateColorBalance(red, green, blue, &cb, &m);
    if (rc == 0)
        rc = ImgLut_EachTile(img, cb, ImgLut_TileCB, 1, progress, user);
    ImgLut_FreeColorBalance(cb);
    return rc;
}

// The negative needs no settings, so success goes with a NULL filter. ImgFx_NegativeRow ignores
// that argument and ImgFx_NegativeFree has nothing to release.
int ImgFx_NegativeCreate(void **filter, ImgMargins *margins)
{
    if (!filter || !margins)
        return IMG_ERR_ARG;
    *filter = NULL;
    margins->above = margins->below = 0;
    return 0;
}

int ImgFx_NegativeRow(void *, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart, int skipEnd,
                      int, int, ImgProgressFn progress, void *user)
{
    if (!rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    // The table is the same for each call, so it is built once, on the first call that gets here,
    // and is only read afterwards.
    static const struct Invert {
        uint8_t v[256];
        Invert()
        {
            for (int i = 0; i < 256; ++i)
                v[i] = (uint8_t)(255 - i);
        }
    } invert;
    return ImgLut_MapRows(invert.v, rows + (ptrdiff_t)skipStart * stride, height - skipStart - skipEnd, stride,
                          bpp == 8 ? width : width * 3, progress, user);
}

void ImgFx_NegativeFree(void *) {}

int ImgFx_Negative(ImgImage *img, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    // Testing the depth first means that an image of an unsupported depth is refused before it is
    // realised.
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    int rc = ImgLut_CheckImage(img);
    if (rc != 0)
        return rc;
    return ImgLut_EachTile(img, NULL, ImgLut_TileNegative, 1, progress, user);
}

int ImgFx_SolarizeCreate(ImgLut **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    ImgLut *lut = (ImgLut *)malloc(sizeof(ImgLut));
    uint8_t *table = (uint8_t *)malloc(256);
    if (!lut || !table) {
        free(lut);
        free(table);
        return IMG_ERR_NOMEM;
    }
    // The upper half is folded back: 127 stays 127, 128 also becomes 127, 200 becomes 55 and 255
    // becomes 0.
    for (int i = 0; i < 256; ++i)
        table[i] = (uint8_t)(i < 128 ? i : 255 - i);
    lut->table = table;
    margins->above = margins->below = 0;
    *out = lut;
    return 0;
}

int ImgFx_SolarizeRow(const ImgLut *table, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart,
                      int skipEnd, int, int, ImgProgressFn progress, void *user)
{
    if (!table || !rows)
        return IMG_ERR_ARG;
    if (bpp != 8 && bpp != 24)
        return IMG_ERR_DEPTH;
    return ImgLut_MapRows(table->table, rows + (ptrdiff_t)skipStart * stride, height - skipStart - skipEnd, stride,
                          bpp == 8 ? width : width * 3, progress, user);
}

void ImgFx_SolarizeFree(ImgLut *table)
{
    // Solarize uses the same ImgLut layout as brightness and contrast, so one function frees both.
    ImgLut_Free(table);
}

int ImgFx_Solarize(ImgImage *img, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_DEPTH;
    int rc = ImgLut_CheckImage(img);
    if (rc != 0)
        return rc;
    ImgLut *table = NULL;
    ImgMargins m;
    rc = ImgFx_SolarizeCreate(&table, &m);
    if (rc == 0)
        rc = ImgLut_EachTile(img, table, ImgLut_TileSolarize, 1, progress, user);
    ImgFx_SolarizeFree(table);
    return rc;
}
