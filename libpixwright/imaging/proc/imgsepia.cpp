/* The sepia effect. The tint is computed once per grey level from the brown ramps' hue and
 * saturation at that level's own lightness. */
#include "imgsepia.h"
#include "imgrealize.h"

#include <stdlib.h>
#include <string.h>

namespace {

/* The brown ramps by level; green is the level itself. */
static const uint8_t kSepiaRed[256] = {
    0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 18, 19,
    20, 21, 23, 24, 25, 27, 28, 29, 30, 32, 33, 34, 35, 37, 38, 39,
    40, 42, 43, 44, 45, 46, 48, 49, 50, 51, 53, 54, 55, 56, 57, 59,
    60, 61, 62, 63, 65, 66, 67, 68, 69, 70, 72, 73, 74, 75, 76, 77,
    79, 80, 81, 82, 83, 84, 85, 87, 88, 89, 90, 91, 92, 93, 95, 96,
    97, 98, 99, 100, 101, 102, 103, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
    131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 145, 146, 147,
    148, 149, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162,
    163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 174, 175, 176, 177,
    178, 179, 180, 181, 182, 183, 184, 185, 185, 186, 187, 188, 189, 190, 191, 192,
    193, 193, 194, 195, 196, 197, 198, 199, 199, 200, 201, 202, 203, 204, 205, 205,
    206, 207, 208, 209, 210, 210, 211, 212, 213, 214, 215, 215, 216, 217, 218, 219,
    219, 220, 221, 222, 223, 223, 224, 225, 226, 226, 227, 228, 229, 230, 230, 231,
    232, 233, 233, 234, 235, 236, 236, 237, 238, 239, 239, 240, 241, 241, 242, 243,
    244, 244, 245, 246, 247, 247, 248, 249, 249, 250, 251, 251, 252, 253, 254, 255,
};
// Read together with the red ramp under the same level index, so the two tables must stay aligned.
static const uint8_t kSepiaBlue[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32, 33, 34,
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
    67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82,
    83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 96, 97, 98, 99,
    100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 132,
    133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148,
    149, 150, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165,
    166, 167, 168, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 181, 182, 183,
    184, 185, 186, 187, 188, 190, 191, 192, 193, 194, 195, 196, 198, 199, 200, 201,
    202, 204, 205, 206, 207, 209, 210, 211, 213, 214, 215, 217, 218, 219, 221, 222,
    224, 225, 227, 228, 230, 232, 233, 235, 237, 239, 241, 243, 246, 248, 250, 253,
};

/* Walks the rows top .. height - bottom - 1 of a 24-bit band, reporting the share of bytes done. */
template <typename Fn>
int ImgSepia_EachRow(uint8_t *rows, int height, int bpp, int stride, int top, int bottom, ImgProgressFn progress,
                     void *user, Fn fn)
{
    // The pointer addresses the band's first row, including the margin rows above, which are
    // skipped along with those below. A band with no rows between its margins does nothing and
    // returns 0.
    if (!rows)
        return IMG_ERR_ARG;
    if (bpp != 24)
        return IMG_ERR_DEPTH;
    int count = height - top - bottom;
    int64_t area = (int64_t)count * stride, left = area;
    for (int r = 0; r < count; ++r) {
        fn(rows + (ptrdiff_t)(top + r) * stride);
        left -= stride;
        // With 4 rows the reports are 25, 50, 75 and 100. The area test avoids dividing by zero
        // when the stride is 0. A stop request counts even after the last row.
        if (progress && !progress(area > 0 ? (int)(100 - left * 100 / area) : 100, user))
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

// Runs one function over the pixels of each tile that has a block, passing arg through. Row sizes
// are computed for 24 bits, so the caller must have checked the depth. The first error ends the
// walk, with earlier tiles already changed.
int ImgSepia_EachTile(ImgImage *img, int (*fn)(const void *, uint8_t *, int, int, int), const void *arg)
{
    for (int i = 0; i < img->tilesAcross * img->tilesDown; ++i) {
        ImgTile *t = &img->tiles[i];
        if (!t->block)
            continue;
        void *mem = NULL;
        int rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
        if (rc != 0)
            return rc;
        rc = fn(arg, (uint8_t *)mem, t->width, t->height, ImgLib_RowBytes(img->library, t->width, 24));
        // Unlocks before looking at the result, so a failing function doesn't leave the block
        // locked.
        ImgBlock_Unlock(img->library, t->block);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Adapts the band function to ImgSepia_EachTile: no margins, so the whole tile is treated as one
// band, and no progress reports.
int ImgSepia_GreyTile(const void *, uint8_t *rows, int w, int h, int stride)
{
    return ImgFx_GreyByLightnessRows(NULL, rows, w, h, 24, stride, 0, 0, 0, h, NULL, NULL);
}

int ImgSepia_TintTile(const void *tint, uint8_t *rows, int w, int h, int stride)
{
    return ImgFx_SepiaTintRows((const uint8_t *)tint, rows, w, h, 24, stride, 0, 0, 0, h, NULL, NULL);
}

} // namespace

// Works in place: red comes back as hue and blue as saturation, both on a 0..255 scale. Lightness
// is not returned; ImgFx_SepiaTintCreate uses the level itself for it.
void ImgColor_RgbToHsl(int *red, int green, int *blue)
{
    int R = *red, G = green, B = *blue;
    int mn = R < G ? (R < B ? R : B) : (G < B ? G : B), mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
    // Equal channels have no hue, and the spread of 0 would be a divisor further down.
    if (mn == mx) {
        *red = *blue = 0;
        return;
    }
    int d = ((mx + mn) >> 1) <= 127 ? mx + mn : 511 - (mx + mn);
    // D is twice the spread, so each quotient below stays within -42..42 around its centre: 0 for
    // red, 85 for green, 170 for blue. Red 255, green 0, blue 128 gives -21, which wraps to 234.
    int s = ((mx - mn) * 255) / d, D = 2 * (mx - mn), h;
    if (R == mx)
        h = ((G - B) * 85) / D;
    else if (G == mx)
        h = ((B - R) * 85) / D + 85;
    else
        h = ((R - G) * 85) / D + 170;
    if (h < 0)
        h += 255;
    else if (h > 255)
        h -= 255;
    *red = h;
    *blue = s;
}

// Builds three tables of 256 bytes in one block, red first, then green, then blue, which the
// caller releases with free. Each level's ramp colour lends its hue and saturation, and the colour
// is rebuilt at a lightness equal to the level.
int ImgFx_SepiaTintCreate(uint8_t **out)
{
    if (!out)
        return IMG_ERR_ARG;
    uint8_t *t = (uint8_t *)malloc(768);
    *out = t;
    if (!t)
        return IMG_ERR_NOMEM;
    for (int i = 0; i < 256; ++i) {
        int h = kSepiaRed[i], s = kSepiaBlue[i];
        ImgColor_RgbToHsl(&h, i, &s);
        // Without saturation the level stays a plain grey in all three tables.
        if (s == 0) {
            t[i] = t[256 + i] = t[512 + i] = (uint8_t)i;
            continue;
        }
        // At level 100 the ramps give 119, 100, 71, so hue 25 and saturation 64. Then e is 31900,
        // the strongest channel, and f is 19100, the weakest; their sum is 510 times the level.
        // The finished entry is red 125, green 104, blue 74.
        int e = i <= 127 ? i * (255 + s) : (i + s) * 255 - i * s;
        int f = 510 * i - e, k = 2 * (e - f);
        // The three channels read the same hue curve a third of the circle apart, 85 steps of 255.
        const int hues[3] = {h + 85, h, h - 85};
        for (int part = 0; part < 3; ++part) {
            int hue = hues[part], v;
            if (hue < 0)
                hue += 255;
            else if (hue > 255)
                hue -= 255;
            // The curve climbs from f to e, holds e, falls back to f and stays there. k is twice
            // the difference, so hue * k / 85 covers it in about 42 steps.
            if (hue <= 42)
                v = f + (hue * k) / 85;
            else if (hue <= 127)
                v = e;
            else if (hue <= 169)
                v = f + ((170 - hue) * k) / 85;
            else
                v = f;
            // Adding the upper byte before the shift comes close to dividing by 255 and brings the
            // value back to one byte.
            t[part * 256 + i] = (uint8_t)((v + (v >> 8)) >> 8);
        }
    }
    return 0;
}

// Replaces each pixel by the mean of its largest and smallest channel: 10, 200, 60 becomes 105.
// The unnamed parameters keep the argument list in line with the other band steps.
int ImgFx_GreyByLightnessRows(const void *, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                              int bottom, int, int, ImgProgressFn progress, void *user)
{
    return ImgSepia_EachRow(rows, height, bpp, stride, top, bottom, progress, user, [width](uint8_t *p) {
        for (int x = 0; x < width; ++x, p += 3) {
            int mx = p[0] > p[1] ? (p[0] > p[2] ? p[0] : p[2]) : (p[1] > p[2] ? p[1] : p[2]);
            int mn = p[0] < p[1] ? (p[0] < p[2] ? p[0] : p[2]) : (p[1] < p[2] ? p[1] : p[2]);
            p[0] = p[1] = p[2] = (uint8_t)((mx + mn) >> 1);
        }
    });
}

int ImgFx_SepiaTintRows(const uint8_t *tint, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                        int bottom, int, int, ImgProgressFn progress, void *user)
{
    if (!tint)
        return IMG_ERR_ARG;
    // Expects pixels that are already grey, since only the first byte picks the tint. It is saved
    // before being overwritten, and the blue table goes first because pixels are stored blue,
    // green, red.
    return ImgSepia_EachRow(rows, height, bpp, stride, top, bottom, progress, user, [width, tint](uint8_t *p) {
        for (int x = 0; x < width; ++x, p += 3) {
            int g = p[0];
            p[0] = tint[512 + g];
            p[1] = tint[256 + g];
            p[2] = tint[g];
        }
    });
}

// Prepares the lookup table and tint once, so that ImgFx_SepiaRow can be called for any number of
// bands. On failure out holds NULL; on success the record belongs to the caller, who releases it
// with ImgFx_SepiaFree.
int ImgFx_SepiaCreate(ImgFxSepiaRecord **out, ImgMargins *margins)
{
    if (!out || !margins)
        return IMG_ERR_ARG;
    *out = NULL;
    // Zeroed memory means that a tint not yet created is NULL when ImgFx_SepiaFree runs on a
    // half-built record, and free accepts that.
    ImgFxSepiaRecord *r = (ImgFxSepiaRecord *)calloc(1, sizeof(ImgFxSepiaRecord));
    if (!r)
        return IMG_ERR_NOMEM;
    ImgMargins m;
    // The same -20 and -40 are used in ImgFx_Sepia; change both together, or banded and
    // whole-image results will differ.
    int rc = ImgLut_CreateBrightnessContrast(-20, -40, &r->lut, &m);
    if (rc == 0)
        rc = ImgFx_SepiaTintCreate(&r->tint);
    if (rc != 0) {
        ImgFx_SepiaFree(r);
        return rc;
    }
    // Each output pixel depends on its own input pixel alone, so no neighbouring rows are
    // requested.
    margins->above = margins->below = 0;
    *out = r;
    return 0;
}

int ImgFx_SepiaRow(ImgFxSepiaRecord *record, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                   int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user)
{
    if (!record || !rows)
        return IMG_ERR_ARG;
    // The three steps share one progress bar as 0..30, 30..70 and 70..100, so halfway through the
    // middle step reports 50.
    ImgProgressRange grey = {progress, user, 0, 30}, lut = {progress, user, 30, 70}, tint = {progress, user, 70, 100};
    ImgProgressFn sub = progress ? ImgProgress_SubRange : NULL;
    // The order matters: the tint reads a single channel and so needs grey input, and it must see
    // the levels after the brightness and contrast change. An error or cancellation skips the
    // remaining steps.
    int rc = ImgFx_GreyByLightnessRows(record, rows, width, height, bpp, stride, top, bottom, bandPos, imageHeight,
                                       sub, &grey);
    if (rc == 0)
        rc = ImgLut_Apply(record->lut, rows, width, height, bpp, stride, top, bottom, bandPos, imageHeight, sub, &lut);
    if (rc == 0)
        rc = ImgFx_SepiaTintRows(record->tint, rows, width, height, bpp, stride, top, bottom, bandPos, imageHeight,
                                 sub, &tint);
    return rc;
}

void ImgFx_SepiaFree(ImgFxSepiaRecord *record)
{
    if (!record)
        return;
    ImgLut_Free(record->lut);
    free(record->tint);
    free(record);
}

// Whole-image counterpart of ImgFx_SepiaRow, running the same three steps but finishing each over
// all tiles before the next begins. Progress is reported from the middle step only.
int ImgFx_Sepia(ImgImage *img, ImgProgressFn progress, void *user)
{
    if (!img)
        return IMG_ERR_ARG;
    // Checked before realising, so an image of the wrong depth is turned down without being
    // decoded.
    if (img->bpp != 24)
        return IMG_ERR_DEPTH;
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    if (img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_ARG;
    int rc = ImgSepia_EachTile(img, ImgSepia_GreyTile, NULL);
    if (rc == 0)
        rc = ImgLut_BrightnessContrastImage(img, -20, -40, progress, user);
    uint8_t *tint = NULL;
    if (rc == 0)
        rc = ImgFx_SepiaTintCreate(&tint);
    if (rc == 0)
        rc = ImgSepia_EachTile(img, ImgSepia_TintTile, tint);
    // Reached on success and failure alike; tint is still NULL if an earlier step failed.
    free(tint);
    return rc;
}
