/* Whole-image pixel operations, tile by tile. A deferred image is mirrored or flipped by its
 * orientation alone; the others would realise it first and answer -501 until that exists. */
#include "imgwhole.h"
#include "imgrealize.h"

#include "imgdeferred.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Gatekeeper for the tiled operations below. Returns 0 when the image is tiled and may be edited;
// a null pointer or another kind gives IMG_ERR_ARG. A deferred image is first realised, and a
// failure there is passed on unchanged.
int ImgWhole_Check(const ImgImage *img)
{
    if (!img)
        return IMG_ERR_ARG;
    if (img->kind == IMG_KIND_DEFERRED) {
        // Realising alters the image itself, hence the const_cast; kind is read again below rather
        // than assumed to be tiled now.
        int realised = ImgImage_RealizeForEdit(const_cast<ImgImage *>(img));
        if (realised != 0)
            return realised;
    }
    return img->kind == IMG_KIND_TILED ? 0 : IMG_ERR_ARG;
}

// Turns the callback's answer into a return code: zero from the callback means stop. With no
// callback the work cannot be cancelled.
int ImgWhole_Report(ImgProgressFn progress, void *user, int percent)
{
    return progress && !progress(percent, user) ? IMG_ERR_CANCELLED : 0;
}

// The weights 150, 76 and 30 add up to 256, so the shift by 8 keeps white at 255 and no sum
// overflows a byte. Bytes 10, 20, 30 give 300 + 3000 + 2280 = 5580, and 5580 >> 8 = 21.
void ImgWhole_DesaturateRow(uint8_t *p, int width)
{
    for (int x = 0; x < width; ++x, p += 3) {
        uint8_t g = (uint8_t)((150 * p[1] + 76 * p[2] + 30 * p[0]) >> 8);
        p[0] = p[1] = p[2] = g;
    }
}

/* Gives every tile a new block at the new depth, each row converted by the callback. */
int ImgWhole_ChangeDepth(ImgImage *img, int newBpp, void (*row)(const uint8_t *, uint8_t *, int),
                         ImgProgressFn progress, void *user)
{
    ImgLibrary *lib = img->library;
    // An image with no tile array counts as zero tiles, which also keeps the division by n in the
    // progress step from being reached.
    int n = img->tiles ? img->tilesAcross * img->tilesDown : 0;
    for (int i = 0; i < n; ++i) {
        ImgTile *t = &img->tiles[i];
        if (t->block) {
            ImgBlock *fresh = NULL;
            int rc = ImgBlock_Alloc(lib, t->width, t->height, newBpp, &fresh);
            if (rc != 0)
                return rc;
            void *src = NULL, *dst = NULL;
            rc = ImgBlock_Lock(lib, t->block, 1, &src);
            if (rc == 0) {
                rc = ImgBlock_Lock(lib, fresh, 0, &dst);
                if (rc == 0) {
                    // The two blocks have different row lengths. img->bpp must still hold the old
                    // depth here, which is why it is not updated inside the loop.
                    int srcRow = ImgLib_RowBytes(lib, t->width, img->bpp), dstRow = ImgLib_RowBytes(lib, t->width, newBpp);
                    for (int y = 0; y < t->height; ++y)
                        row((uint8_t *)src + (size_t)y * srcRow, (uint8_t *)dst + (size_t)y * dstRow, t->width);
                    ImgBlock_Unlock(lib, fresh);
                }
                ImgBlock_Unlock(lib, t->block);
            }
            // Only the new block is dropped on failure; the tile still owns its old block with the
            // pixels intact.
            if (rc != 0) {
                ImgBlock_Free(lib, fresh);
                return rc;
            }
            // The old block goes only after every row is converted and both locks are released.
            ImgBlock_Free(lib, t->block);
            t->block = fresh;
        }
        if (ImgWhole_Report(progress, user, ((100 * (i + 1) * 100) / n) / 100) != 0)
            return IMG_ERR_CANCELLED;
    }
    img->bpp = newBpp;
    return 0;
}

// Uses weights that add up to 255 and divides by 255, so results can differ by one from
// ImgWhole_DesaturateRow: pure green gives 150 here and 149 there.
void ImgWhole_GreyRow(const uint8_t *src, uint8_t *dst, int width)
{
    for (int x = 0; x < width; ++x, src += 3)
        dst[x] = (uint8_t)((150 * src[1] + 76 * src[2] + 29 * src[0]) / 255);
}

void ImgWhole_ColourRow(const uint8_t *src, uint8_t *dst, int width)
{
    for (int x = 0; x < width; ++x, dst += 3)
        dst[0] = dst[1] = dst[2] = src[x];
}

} // namespace

int ImgImage_Desaturate(ImgImage *img, ImgProgressFn progress, void *user)
{
    int rc = ImgWhole_Check(img);
    if (rc != 0)
        return rc;
    // 8-bit pixels are already grey, so this succeeds at once without a progress call.
    if (img->bpp == 8)
        return 0;
    if (img->bpp != 24)
        return IMG_ERR_DEPTH;
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n; ++i) {
        ImgTile *t = &img->tiles[i];
        void *mem = NULL;
        // A tile without a block has no pixels to change but still counts towards the percentage.
        if (t->block) {
            rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
            if (rc != 0)
                return rc;
            int row = ImgLib_RowBytes(img->library, t->width, 24);
            for (int y = 0; y < t->height; ++y)
                ImgWhole_DesaturateRow((uint8_t *)mem + (size_t)y * row, t->width);
            ImgBlock_Unlock(img->library, t->block);
        }
        if (ImgWhole_Report(progress, user, 100 * (i + 1) / n) != 0)
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

// The image pointer stays valid, but each tile that had a block gets a new one, so block handles
// taken before the call must not be kept.
int ImgImage_ToGrey8(ImgImage *img, ImgProgressFn progress, void *user)
{
    int rc = ImgWhole_Check(img);
    if (rc != 0)
        return rc;
    if (img->bpp == 8)
        return 0;
    if (img->bpp != 24)
        return IMG_ERR_DEPTH;
    return ImgWhole_ChangeDepth(img, 8, ImgWhole_GreyRow, progress, user);
}

int ImgImage_ToRgb24(ImgImage *img, ImgProgressFn progress, void *user)
{
    int rc = ImgWhole_Check(img);
    if (rc != 0)
        return rc;
    if (img->bpp == 24)
        return 0;
    if (img->bpp != 8)
        return IMG_ERR_DEPTH;
    return ImgWhole_ChangeDepth(img, 24, ImgWhole_ColourRow, progress, user);
}

int ImgImage_Mirror(ImgImage *img, ImgProgressFn progress, void *user)
{
    // This must come before ImgWhole_Check, which would realise the picture and lose the cheap
    // route.
    if (ImgImage_IsDeferred(img))
        return ImgDeferred_Mirror((ImgDeferred *)img);
    int rc = ImgWhole_Check(img);
    if (rc != 0)
        return rc;
    if (img->width < 2)
        return 0;
    int bp = img->bpp / 8;
    if (bp != 1 && bp != 3)
        return IMG_ERR_DEPTH;
    for (int r = 0; r < img->tilesDown; ++r) {
        ImgTile *row = &img->tiles[r * img->tilesAcross];
        for (int c = 0; c < img->tilesAcross; ++c) {
            ImgTile *t = &row[c];
            // A tile one pixel wide is its own mirror image; it still changes place with the other
            // tiles below.
            if (t->width < 2 || !t->block)
                continue;
            void *mem = NULL;
            rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
            if (rc != 0)
                return rc;
            int stride = ImgLib_RowBytes(img->library, t->width, img->bpp);
            for (int y = 0; y < t->height; ++y) {
                // The two pointers walk towards each other a pixel at a time. In a row of 5
                // pixels, 0 swaps with 4 and 1 with 3, and pixel 2 stays. Whole pixels move, so
                // the channel order is kept.
                uint8_t *a = (uint8_t *)mem + (size_t)y * stride, *b = a + (size_t)(t->width - 1) * bp;
                for (; a < b; a += bp, b -= bp)
                    for (int k = 0; k < bp; ++k) {
                        uint8_t v = a[k];
                        a[k] = b[k];
                        b[k] = v;
                    }
            }
            ImgBlock_Unlock(img->library, t->block);
        }
        // Pixels are now mirrored inside each tile, so the tile records change places too. No
        // pixel is copied, since each record carries its block and size with it.
        for (int i = 0, j = img->tilesAcross - 1; i < j; ++i, --j) {
            ImgTile v = row[i];
            row[i] = row[j];
            row[j] = v;
        }
        // Positions are rebuilt from the widths because a narrow last tile is now first: widths
        // 16, 16, 5 become 5, 16, 16 with x = 0, 5, 21. The width is added before c advances.
        for (int c = 0, x = 0; c < img->tilesAcross; x += row[c].width, ++c)
            row[c].x = x;
        if (ImgWhole_Report(progress, user, 100 * (r + 1) / img->tilesDown) != 0)
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

int ImgImage_Flip(ImgImage *img, ImgProgressFn progress, void *user)
{
    if (ImgImage_IsDeferred(img))
        return ImgDeferred_Flip((ImgDeferred *)img);
    int rc = ImgWhole_Check(img);
    if (rc != 0)
        return rc;
    if (img->height < 2)
        return 0;
    // One row buffer serves all tiles, so it is sized for the widest; the first tile row gives the
    // width of every column.
    int widest = 0;
    for (int c = 0; c < img->tilesAcross; ++c)
        widest = img->tiles[c].width > widest ? img->tiles[c].width : widest;
    int bufBytes = ImgLib_RowBytes(img->library, widest, img->bpp);
    // Asking for at least one byte avoids malloc(0), which may return null and look like lack of
    // memory.
    uint8_t *buf = (uint8_t *)malloc((size_t)(bufBytes > 0 ? bufBytes : 1));
    if (!buf)
        return IMG_ERR_NOMEM;
    int n = img->tilesAcross * img->tilesDown;
    for (int i = 0; i < n && rc == 0; ++i) {
        ImgTile *t = &img->tiles[i];
        if (t->height >= 2 && t->block) {
            void *mem = NULL;
            rc = ImgBlock_Lock(img->library, t->block, 0, &mem);
            if (rc != 0)
                break;
            int stride = ImgLib_RowBytes(img->library, t->width, img->bpp);
            // Half the height is enough, as each step swaps two rows; the middle row of an odd
            // height stays put.
            for (int y = 0; y < t->height / 2; ++y) {
                uint8_t *a = (uint8_t *)mem + (size_t)y * stride, *b = (uint8_t *)mem + (size_t)(t->height - 1 - y) * stride;
                memcpy(buf, a, (size_t)stride);
                memcpy(a, b, (size_t)stride);
                memcpy(b, buf, (size_t)stride);
            }
            ImgBlock_Unlock(img->library, t->block);
        }
        // A cancel lands in rc and ends the loop, so it leaves by the same path as a failed lock
        // and the buffer is freed.
        rc = ImgWhole_Report(progress, user, 100 * (i + 1) / n);
    }
    free(buf);
    if (rc != 0)
        return rc;
    for (int c = 0; c < img->tilesAcross; ++c) {
        for (int i = 0, j = img->tilesDown - 1; i < j; ++i, --j) {
            ImgTile v = img->tiles[i * img->tilesAcross + c];
            img->tiles[i * img->tilesAcross + c] = img->tiles[j * img->tilesAcross + c];
            img->tiles[j * img->tilesAcross + c] = v;
        }
        // Same rebuilding as for x in the mirror: heights 16, 16, 8 become 8, 16, 16 with y = 0,
        // 8, 24.
        for (int r = 0, y = 0; r < img->tilesDown; y += img->tiles[r * img->tilesAcross + c].height, ++r)
            img->tiles[r * img->tilesAcross + c].y = y;
    }
    return 0;
}

// Each grey pixel depends on itself alone, so the kernel needs no context rows and no state: both
// margins are 0 and the context is null.
int ImgDesat_Create(void **context, int *marginAbove, int *marginBelow)
{
    if (!context || !marginAbove || !marginBelow)
        return IMG_ERR_ARG;
    *context = NULL;
    *marginAbove = *marginBelow = 0;
    return 0;
}

// Greys the rows from first up to height - last and leaves the context rows at either end
// untouched.
int ImgDesat_ProcessBand(void *, uint8_t *rows, int width, int height, int stride, int bpp, int first, int last,
                         ImgProgressFn progress, void *user)
{
    if (!rows)
        return IMG_ERR_ARG;
    if (bpp == 8)
        return 0;
    if (bpp != 24)
        return IMG_ERR_DEPTH;
    // Progress is the share of the band's bytes already passed, with the skipped top rows counted
    // as done. For 10 rows with first = 2 and last = 2 it runs from 30 to 80; without context rows
    // it ends at 100. The 64-bit type keeps left * 100 from overflowing.
    int64_t total = (int64_t)stride * height, left = total - (int64_t)first * stride;
    for (int y = first; y < height - last; ++y) {
        ImgWhole_DesaturateRow(rows + (size_t)y * stride, width);
        left -= stride;
        if (total > 0 && ImgWhole_Report(progress, user, (int)(100 - left * 100 / total)) != 0)
            return IMG_ERR_CANCELLED;
    }
    return 0;
}

// ImgDesat_Create allocates nothing, so there is nothing to release.
void ImgDesat_Free(void *) {}

// Spreads packed grey samples, the leftmost in the highest bits, to three equal bytes per pixel.
// dst needs 3 * count bytes and must not overlap src.
void ImgRow_UnpackToRgb24(const uint8_t *src, uint8_t *dst, int bitsPerSample, int count)
{
    static const uint8_t two[4] = {0, 85, 170, 255};
    if (!src || !dst)
        return;
    for (int x = 0; x < count; ++x, dst += 3) {
        uint8_t v;
        switch (bitsPerSample) {
        case 1:
            // For x = 10 this reads byte 1 shifted by 5, the third bit from the top.
            v = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            break;
        case 2:
            v = two[(src[x >> 2] >> (6 - 2 * (x & 3))) & 3];
            break;
        case 4:
            // Even samples sit in the high half of the byte. Multiplying by 16 maps 0..15 to
            // 0..240.
            v = (uint8_t)(((src[x >> 1] >> (x & 1 ? 0 : 4)) & 15) * 16);
            break;
        case 8:
            v = src[x];
            break;
        case 16:
            // Takes the first byte of each pair and drops the second.
            v = src[2 * x];
            break;
        default:
            // An unsupported depth is met on the first pixel, so dst is left unwritten.
            return;
        }
        dst[0] = dst[1] = dst[2] = v;
    }
}

void ImgPal_MakeDefault(ImgPaletteEntry *palette, int count, int grey)
{
    if (!palette)
        return;
    if (grey) {
        if (count != 2 && count != 4 && count != 16 && count != 256)
            return;
        // The accepted counts 2, 4, 16 and 256 give steps 255, 85, 17 and 1, all exact, so the
        // last entry is 255.
        int step = 255 / (count - 1);
        for (int i = 0; i < count; ++i) {
            uint8_t v = (uint8_t)(i * step);
            palette[i] = {v, v, v, 0};
        }
        return;
    }
    // The colour palette fills 256 entries whatever count says, so the array must be that large.
    int i = 0;
    // Blue varies fastest, so an entry's index is 36 * r + 6 * g + b. Index 51 is r = 1, g = 2, b
    // = 3 and holds 126, 84, 42. The cube takes 216 entries and the other 40 become white.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[i++] = {(uint8_t)(42 * b), (uint8_t)(42 * g), (uint8_t)(42 * r), 0};
    for (; i < 256; ++i)
        palette[i] = {255, 255, 255, 0};
}

// Bits per pixel for a format code, or 0 for a code it does not know.
int ImgFmt_Depth(int format)
{
    if (format >= 1 && format <= 4)
        return 24;
    if (format == 5 || format == 6 || format == 4101)
        return 16;
    return format == 16 ? 8 : 0;
}

// Picks one code per depth, and ImgFmt_Depth turns each of them back into the same depth. Codes 3,
// 4 and 6 are understood there but not produced here.
int ImgFmt_FromDepth(int bpp, int swapped)
{
    switch (bpp) {
    case 24:
        return swapped ? 1 : 2;
    case 16:
        return swapped ? 4101 : 5;
    case 8:
        return 16;
    default:
        return 0;
    }
}
