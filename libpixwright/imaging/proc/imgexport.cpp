/* Export through the codec plug-ins. A deferred image saved as JPEG goes through the own codec
 * (lossless when only turned); any other is realised first and written by the plug-in. */
#include "imgrealize.h"
#include "imgexport.h"

#include <stdlib.h>
#include <string.h>

#include "bmpcodec.h"
#include "imgwhole.h"
#include "jpeglibcodec.h"

// Opens the codec's encoder with a bitmap header, then walks the tile rows in file order, joins
// the tiles of each pixel row into one line and hands that line to the encoder. One tile row is
// locked at a time. After the buffers are allocated, failures travel in rc to the common clean-up
// at the end.
int ImgImage_EncodeToStream(ImgImage *img, ImgStream *s, int type, int quality, int, ImgProgressFn progress,
                            void *user)
{
    if (!img || !s)
        return IMG_ERR_NO_IMAGE;
    if (img->bpp != 8 && img->bpp != 24)
        return IMG_ERR_NOT_DEFERRED;
    // Taken before realising, because afterwards the image is no longer deferred and this route is
    // closed.
    if (img->kind == IMG_KIND_DEFERRED && type == IMG_TYPE_JPEG && ImgDeferred_CanEncode(img))
        return ImgImage_EncodeJpeg(img, s, quality, 0, progress, user);
    if (img->kind == IMG_KIND_DEFERRED) {
        int realised = ImgImage_RealizeForEdit(img);
        if (realised != 0)
            return realised;
    }
    if (img->kind != IMG_KIND_TILED || !img->tiles)
        return IMG_ERR_NO_IMAGE;
    ImgCodec *c = ImgLib_FindCodec(img->library, type);
    if (!c)
        return IMG_ERR_NO_CODEC;
    // These three are required. The palette writer and the special functions are optional and
    // tested where they are used.
    if (!c->openEncoder || !c->encodeRows || !c->closeEncoder)
        return IMG_ERR_ARG;
    ImgLibrary *lib = img->library;
    // GIF pixels are palette indexes of at most 8 bits, so a 24-bit image is narrowed row by row.
    int outBpp = type == IMG_TYPE_GIF ? 8 : img->bpp;
    ImgBitmapHeader *header = (ImgBitmapHeader *)calloc(1, sizeof(ImgBitmapHeader));
    int rowBytes = ImgLib_FixedRowBytes(img->width, img->bpp);
    uint8_t *row = (uint8_t *)calloc(1, (size_t)(rowBytes > 0 ? rowBytes : 1));
    uint8_t *narrow = type == IMG_TYPE_GIF ? (uint8_t *)calloc(1, (size_t)ImgLib_FixedRowBytes(img->width, 8)) : NULL;
    void **memory = (void **)calloc((size_t)img->tilesAcross, sizeof(void *));
    // The buffers are tested together, since free accepts NULL for those that failed. A NULL
    // narrow is an error for GIF alone, as it is left NULL on purpose for other types.
    if (!header || !row || !memory || (type == IMG_TYPE_GIF && !narrow)) {
        free(header);
        free(row);
        free(narrow);
        free(memory);
        return IMG_LIB_NOMEM;
    }
    // 40 is the size of the standard Windows bitmap information header.
    header->headerSize = 40;
    header->width = img->width;
    header->height = img->height;
    header->planes = 1;
    header->bitsPerPixel = (uint16_t)outBpp;
    // Multiplied in 64 bits and then cut to the 32-bit field.
    header->imageSize = (uint32_t)(ImgLib_FixedRowBytes(img->width, outBpp) * (int64_t)img->height);
    header->xPixelsPerMetre = img->xResolution;
    header->yPixelsPerMetre = img->yResolution;
    void *enc = NULL;
    ImgConverter *cvt = NULL;
    ImgPaletteEntry *palette = NULL;
    int rc = c->openEncoder(s, header, &enc);
    if (rc == 0 && type == IMG_TYPE_GIF) {
        // The palette must outlive the row loop when a converter is made from it, so it is freed
        // after the converter. An 8-bit image needs no converter: its bytes go out unchanged as
        // indexes.
        palette = (ImgPaletteEntry *)calloc(256, sizeof(ImgPaletteEntry));
        if (!palette) {
            rc = IMG_ERR_NOMEM;
        } else {
            ImgPal_MakeDefault(palette, 256, img->bpp == 8);
            if (c->writePalette)
                rc = c->writePalette(enc, (const uint8_t *)palette, 256);
            // The source depth is in the upper 16 bits and the target depth in the lower, here 24
            // to 8.
            if (rc == 0 && img->bpp == 24)
                rc = ImgCvt_Create(24 << 16 | 8, 1, NULL, palette, &cvt);
        }
    } else if (rc == 0 && type == IMG_TYPE_BMP && c->special[4]) {
        if (((ImgBmpSetHeaderKindFn)c->special[4])(enc, 0) == 0 && c->writePalette && img->bpp == 8) {
            ImgPaletteEntry grey[256];
            ImgPal_MakeDefault(grey, 256, 1);
            rc = c->writePalette(enc, (const uint8_t *)grey, 256);
        }
    } else if (rc == 0 && type == IMG_TYPE_JPEG && c->special[0]) {
        rc = ((ImgJpegLibSetQualityFn)c->special[0])(enc, quality);
    }
    /* tiles keep rows bottom-up: BMP wants that order, every other type the reverse */
    int sameOrder = (type == IMG_TYPE_BMP) == !(lib->singleTile && lib->topDown);
    int bp = img->bpp / 8, written = 0;
    for (int g = 0; g < img->tilesDown && rc == 0; ++g) {
        // With three tile rows, sameOrder visits 2, 1, 0 and the other case 0, 1, 2.
        int gridRow = sameOrder ? img->tilesDown - 1 - g : g;
        rc = ImgImage_LockTileRow(img, gridRow, memory);
        if (rc != 0)
            break;
        const ImgTile *first = &img->tiles[gridRow * img->tilesAcross];
        for (int i = 0; i < first->height && rc == 0; ++i) {
            // Rows inside a tile are picked in the same sense as the tile rows, so the two
            // reversals must change together.
            int m = sameOrder ? i : first->height - 1 - i;
            for (int col = 0; col < img->tilesAcross; ++col) {
                const ImgTile *t = &first[col];
                // A tile's rows are packed to its own width, so the source stride is worked out
                // per tile. A tile starting at x 256 lands at byte 768 of a 24-bit line.
                memcpy(row + (size_t)t->x * bp,
                       (uint8_t *)memory[col] + (size_t)m * ImgLib_RowBytes(lib, t->width, img->bpp),
                       (size_t)t->width * bp);
            }
            const uint8_t *out = row;
            if (cvt) {
                ImgCvt_ConvertRow(row, narrow, img->width, cvt);
                out = narrow;
            }
            int done = 0;
            rc = c->encodeRows(enc, m + written, 1, out, &done);
        }
        written += first->height;
        // Reached after an encoding error as well, so the lock is given back. A failed lock leaves
        // the loop earlier and has nothing to unlock.
        ImgImage_UnlockTileRow(img, gridRow);
        if (rc == 0 && progress && !progress((g + 1) * 100 / img->tilesDown, user))
            rc = IMG_ERR_CANCELLED;
    }
    // The encoder is closed after a failure too, but the first error is the one returned.
    if (enc) {
        int closed = c->closeEncoder(enc);
        /* a file that could not be finished is no saved picture */
        if (rc == 0)
            rc = closed;
    }
    ImgCvt_Free(cvt);
    free(palette);
    free(header);
    free(row);
    free(narrow);
    free(memory);
    return rc;
}

// Writes from offset 0 of the stream, where ImgImage_EncodeToStream starts at the current
// position. A NULL stream is passed on and reported there.
int ImgImage_Save(ImgImage *img, ImgStream *s, int type, int quality, int jpegOption, ImgProgressFn progress,
                  void *user)
{
    if (s)
        ImgStream_Seek(s, 0, 0);
    return ImgImage_EncodeToStream(img, s, type, quality, jpegOption, progress, user);
}

// Uses quality 94, which matters for JPEG and is not read for the other types.
int ImgImage_SaveDefault(ImgImage *img, ImgStream *s, int type, ImgProgressFn progress, void *user)
{
    return ImgImage_Save(img, s, type, 94, 1, progress, user);
}
