/* Pulling decoded rows out of a codec into an image's tiles: rows in file order (BMP from the
 * bottom), PNG interlace passes gathered before they are stored, and GIF frames placed on a
 * white picture with their own palette and transparent colour. */
#include <stdlib.h>
#include <string.h>

#include "gifcodec.h"
#include "imgdecode.h"
#include "imgwhole.h"
#include "bmpcodec.h"
#include "pngcodec.h"

namespace {

/* The tile row currently locked and where each of its tiles keeps its rows. */
struct RowSink {
    // Borrowed, not owned: the image must outlive the sink.
    ImgImage *img;
    // -1 means no tile row is locked.
    int lockedRow = -1;
    // One base pointer per tile column, valid while lockedRow is locked.
    void **memory = nullptr;
    int *rowBytes = nullptr;

    // When one allocation fails the other is kept, and the caller's release frees it. Release must
    // therefore follow even a failed init.
    int init(ImgImage *image)
    {
        img = image;
        memory = (void **)calloc((size_t)img->tilesAcross, sizeof(void *));
        rowBytes = (int *)calloc((size_t)img->tilesAcross, sizeof(int));
        if (!memory || !rowBytes)
            return IMG_LIB_NOMEM;
        // Taken from the top row of tiles and used for all tile rows, which relies on a tile
        // column having one width from top to bottom.
        for (int c = 0; c < img->tilesAcross; ++c)
            rowBytes[c] = ImgLib_RowBytes(img->library, img->tiles[c].width, img->bpp);
        return 0;
    }
    // Unlocks the last tile row and ends the sink. It is called once, after the last store, as the
    // pointers are not cleared.
    void release()
    {
        if (lockedRow >= 0)
            ImgImage_UnlockTileRow(img, lockedRow);
        lockedRow = -1;
        free(memory);
        free(rowBytes);
    }
    /* Stores count pixels of one image row, given at the image's depth, from column x0. */
    int store(int y, int x0, const uint8_t *pixels, int count)
    {
        // Rows outside the picture are skipped without an error, so a frame may hang over the top
        // or bottom.
        if (y < 0 || y >= img->height)
            return 0;
        // Cuts off what lies left of the picture. With x0 -4, 10 pixels and 24 bits, the source
        // moves on 12 bytes and 6 pixels are left for column 0.
        if (x0 < 0) {
            pixels -= (ptrdiff_t)x0 * (img->bpp / 8);
            count += x0;
            x0 = 0;
        }
        if (x0 + count > img->width)
            count = img->width - x0;
        if (count <= 0)
            return 0;
        int tileRow = -1;
        ImgImage_TileGridPos(img, 0, y, &tileRow, NULL);
        if (tileRow < 0)
            return 0;
        // The lock is kept between calls, so rows arriving in order cost one lock per tile row and
        // not one per row.
        if (tileRow != lockedRow) {
            if (lockedRow >= 0)
                ImgImage_UnlockTileRow(img, lockedRow);
            // Reset before the new lock is tried; otherwise a failure would make release unlock
            // the old row a second time.
            lockedRow = -1;
            int rc = ImgImage_LockTileRow(img, tileRow, memory);
            if (rc != 0)
                return rc;
            lockedRow = tileRow;
        }
        int bp = img->bpp / 8;
        for (int c = 0; c < img->tilesAcross; ++c) {
            const ImgTile *t = &img->tiles[tileRow * img->tilesAcross + c];
            // The overlap of the pixel run with this tile. A run of 200 pixels from column 100
            // meets a tile at 256 that is 256 wide in columns 256 to 299, so 44 pixels are copied
            // from source pixel 156.
            int left = x0 > t->x ? x0 : t->x, right = x0 + count < t->x + t->width ? x0 + count : t->x + t->width;
            if (right <= left)
                continue;
            // The tile may store its rows in another order than the picture, so the row within the
            // tile is mapped first.
            uint8_t *dst = (uint8_t *)memory[c] + (size_t)ImgImage_StoredRow(img, t->height, y - t->y) * rowBytes[c];
            memcpy(dst + (size_t)(left - t->x) * bp, pixels + (size_t)(left - x0) * bp, (size_t)(right - left) * bp);
        }
        return 0;
    }
};

/* Turns one decoded row into the image's depth. */
struct RowWidener {
    // Stays null when rows are copied or unpacked as grey.
    ImgConverter *cvt = nullptr;
    int srcBpp = 0, dstBpp = 0, grey = 0;

    // Picks one of three ways: a plain copy at equal depth, grey unpacking, or a converter. The
    // last two produce 24 bits and nothing else, so another target depth is refused.
    int init(int from, int to, const ImgPaletteEntry *palette, int greyUnpack)
    {
        srcBpp = from;
        dstBpp = to;
        grey = greyUnpack;
        if (from == to || greyUnpack)
            return to == 24 || from == to ? 0 : IMG_ERR_DEPTH;
        if (to != 24)
            return IMG_ERR_DEPTH;
        return ImgCvt_Create((uint32_t)from << 16 | (uint32_t)to, 0, palette, NULL, &cvt);
    }
    void widen(const uint8_t *src, uint8_t *dst, int count) const
    {
        if (srcBpp == dstBpp)
            memcpy(dst, src, (size_t)count * (dstBpp / 8));
        else if (grey)
            ImgRow_UnpackToRgb24(src, dst, srcBpp, count);
        else
            ImgCvt_ConvertRow(src, dst, count, cvt);
    }
    // Frees the converter on every return path of the fill functions. The struct owns it, so a
    // copy of the struct would free it twice.
    ~RowWidener() { ImgCvt_Free(cvt); }
};

struct Progress {
    ImgProgressFn fn;
    void *user;
    int last = 0; /* a first report of 0 is not made */
    // Drops repeats of the last percentage and returns nonzero to continue. Without a callback the
    // work goes on.
    int report(int percent)
    {
        if (!fn || percent == last)
            return 1;
        last = percent;
        return fn(percent, user);
    }
};

// Fills the image for types other than PNG and GIF, one row at a time: decode, widen to the
// image's depth, store.
int ImgFill_General(ImgImage *img, ImgCodec *codec, void *dec, int type, const ImgBitmapHeader *h,
                    const ImgPaletteEntry *palette, Progress &progress, RowSink &sink)
{
    // 12-bit pixels are held in 16-bit units, so the row buffer is sized for 16.
    int hb = h->bitsPerPixel == 12 ? 16 : h->bitsPerPixel;
    RowWidener widen;
    int rc = widen.init(h->bitsPerPixel, img->bpp, palette, 0);
    if (rc != 0)
        return rc;
    // Compression 3 is the bit-field form of BMP, where the file itself says which bits hold each
    // colour. The masks have to reach the converter before the first row is widened.
    if (widen.cvt && type == IMG_TYPE_BMP && (hb == 16 || hb == 32) && h->compression == 3 && codec->special[1]) {
        uint32_t m[3] = {0, 0, 0};
        if (((ImgBmpGetMasksFn)codec->special[1])(dec, &m[0], &m[1], &m[2]) == 0)
            ImgCvt_SetMasks(widen.cvt, m);
    }
    size_t srcBytes = (size_t)ImgCodec_Stride(h->width, hb);
    uint8_t *src = (uint8_t *)calloc(1, srcBytes);
    uint8_t *line = (uint8_t *)malloc((size_t)img->width * (img->bpp / 8));
    if (!src || !line) {
        free(src);
        free(line);
        return IMG_ERR_NOMEM;
    }
    double done = 0;
    for (int i = 0; i < h->height && rc == 0; ++i) {
        int index = 0, count = 0;
        rc = codec->decodeRows(dec, src, 1, &index, &count);
        if (rc != 0)
            break;
        // The decoder's own index decides the place, not the loop counter. In a BMP of height 100,
        // index 0 becomes row 99.
        int y = type == IMG_TYPE_BMP ? h->height - 1 - index : index;
        widen.widen(src, line, img->width);
        rc = sink.store(y, 0, line, img->width);
        // Reported when the whole percentage has grown: at 400 rows a row adds 0.25, so every
        // fourth row makes a report.
        if ((int)done > progress.last && !progress.report((int)done))
            rc = IMG_ERR_CANCELLED;
        done += 100.0 / h->height;
    }
    free(src);
    free(line);
    return rc;
}

int ImgFill_Png(ImgImage *img, ImgCodec *codec, void *dec, const ImgBitmapHeader *h,
                const ImgPaletteEntry *palette, Progress &progress, RowSink &sink)
{
    ImgPngGetDetailsFn details = (ImgPngGetDetailsFn)codec->special[0];
    if (!details)
        return IMG_ERR_CODEC_LACKS;
    ImgPngDetails d;
    memset(&d, 0, sizeof d);
    int rc = details(dec, &d);
    if (rc != 0)
        return rc;
    int passes = d.passes < 1 ? 1 : d.passes;
    RowWidener widen;
    // Without a palette, samples of another depth than the image's are taken as grey, except
    // 32-bit ones, which go through a converter.
    int greyUnpack = !palette && h->bitsPerPixel != 32 && h->bitsPerPixel != img->bpp;
    rc = widen.init(h->bitsPerPixel, img->bpp, palette, greyUnpack);
    if (rc != 0)
        return rc;
    ImgCvt_SetAlphaMode(widen.cvt, 255);
    size_t stride = (size_t)ImgCodec_Stride(h->width, h->bitsPerPixel);
    /* every pass rewrites the rows, so the whole picture is gathered before it is stored */
    if (ImgLib_CheckPictureSize(h->width, h->height, (int)(stride * 8 / (size_t)h->width)) != 0)
        return IMG_ERR_NOMEM;
    // Zeroed at the start, and handed to the decoder again on each pass so that a later pass can
    // add to the pixels of earlier ones.
    uint8_t *rows = (uint8_t *)calloc((size_t)h->height, stride);
    uint8_t *line = (uint8_t *)malloc((size_t)img->width * (img->bpp / 8));
    if (!rows || !line) {
        free(rows);
        free(line);
        return IMG_ERR_NOMEM;
    }
    for (int p = 0; p < passes && rc == 0; ++p)
        for (int r = 0; r < h->height && rc == 0; ++r) {
            int index = 0, count = 0;
            rc = codec->decodeRows(dec, rows + (size_t)r * stride, 1, &index, &count);
        }
    // Runs when the last pass is done, as rows are incomplete before that. Progress covers this
    // storing phase and stays below 100.
    for (int r = 0; r < h->height && rc == 0; ++r) {
        widen.widen(rows + (size_t)r * stride, line, img->width);
        rc = sink.store(r, 0, line, img->width);
        if (rc == 0 && !progress.report(r * 100 / h->height))
            rc = IMG_ERR_CANCELLED;
    }
    free(rows);
    free(line);
    return rc;
}

// Draws the first frame. The caller's palette is changed on the way: a local colour table replaces
// it, and the transparent entry turns white.
int ImgFill_Gif(ImgImage *img, ImgCodec *codec, void *dec, const ImgBitmapHeader *h, ImgPaletteEntry *palette,
                RowSink &sink)
{
    ImgGifSelectFrameFn select = (ImgGifSelectFrameFn)codec->special[0];
    if (!select)
        return 0;
    ImgGifFrame f;
    memset(&f, 0, sizeof f);
    int rc = select(dec, &f, 0);
    if (rc != 0)
        return rc;
    if (f.localTableFlag && codec->readPalette) {
        int bytes = 0;
        // Asks for the size first and reads the table when it fits the 1024 bytes of 256 four-byte
        // entries. Otherwise the global palette stays in use.
        if (codec->readPalette(dec, NULL, &bytes) == 0 && bytes <= 1024)
            codec->readPalette(dec, (uint8_t *)palette, &bytes);
    }
    // Has to come before the converter is made from the palette, so that transparent pixels come
    // out white like the background.
    if (f.transparentFlag && f.transparentIndex < 256) {
        palette[f.transparentIndex].blue = palette[f.transparentIndex].green = palette[f.transparentIndex].red = 255;
    }
    RowWidener widen;
    rc = widen.init(8, img->bpp, palette, 0);
    if (rc != 0)
        return rc;
    int fw = f.width, fh = f.height;
    // A frame that covers the whole picture overwrites everything, so the white fill is done just
    // for smaller or shifted frames.
    if (fw != h->width || fh != h->height || f.left || f.top)
        for (int i = 0; i < img->tilesAcross * img->tilesDown && rc == 0; ++i)
            rc = ImgImage_FillTile(img, i, 0xFFFFFF);
    // An empty frame is no error: the picture stays white.
    if (rc != 0 || fw <= 0 || fh <= 0)
        return rc;
    uint8_t *src = (uint8_t *)calloc(1, (size_t)ImgCodec_Stride(fw, 8));
    uint8_t *line = (uint8_t *)malloc((size_t)fw * (img->bpp / 8));
    if (!src || !line) {
        free(src);
        free(line);
        return IMG_ERR_NOMEM;
    }
    for (int i = 0; i < fh && rc == 0; ++i) {
        int index = 0, count = 0;
        rc = codec->decodeRows(dec, src, 1, &index, &count);
        // A row index outside the frame ends the drawing without an error and keeps the rows
        // stored so far.
        if (rc != 0 || index < 0 || index >= fh)
            break;
        widen.widen(src, line, fw);
        // The sink clips what reaches beyond the picture. With a frame top of 10, index 3 goes to
        // row 13.
        rc = sink.store(f.top + index, f.left, line, fw);
    }
    free(src);
    free(line);
    return rc;
}

} // namespace

// Picks the fill routine by type and owns the sink around it. The image must already be tiled; a
// palette is required for GIF and optional for the rest.
int ImgImage_FillFromDecoder(ImgImage *img, ImgCodec *codec, void *dec, int type, const ImgBitmapHeader *header,
                             ImgPaletteEntry *palette, ImgProgressFn progress, void *user)
{
    if (!img || img->kind != IMG_KIND_TILED || !codec || !codec->decodeRows || !header)
        return IMG_ERR_ARG;
    RowSink sink;
    int rc = sink.init(img);
    Progress prog = {progress, user};
    if (rc == 0) {
        if (type == IMG_TYPE_PNG)
            rc = ImgFill_Png(img, codec, dec, header, palette, prog, sink);
        else if (type == IMG_TYPE_GIF)
            rc = palette ? ImgFill_Gif(img, codec, dec, header, palette, sink) : IMG_ERR_ARG;
        else
            rc = ImgFill_General(img, codec, dec, type, header, palette, prog, sink);
    }
    // Runs on success and failure alike, and before the last progress call, so no tile row is
    // locked while the caller's callback runs.
    sink.release();
    // Sends the closing 100 straight to the callback. Refusing even this one makes the result a
    // cancel, although the rows are already stored.
    if (rc == 0 && progress && !progress(100, user))
        rc = IMG_ERR_CANCELLED;
    return rc;
}
