// The PNG decoder (type 10): libpng's progressive reader fed from the source's stream in small
// pieces; rows arrive through callbacks as 8-bit RGBA and are converted into the source's colour
// and mask formats, whole or through subsampling bands.
#include "image_internal.h"
#include "imagereader.h"

#include "pal_mem.h"
#include "pal_std.h"
#include "pixels.h"

#include <png.h>

#include <cstring>

// Decodes PNG data by pushing pieces of a stream into libpng, which calls back with the header,
// each row and the end. runPng serves both entry points: for information alone infoHeaderOnly
// jumps out as soon as the header is known, while a full decode goes through infoDecode, rowDecode
// and endDecode. A PngContext carries the state between these callbacks and keeps the first error.
// Errors leave libpng by a long jump to pushAll, so runPng alone releases the memory.
enum {
    PNG_ERR_SIGNATURE = 9985,
    PNG_ERR_CREATE = 9986,
    PNG_ERR_CORRUPT = 9987,
    PNG_ERR_INFO = 9988,
    PNG_ERR_CONVERTER = 9989,
    PNG_PIECE = 1024,
    PNG_MAX_ROW_STORE = 256 * 1024 * 1024
};

// One per run, zeroed on allocation, and given to libpng as its error, memory and progressive
// pointer, so each callback can find it.
typedef struct PngContext {
    int result;
    ImageSource *source;
    int32_t colourFormat, maskFormat;
    int32_t width, height, resolution;
    int headerOnly, haveHeader;
    Bitmap *bandColour, *bandMask;
    int32_t bandStart, bandRows;
    int interlaced, hasAlpha;
    uint8_t *storage;
    // For an interlaced picture each entry has its own row in storage; otherwise all entries point
    // to the same single row.
    uint8_t **rows;
    size_t rowBytes;
    // Both ends are inclusive. infoDecode and each notice set them to height and 0, so first above
    // last means no row has come since.
    int32_t firstRow, lastRow;
    Pixels_AlphaRowFn convert;
    uint8_t *alphaRow;
    uint8_t *rgbaRow; /* an opaque picture's RGB row widened to RGBA */
    int pendingBand;
} PngContext;

// Must not return to libpng. A result set earlier, such as out of memory, is kept in preference to
// the general corrupt code.
static void pngError(png_structp png, png_const_charp)
{
    PngContext *c = static_cast<PngContext *>(png_get_error_ptr(png));
    if (c && !c->result)
        c->result = PNG_ERR_CORRUPT;
    png_longjmp(png, 1);
}
static void pngWarning(png_structp, png_const_charp) {}

static png_voidp pngMalloc(png_structp png, png_alloc_size_t size)
{
    // A size of 0 asks for one byte, so that null can only mean failure.
    void *p = Pal_Mem_malloc(size ? size : 1);
    if (!p)
        if (PngContext *c = static_cast<PngContext *>(png_get_error_ptr(png)))
            c->result = 1;
    return p;
}
static void pngFree(png_structp, png_voidp p) { Pal_Mem_free(p); }

static int32_t resolutionOf(png_structp png, png_infop info)
{
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    // The value is in dots per metre: 3780 gives 96.012, cut to 96. Up to 9 per metre it is
    // treated as absent.
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 9)
        return int32_t(double(x) * 2.54 / 100.0);
    return 72;
}

// For use inside libpng callbacks only: it jumps to the setjmp in pushAll and does not come back,
// so callers need no return after it.
static void fail(png_structp png, PngContext *c, int rc)
{
    c->result = rc;
    png_longjmp(png, 1);
}

static void infoHeaderOnly(png_structp png, png_infop info)
{
    PngContext *c = static_cast<PngContext *>(png_get_progressive_ptr(png));
    c->width = int32_t(png_get_image_width(png, info));
    c->height = int32_t(png_get_image_height(png, info));
    c->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    c->resolution = resolutionOf(png, info);
    c->haveHeader = 1;
    // Leaves libpng early on purpose. haveHeader, set just before, is what lets pushAll tell this
    // jump from an error; the value 2 is not looked at.
    png_longjmp(png, 2);
}

// Checks the size, chooses the conversions and allocates the row memory before the first row
// arrives. The conversions have to be requested before png_read_update_info, and only after that
// call does the row length reflect them.
static void infoDecode(png_structp png, png_infop info)
{
    PngContext *c = static_cast<PngContext *>(png_get_progressive_ptr(png));
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (int rc = Image_checkDeclaredSize(int64_t(w), int64_t(h)))
        fail(png, c, rc);
    c->width = int32_t(w), c->height = int32_t(h);
    c->interlaced = interlace != PNG_INTERLACE_NONE;
    c->resolution = resolutionOf(png, info);
    c->firstRow = c->height, c->lastRow = 0;
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palette entries become RGB, grey below 8 bits becomes 8 bits, and a tRNS chunk becomes an
    // alpha channel.
    if (type == PNG_COLOR_TYPE_PALETTE || (!(type & PNG_COLOR_MASK_COLOR) && depth < 8) || trns)
        png_set_expand(png);
    if (depth == 16)
        png_set_strip_16(png);
    // Together with the steps above this leaves just two row layouts for rowDecode, RGB and RGBA
    // with 8 bits each.
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (c->interlaced)
        png_set_interlace_handling(png);
    int32_t shift = 0;
    int rc = ImageSource_setInfo(c->source, c->width, c->height, c->resolution, c->interlaced ? 0 : 8, 3, &shift);
    if (!rc)
        rc = ImageSource_beginFrame(c->source, c->colourFormat, c->maskFormat, 1, 0);
    if (rc)
        fail(png, c, rc);
    c->hasAlpha = (type & PNG_COLOR_MASK_ALPHA) || trns;
    // An opaque picture's rows stay RGB and are widened here: libpng's filler on 16-bit grey
    // would come before the reduction to 8 bits.
    if (c->hasAlpha)
        ImageSource_setTransparent(c->source, 1);
    png_read_update_info(png, info);
    c->rowBytes = png_get_rowbytes(png, info);
    // Interlaced rows are completed over several passes and must all be kept: 4000 by 3000 in RGBA
    // takes 48000000 bytes, against 16000 for the single row of a picture that is not interlaced.
    const uint64_t store = uint64_t(c->rowBytes) * uint64_t(c->interlaced ? c->height : 1);
    // The first test guarantees that the 3 or 4 bytes per pixel read in rowDecode lie within the
    // row.
    if (c->rowBytes < size_t(c->width) * (c->hasAlpha ? 4 : 3) || store > PNG_MAX_ROW_STORE)
        fail(png, c, BITMAP_ERR_TOO_LARGE);
    // Zeroed, so pixels of an interlaced row that no pass has filled yet have a defined value.
    c->storage = static_cast<uint8_t *>(Pal_Mem_calloc(1, size_t(store)));
    c->rows = static_cast<uint8_t **>(Pal_Mem_malloc(sizeof(uint8_t *) * size_t(c->height)));
    c->alphaRow = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(c->width)));
    c->rgbaRow = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(c->width) * 4));
    if (!c->storage || !c->rows || !c->alphaRow || !c->rgbaRow)
        fail(png, c, 1);
    for (int32_t i = 0; i < c->height; i++)
        c->rows[i] = c->interlaced ? c->storage + size_t(i) * c->rowBytes : c->storage;
    c->bandRows = 0;
    c->bandStart = 0;
}

// Called per row, and for interlaced pictures per pass, so the same row can come several times.
// The row is merged, converted into the current band and noted for the next notice.
static void rowDecode(png_structp png, png_bytep data, png_uint_32 rowNum, int)
{
    PngContext *c = static_cast<PngContext *>(png_get_progressive_ptr(png));
    const int32_t r = int32_t(rowNum);
    // libpng passes null when a pass brings nothing new for this row.
    if (!data || r >= c->height)
        return;
    // Puts this pass's pixels over those of earlier passes; without interlacing it copies the
    // whole row.
    png_progressive_combine_row(png, c->rows[r], data);
    if (!c->bandColour || r - c->bandStart >= c->bandRows) {
        int32_t rows = 0;
        Bitmap *bc = c->bandColour, *bm = c->bandMask;
        // Interlaced pictures ask from row 0, because later passes return to the top.
        int rc = ImageSource_getRowBuffer(c->source, &bc, &bm, c->interlaced ? 0 : r, &rows);
        if (rc)
            fail(png, c, rc);
        if (rows > 0) {
            c->bandColour = bc, c->bandMask = bm;
            c->bandStart = c->interlaced ? 0 : r;
            c->bandRows = rows;
        }
    }
    const int32_t y = r - c->bandStart;
    if (!c->bandColour || y < 0 || y >= c->bandColour->height)
        return;
    // Without a mask bitmap the alpha values go to a scratch row, as the converter is always given
    // a place for them.
    uint8_t *alpha = c->bandMask ? c->bandMask->pixels + size_t(y) * c->bandMask->stride : c->alphaRow;
    const uint8_t *rgba = c->rows[r];
    if (!c->hasAlpha) {
        for (int32_t i = 0; i < c->width; i++) {
            std::memcpy(c->rgbaRow + 4 * i, rgba + 3 * i, 3);
            c->rgbaRow[4 * i + 3] = 255;
        }
        rgba = c->rgbaRow;
    }
    c->convert(rgba, c->width, c->bandColour->pixels + size_t(y) * c->bandColour->stride, alpha);
    c->pendingBand = 1;
    if (r < c->firstRow)
        c->firstRow = r;
    if (r > c->lastRow)
        c->lastRow = r;
    // An interlaced band is not committed here, since later passes still change its rows;
    // endDecode does it.
    if (!c->interlaced && y + 1 == c->bandRows) {
        ImageSource_commitRows(c->source, c->bandColour, c->bandMask);
        c->pendingBand = 0;
    }
}

static void endDecode(png_structp png, png_infop)
{
    PngContext *c = static_cast<PngContext *>(png_get_progressive_ptr(png));
    if (c->pendingBand && c->bandColour) {
        ImageSource_commitRows(c->source, c->bandColour, c->bandMask);
        c->pendingBand = 0;
    }
    // An opaque picture only ever had 255 as alpha, so its mask tells nothing.
    if (!c->hasAlpha)
        ImageSource_dropMask(c->source);
}

static int pngSniff(int *confidence, ImageQueryFn, void *, const uint8_t *bytes, size_t count, uint32_t flags)
{
    *confidence = (flags & IMAGE_FLAG_RASTER) && count >= 8 && png_sig_cmp(bytes, 0, 8) == 0 ? 100 : 0;
    return 0;
}

// Pushes the stream through the progressive reader; the result of the run.
static int pushAll(png_structp png, png_infop info, Stream *s, PngContext *c)
{
    uint8_t sig[8];
    if (ImageReader_read(s, sig, 8) < 8 || png_sig_cmp(sig, 0, 8) != 0)
        return PNG_ERR_SIGNATURE;
    // Has to be armed before the first png_process_data. A jump lands here for errors and for a
    // finished header alike; with the header in hand, an information run counts as a success.
    if (setjmp(png_jmpbuf(png)))
        return c->headerOnly && c->haveHeader ? 0 : (c->result ? c->result : PNG_ERR_CORRUPT);
    // The signature was taken from the stream for the check, but libpng expects to see it too.
    png_process_data(png, info, sig, 8);
    for (;;) {
        if (s->cur >= s->end && Stream_waitData(s, 0) <= 0)
            break;
        size_t n = size_t(s->end - s->cur);
        if (n > PNG_PIECE)
            n = PNG_PIECE;
        uint8_t *piece = const_cast<uint8_t *>(s->cur);
        // Moved on before the call, so the piece counts as consumed even if libpng jumps out.
        // libpng copies what it cannot use yet, so the piece is not needed afterwards.
        s->cur += n;
        png_process_data(png, info, piece, n);
        if (c->firstRow <= c->lastRow) {
            // Plus one because lastRow is inclusive: rows 4 to 6 are three rows.
            int rc = ImageSource_notifyRows(c->source, 0, c->firstRow, c->width, c->lastRow - c->firstRow + 1);
            c->firstRow = c->height, c->lastRow = 0;
            if (rc)
                return rc;
        }
    }
    // Data that simply stops is no error at this point; only a failure of the stream is reported,
    // and the rows already converted stay.
    return Stream_takeError(s);
}

static int runPng(Engine_Context *, Stream *s, ImageSource *src, const ImageDecodeContext *dc, bool headerOnly)
{
    PngContext *c = static_cast<PngContext *>(Pal_Mem_calloc(1, sizeof(PngContext)));
    if (!c)
        return 1;
    c->source = src;
    c->headerOnly = headerOnly;
    if (dc) {
        c->colourFormat = dc->colourFormat;
        c->maskFormat = dc->maskFormat;
        // An information run has no decode context and leaves convert null, which is fine because
        // rowDecode is not registered for it.
        c->convert = Pixels_getRgbaAlphaRowConverter(uint32_t(dc->colourFormat), nullptr);
        if (!c->convert) {
            Pal_Mem_free(c);
            return PNG_ERR_CONVERTER;
        }
    }
    int rc = 0;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, c, pngError, pngWarning, c, pngMalloc, pngFree);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png)
        rc = c->result ? c->result : PNG_ERR_CREATE;
    else if (!info)
        rc = PNG_ERR_INFO;
    if (!rc) {
        png_set_progressive_read_fn(png, c, headerOnly ? infoHeaderOnly : infoDecode, headerOnly ? nullptr : rowDecode,
                                    headerOnly ? nullptr : endDecode);
        rc = pushAll(png, info, s, c);
        // The source learns the size here and not in the callback, which only copied the header
        // into the context before jumping out.
        if (headerOnly && !rc) {
            if (c->haveHeader) {
                int32_t shift = 0;
                rc = ImageSource_setInfo(src, c->width, c->height, c->resolution, c->interlaced ? 0 : 8, 3, &shift);
            } else {
                rc = c->result ? c->result : PNG_ERR_CORRUPT;
            }
        }
        // Still pending when endDecode was not reached, after an error or an early end; the rows
        // converted so far are handed over.
        if (!headerOnly && c->pendingBand && c->bandColour)
            ImageSource_commitRows(src, c->bandColour, c->bandMask);
    }
    // Destroyed before the context, which libpng holds a pointer to.
    if (png)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    Pal_Mem_free(c->storage);
    Pal_Mem_free(c->rows);
    Pal_Mem_free(c->alphaRow);
    Pal_Mem_free(c->rgbaRow);
    Pal_Mem_free(c);
    return rc;
}

static int pngGetInfo(Engine_Context *ctx, Stream *s, ImageSource *src, ImageQueryFn, void *)
{
    return runPng(ctx, s, src, nullptr, true);
}

static int pngDecode(Engine_Context *ctx, void *, Stream *s, ImageSource *src, const ImageDecodeContext *dc)
{
    return runPng(ctx, s, src, dc, false);
}

static int pngType(void) { return IMAGE_TYPE_PNG; }

const ImageDecoderOps PngDecoder_ops = {
    nullptr, nullptr, pngSniff, nullptr, pngGetInfo, pngDecode, nullptr, nullptr, nullptr, pngType,
};
