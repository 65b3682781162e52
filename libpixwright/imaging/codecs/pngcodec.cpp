/* PNG through libpng. libpng reports errors by jumping to the recovery point kept in its own
 * structure; the functions that arm one hold only plain records, so the jump skips no
 * destructor. */
#include <setjmp.h>
#include <string.h>

#include <png.h>

#include "jpegmem.h"
#include "pngcodec.h"

// Reads and writes PNG pictures through libpng and offers both as entries of an ImgCodec table.
// Opening a decoder on a stream reads everything before the pixel data; it then takes its settings
// and hands out rows by repeated decode calls, the first of which fixes libpng's transformations.
// Alpha expansion belongs before the output size, because the scratch row is sized from the pixel
// depth. An encoder only collects settings until its first row, when the header goes out, so
// colour order and palette must come earlier. The stream stays with the caller.
enum { CHUNK_MEMORY_LIMIT = 8 * 1024 * 1024 };

// State of one picture being read. It is allocated zeroed, so null pointers mean that a part was
// not created yet, and png_freeDecoder can take it at any stage.
typedef struct PngDecoder {
    png_structp png;
    png_infop info;
    ImgStream *stream;
    // The pHYs numbers, cut to the int32 range; both stay 0 when the file has no such chunk.
    int32_t xRes, yRes;
    png_uint_32 width, height;
    int bitDepth, colourType, interlace;
    int pixelDepth;             /* after the transformations */
    double scale;               /* output / input */
    int outWidth, outHeight;
    // Next output row within the current pass; used only when scaling.
    int outCounter;
    // One source row at full width, allocated by SetOutputSize. Decode takes the unscaled path
    // while it is null.
    uint8_t *scratch;
    int64_t scratchSize;
    // Source column or row for each output column or row.
    uint16_t *colMap, *rowMap;
    int rgbOrder;
    int passes, pass;
    png_uint_32 srcRead;        /* rows read in the current pass */
    int64_t rowsRead;           /* over all passes */
    // Set once the transformations are fixed; SetOutputSize and SetDecoderExpandAlpha refuse from
    // then on.
    int started;
} PngDecoder;

// State of one picture being written. rowsDone counts the rows libpng has accepted, and
// CloseEncoder compares it with height to tell whether the file is complete.
typedef struct PngEncoder {
    png_structp png;
    png_infop info;
    ImgStream *stream;
    int bitsPerPixel;
    uint32_t coloursUsed;
    int width, height;
    int started;
    int rgbOrder;
    int rowsDone;
} PngEncoder;

// libpng requires that an error handler never returns. The value 1 makes the armed setjmp return
// non-zero, which leads into the caller's error branch; libpng's own handler would print a message
// first.
static void png_errorJump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

static void png_quiet(png_structp, png_const_charp) {}

// The callback has no return value, so a short read can only be reported by raising a libpng
// error. Lengths above 0x7FFFFFFF are refused before the cast, because the stream counts in
// int32_t.
static void png_readStream(png_structp png, png_bytep data, png_size_t length)
{
    ImgStream *s = (ImgStream *)png_get_io_ptr(png);
    if (length > 0x7FFFFFFF || ImgStream_Read(s, data, (int32_t)length) != (int32_t)length)
        png_error(png, "the file ends early");
}

static void png_writeStream(png_structp png, png_bytep data, png_size_t length)
{
    ImgStream *s = (ImgStream *)png_get_io_ptr(png);
    if (length > 0x7FFFFFFF || ImgStream_Write(s, data, (int32_t)length) != (int32_t)length)
        png_error(png, "write failed");
}

// Serves as libpng's flush callback and is also called directly by CloseEncoder, which has a
// recovery point armed at that moment.
static void png_flushStream(png_structp png)
{
    /* the stream answers non-zero when the data reached the file */
    if (ImgStream_Flush((ImgStream *)png_get_io_ptr(png)) == 0)
        png_error(png, "flush failed");
}

// A request for 0 bytes becomes 1, so a null result always means that the allocation failed.
static void *png_zalloc(size_t n)
{
    void *p = ImgMem_Alloc(NULL, n ? n : 1);
    if (p)
        memset(p, 0, n ? n : 1);
    return p;
}

static void png_freeDecoder(PngDecoder *d)
{
    // The info structure may be missing when opening stopped halfway, so its address is passed
    // only if it exists.
    if (d->png)
        png_destroy_read_struct(&d->png, d->info ? &d->info : NULL, NULL);
    ImgMem_Free(NULL, d->scratch);
    ImgMem_Free(NULL, d->colMap);
    ImgMem_Free(NULL, d->rowMap);
    ImgMem_Free(NULL, d);
}

// Samples per pixel. A palette pixel is a single index and counts as 1; an unknown type counts as
// 3, which GetInfo can meet because it passes the file's byte unchecked.
static int png_channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 3;
    }
}

static int64_t png_stride(const PngDecoder *d, int width)
{
    return ImgCodec_Stride(width, d->pixelDepth);
}

int ImgPngCodec_OpenDecoder(ImgStream *in, void **out)
{
    if (!out)
        return IMG_PNG_DECODER_ERROR;
    *out = NULL;
    if (!in)
        return IMG_PNG_DECODER_ERROR;
    uint8_t sig[4];
    // Only half of the eight signature bytes is read here. png_set_sig_bytes(4) below tells libpng
    // so, and it checks the other four itself; the two numbers must stay equal.
    if (ImgStream_Read(in, sig, 4) != 4 || png_sig_cmp(sig, 0, 4) != 0)
        return IMG_PNG_NOT_PNG;
    PngDecoder *d = (PngDecoder *)png_zalloc(sizeof *d);
    if (!d)
        return IMG_PNG_DECODER_ERROR;
    d->stream = in;
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, png_errorJump, png_quiet);
    if (!d->png) {
        png_freeDecoder(d);
        return IMG_PNG_NO_STRUCT;
    }
    d->info = png_create_info_struct(d->png);
    if (!d->info) {
        png_freeDecoder(d);
        return IMG_PNG_NO_INFO;
    }
    // From here on any libpng error lands in this branch. The pointer d is not assigned again
    // after this point, so its value is still defined after the jump.
    if (setjmp(png_jmpbuf(d->png))) {
        png_freeDecoder(d);
        return IMG_PNG_FAILED;
    }
    /* Row and column maps hold 16-bit indices; chunks may not ask for unbounded memory. */
    png_set_user_limits(d->png, IMG_CODEC_MAX_DIMENSION, IMG_CODEC_MAX_DIMENSION);
    png_set_chunk_malloc_max(d->png, CHUNK_MEMORY_LIMIT);
    /* Of the ancillary chunks only tRNS and pHYs count here: text, ICC profiles, suggested
     * palettes, Exif and unknown chunks are skipped unread. libpng only warns about an ancillary
     * chunk longer than the limit above, then allocates and clears all of its declared length:
     * a file of a few hundred bytes naming a 1.6 GB text chunk cost that much memory and
     * seconds before the read failed. */
    static const png_byte resolution[] = "pHYs";
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_NEVER, NULL, -1);
    // Must follow the call above: that one drops all ancillary chunks except tRNS, and this one
    // lets pHYs back in. Reversed, the resolution would be lost.
    png_set_keep_unknown_chunks(d->png, PNG_HANDLE_CHUNK_AS_DEFAULT, resolution, 1);
    png_set_read_fn(d->png, in, png_readStream);
    png_set_sig_bytes(d->png, 4);
    png_read_info(d->png, d->info);
    png_get_IHDR(d->png, d->info, &d->width, &d->height, &d->bitDepth, &d->colourType, &d->interlace, NULL, NULL);
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(d->png, d->info, &rx, &ry, &unit)) {
        if (unit == 0 || unit == 1) {
            // Clamped, because a value such as 4294967295 would turn negative in the signed field.
            d->xRes = (int32_t)(rx > 0x7FFFFFFF ? 0x7FFFFFFF : rx);
            d->yRes = (int32_t)(ry > 0x7FFFFFFF ? 0x7FFFFFFF : ry);
        } else if (unit == 2) {
            d->xRes = d->yRes = 72;
        }
    }
    if (d->bitDepth == 16)
        png_set_strip_16(d->png);
    // Returns 7 for an interlaced picture and 1 otherwise. With it libpng spreads each pass over
    // full-size rows, so every pass takes height row reads.
    d->passes = png_set_interlace_handling(d->png);
    // Bits per pixel as the rows will be delivered: 16-bit RGB gives 3 * 8 = 24, a 4-bit palette
    // picture 1 * 4 = 4.
    d->pixelDepth = png_channels(d->colourType) * (d->bitDepth > 8 ? 8 : d->bitDepth);
    // The whole picture must fit a signed 32-bit size. The product is formed in 64 bits: 30000 x
    // 30000 RGB pixels need 2.7 billion bytes and are refused.
    if (png_stride(d, (int)d->width) * d->height > INT32_MAX) {
        png_freeDecoder(d);
        return IMG_PNG_FAILED;
    }
    d->scale = 1.0;
    d->outWidth = (int)d->width;
    d->outHeight = (int)d->height;
    *out = d;
    return 0;
}

int ImgPngCodec_CloseDecoder(void *dec)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d)
        return IMG_PNG_DECODER_ERROR;
    // Reading the end of the file may fail, for example when it is cut off. The jump then makes
    // the condition false, and the decoder is still freed and closing still succeeds.
    if (!setjmp(png_jmpbuf(d->png)) && d->started)
        png_read_end(d->png, NULL);
    png_freeDecoder(d);
    return 0;
}

// Describes the rows as they will be delivered, so it should be asked after the output size and
// alpha expansion are chosen. The colour count stays 0 from the memset.
int ImgPngCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || !out)
        return IMG_PNG_DECODER_ERROR;
    memset(out, 0, sizeof *out);
    out->headerSize = 40;
    out->width = d->outWidth;
    out->height = d->outHeight;
    out->planes = 1;
    out->bitsPerPixel = (uint16_t)d->pixelDepth;
    out->imageSize = (uint32_t)(png_stride(d, d->outWidth) * d->outHeight);
    out->xPixelsPerMetre = d->xRes;
    out->yPixelsPerMetre = d->yRes;
    return 0;
}

int ImgPngCodec_SetDecoderExpandAlpha(void *dec)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || d->started)
        return IMG_PNG_DECODER_ERROR;
    // Already RGBA, either from the file or from an earlier call, so repeating the call changes
    // nothing.
    if (d->pixelDepth == 32)
        return 1;
    const int greyAlpha = d->colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (setjmp(png_jmpbuf(d->png)))
        return IMG_PNG_FAILED;
    if (!greyAlpha && !png_get_valid(d->png, d->info, PNG_INFO_tRNS))
        return 0;
    /* palette entries, low-depth grey and the tRNS colour or alphas become 8-bit RGBA */
    png_set_expand(d->png);
    // png_set_expand widens grey samples and adds alpha but keeps one grey channel. Without this
    // step the rows would have two channels while pixelDepth says four.
    if (d->colourType == PNG_COLOR_TYPE_GRAY || greyAlpha)
        png_set_gray_to_rgb(d->png);
    d->pixelDepth = 32;
    return 1;
}

// Only sets a flag. The first Decode reads it to decide on png_set_bgr, and ReadPalette reads it
// on each call.
int ImgPngCodec_SetDecoderRgbOrder(void *dec)
{
    if (!dec)
        return IMG_PNG_DECODER_ERROR;
    ((PngDecoder *)dec)->rgbOrder = 1;
    return 0;
}

// Called with null entries it reports just the size, so a caller can allocate and call again.
// byteCount is output only: entries must have room for 4 bytes per colour. A picture without a
// palette gives 0 bytes and success.
int ImgPngCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || !byteCount)
        return IMG_PNG_DECODER_ERROR;
    png_colorp pal = NULL;
    int n = 0;
    if (!png_get_PLTE(d->png, d->info, &pal, &n))
        n = 0;
    *byteCount = n * 4;
    if (entries)
        for (int i = 0; i < n; ++i) {
            entries[4 * i] = d->rgbOrder ? pal[i].red : pal[i].blue;
            entries[4 * i + 1] = pal[i].green;
            entries[4 * i + 2] = d->rgbOrder ? pal[i].blue : pal[i].red;
            entries[4 * i + 3] = 0;
        }
    return 0;
}

// Fits the picture into the given box, keeps its proportions and never enlarges. A 400 x 200
// picture in a 100 x 100 box has ratios 0.25 and 0.5; the smaller one wins and the result is 100 x
// 50. The caller's width and height are replaced by the size chosen.
int ImgPngCodec_SetOutputSize(void *dec, int *width, int *height)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || !width || !height || d->started)
        return IMG_PNG_DECODER_ERROR;
    int W = (int)d->width, H = (int)d->height, w = *width, h = *height;
    if (w <= 0 || h <= 0) {
        *width = W;
        *height = H;
        return 0;
    }
    if (w > W)
        w = W;
    if (h > H)
        h = H;
    double rx = (double)w / W, ry = (double)h / H;
    d->scale = rx < ry ? rx : ry;
    int ow = (int)(W * d->scale + 0.5), oh = (int)(H * d->scale + 0.5);
    // Rounding can reach 0 for flat pictures: 1000 x 2 in a 100 x 100 box has scale 0.1, and 2 *
    // 0.1 + 0.5 truncates to 0. At least one row and column remain.
    d->outWidth = ow < 1 ? 1 : ow;
    d->outHeight = oh < 1 ? 1 : oh;
    ImgMem_Free(NULL, d->colMap);
    ImgMem_Free(NULL, d->rowMap);
    ImgMem_Free(NULL, d->scratch);
    // libpng delivers whole source rows, so the scratch row has the full width W and not the
    // output width.
    d->scratchSize = png_stride(d, W);
    d->colMap = (uint16_t *)png_zalloc(sizeof(uint16_t) * (size_t)d->outWidth);
    d->rowMap = (uint16_t *)png_zalloc(sizeof(uint16_t) * (size_t)d->outHeight);
    d->scratch = (uint8_t *)png_zalloc((size_t)d->scratchSize);
    if (!d->colMap || !d->rowMap || !d->scratch)
        return IMG_PNG_DECODER_ERROR;
    for (int i = 0; i < d->outWidth; ++i) {
        // At scale 0.25 output column 3 takes source column 12. The clamp keeps the index inside
        // the row whatever the division rounds to.
        int s = (int)(i / d->scale);
        d->colMap[i] = (uint16_t)(s < W ? s : W - 1);
    }
    // The entries never decrease. Decode depends on that, since libpng reads rows forward only.
    for (int i = 0; i < d->outHeight; ++i) {
        int s = (int)(i / d->scale);
        d->rowMap[i] = (uint16_t)(s < H ? s : H - 1);
    }
    *width = d->outWidth;
    *height = d->outHeight;
    return 0;
}

int ImgPngCodec_GetDetails(void *dec, ImgPngDetails *out)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || !out)
        return IMG_PNG_DECODER_ERROR;
    png_colorp pal = NULL;
    int n = 0;
    if (!png_get_PLTE(d->png, d->info, &pal, &n))
        n = 0;
    out->interlaced = d->interlace != PNG_INTERLACE_NONE;
    out->passes = d->passes;
    out->scaledHeight = d->outHeight;
    out->scaledWidth = d->outWidth;
    out->pixelDepth = d->pixelDepth;
    out->bitDepth = d->bitDepth > 8 ? 8 : d->bitDepth;
    out->paletteEntries = n;
    // Bytes of one full-width row without padding, whatever the output size: 10 one-bit pixels
    // give (10 + 7) / 8 = 2.
    out->rowBytes = (int32_t)(((int64_t)d->width * d->pixelDepth + 7) / 8);
    out->xResolution = d->xRes;
    out->yResolution = d->yRes;
    return 0;
}

static void png_readOne(PngDecoder *d)
{
    // In an interlaced pass libpng writes only the pixels of that pass. Clearing the row first
    // turns the others into zeros instead of remains of the previous row.
    memset(d->scratch, 0, (size_t)d->scratchSize);
    png_read_row(d->png, d->scratch, NULL);
    d->srcRead++;
    d->rowsRead++;
}

/* Samples the scratch row into the caller's row; zeros never overwrite what an earlier pass left. */
static void png_sample(const PngDecoder *d, uint8_t *out)
{
    int bpp = d->pixelDepth;
    // Pixels are packed from the high bits down. At 4 bits, source pixel 5 lies in byte 5 / 2 = 2
    // with shift 8 - 4 * 2 = 0, the low half. The result is ORed in, so the caller's row must
    // start out zero.
    if (bpp < 8) {
        int perByte = 8 / bpp, mask = (1 << bpp) - 1;
        for (int x = 0; x < d->outWidth; ++x) {
            int s = d->colMap[x];
            int v = (d->scratch[s / perByte] >> (8 - bpp * (s % perByte + 1))) & mask;
            out[x / perByte] |= (uint8_t)(v << (8 - bpp * (x % perByte + 1)));
        }
    } else if (bpp == 16) {
        for (int x = 0; x < d->outWidth; ++x)
            memcpy(out + 2 * x, d->scratch + 2 * d->colMap[x], 2);
    } else {
        int bytes = bpp / 8;
        for (int x = 0; x < d->outWidth; ++x)
            for (int b = 0; b < bytes; ++b) {
                uint8_t v = d->scratch[(size_t)d->colMap[x] * bytes + b];
                if (v)
                    out[x * bytes + b] = v;
            }
    }
}

// Delivers rows in one of two ways. Unscaled, up to count rows go straight into the caller's
// buffer; scaled, one row per call, whatever count says. firstRow is counted within the current
// pass, so an interlaced picture reports each row several times. Success with rowsDone 0 means
// that the picture is finished.
int ImgPngCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone)
{
    PngDecoder *d = (PngDecoder *)dec;
    if (!d || !rows || !firstRow || !rowsDone || count < 1)
        return IMG_PNG_DECODER_ERROR;
    *rowsDone = 0;
    // The recovery point armed in OpenDecoder belongs to a call that has returned, so a new one is
    // needed before libpng is entered. Rows finished before an error remain counted in rowsDone.
    if (setjmp(png_jmpbuf(d->png)))
        return IMG_PNG_FAILED;
    if (!d->started) {
        if (!d->rgbOrder)
            png_set_bgr(d->png);
        png_read_update_info(d->png, d->info);
        d->started = 1;
    }
    // Row reads over all passes: 23 interlaced rows make 23 * 7 = 161.
    int64_t total = (int64_t)d->height * d->passes;
    if (d->scale == 1.0 || !d->scratch) {
        int64_t left = total - d->rowsRead;
        int n = count < left ? count : (int)left;
        int64_t stride = png_stride(d, (int)d->width);
        // Moves to the next pass before firstRow is reported; otherwise it would name a row past
        // the last one.
        if (d->srcRead == d->height) {
            d->srcRead = 0;
            d->pass++;
        }
        *firstRow = (int)d->srcRead;
        for (int i = 0; i < n; ++i) {
            if (d->srcRead == d->height) {
                d->srcRead = 0;
                d->pass++;
            }
            png_read_row(d->png, rows + stride * i, NULL);
            d->srcRead++;
            d->rowsRead++;
            ++*rowsDone;
        }
        return 0;
    }
    if (d->srcRead == d->height && d->pass + 1 < d->passes) {
        d->pass++;
        d->srcRead = 0;
    }
    // Each pass starts with one row in the scratch buffer, so that srcRead - 1 is always the index
    // of the row held there.
    if (d->srcRead == 0) {
        d->outCounter = 0;
        png_readOne(d);
    }
    if (d->outCounter == d->outHeight) {
        // Source rows below the last sampled one must still be read, because libpng moves to the
        // next pass only after all rows of this one.
        while (d->srcRead < d->height)
            png_readOne(d);
        if (d->pass + 1 >= d->passes)
            return 0;
        d->pass++;
        d->srcRead = 0;
        d->outCounter = 0;
        png_readOne(d);
    }
    // Skips forward to the wanted source row. With a map of 0, 4, 8, output row 1 reads until
    // srcRead is 5, which leaves source row 4 in scratch.
    while ((int64_t)d->srcRead - 1 < d->rowMap[d->outCounter])
        png_readOne(d);
    png_sample(d, rows);
    *firstRow = d->outCounter++;
    *rowsDone = 1;
    return 0;
}

// Looks at the fixed header positions without libpng. The 26 bytes needed end with the colour type
// at offset 25. bitsPerPixel is the file's own depth, so 16-bit RGB gives 48 where an opened
// decoder reports 24.
int ImgPngCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel)
{
    if (!in || !width || !height || !bitsPerPixel || ImgStream_GetSize(in) <= 25)
        return IMG_PNG_DECODER_ERROR;
    uint8_t b[10];
    if (ImgStream_Seek(in, 0, 0) != 0 || ImgStream_Read(in, b, 4) != 4 || b[0] != 137 || b[1] != 80 ||
        b[2] != 78 || b[3] != 71)
        return IMG_PNG_DECODER_ERROR;
    if (ImgStream_Seek(in, 0, 16) != 0 || ImgStream_Read(in, b, 10) != 10)
        return IMG_PNG_DECODER_ERROR;
    // Back to the start, where OpenDecoder expects the signature.
    ImgStream_Seek(in, 0, 0);
    *width = (int32_t)((uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    *height = (int32_t)((uint32_t)b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]);
    *bitsPerPixel = b[8] * png_channels(b[9]);
    return 0;
}

static void png_freeEncoder(PngEncoder *e)
{
    if (e->png)
        png_destroy_write_struct(&e->png, e->info ? &e->info : NULL);
    ImgMem_Free(NULL, e);
}

// Nothing reaches the stream here: the png_set calls only store values, which lets WritePalette
// still change the colour type. Depths below 24 start as grey and become palette pictures only
// through that call.
int ImgPngCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc)
{
    if (!enc)
        return IMG_PNG_ENCODER_ERROR;
    *enc = NULL;
    if (!out || !header || header->width < 1 || header->height < 1)
        return IMG_PNG_ENCODER_ERROR;
    /* volatile: both live across the setjmp below */
    const int bpp = header->bitsPerPixel;
    volatile int depth;
    volatile int colourType = PNG_COLOR_TYPE_RGB;
    if (bpp >= 24) {
        depth = 8;
    } else {
        if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16)
            return IMG_PNG_ENCODER_ERROR;
        depth = bpp;
        colourType = PNG_COLOR_TYPE_GRAY;
    }
    PngEncoder *e = (PngEncoder *)png_zalloc(sizeof *e);
    if (!e)
        return IMG_PNG_ENCODER_ERROR;
    e->stream = out;
    e->bitsPerPixel = bpp;
    e->coloursUsed = header->coloursUsed;
    e->width = header->width;
    e->height = header->height;
    e->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_errorJump, png_quiet);
    if (!e->png) {
        png_freeEncoder(e);
        return IMG_PNG_NO_STRUCT;
    }
    e->info = png_create_info_struct(e->png);
    if (!e->info) {
        png_freeEncoder(e);
        return IMG_PNG_NO_INFO;
    }
    if (setjmp(png_jmpbuf(e->png))) {
        png_freeEncoder(e);
        return IMG_PNG_FAILED;
    }
    png_set_write_fn(e->png, out, png_writeStream, png_flushStream);
    png_set_IHDR(e->png, e->info, (png_uint_32)header->width, (png_uint_32)header->height, depth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text[3];
    memset(text, 0, sizeof text);
    const char *keys[3] = {"Title", "Author", "Description"}, *values[3] = {"None", "Unknown", ""};
    for (int i = 0; i < 3; ++i) {
        text[i].compression = PNG_TEXT_COMPRESSION_NONE;
        text[i].key = (png_charp)keys[i];
        text[i].text = (png_charp)values[i];
        text[i].text_length = strlen(values[i]);
    }
    // libpng copies the entries, so the local array may go out of scope before the header is
    // written.
    png_set_text(e->png, e->info, text, 3);
    png_set_pHYs(e->png, e->info, (png_uint_32)(header->xPixelsPerMetre > 0 ? header->xPixelsPerMetre : 0),
                 (png_uint_32)(header->yPixelsPerMetre > 0 ? header->yPixelsPerMetre : 0), PNG_RESOLUTION_METER);
    // With all filters allowed, libpng picks one for each row.
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    *enc = e;
    return 0;
}

int ImgPngCodec_SetEncoderRgbOrder(void *enc)
{
    if (!enc)
        return IMG_PNG_ENCODER_ERROR;
    ((PngEncoder *)enc)->rgbOrder = 1;
    return 0;
}

int ImgPngCodec_WritePalette(void *enc, const uint8_t *entries, int count)
{
    (void)count;   /* the header's colours used decides */
    PngEncoder *e = (PngEncoder *)enc;
    if (!e || !entries || e->started || e->bitsPerPixel > 8)
        return IMG_PNG_ENCODER_ERROR;
    // A colour count of 0 stands for the full palette, 16 entries at 4 bits; a count of 40 at that
    // depth is cut to 16. The caller's entries must hold 4 bytes for each of these n colours.
    int n = e->coloursUsed ? (int)e->coloursUsed : 1 << e->bitsPerPixel;
    if (n > 1 << e->bitsPerPixel)
        n = 1 << e->bitsPerPixel;
    png_color pal[256];
    for (int i = 0; i < n; ++i) {
        const uint8_t *s = entries + 4 * i;
        pal[i].red = e->rgbOrder ? s[0] : s[2];
        pal[i].green = s[1];
        pal[i].blue = e->rgbOrder ? s[2] : s[0];
    }
    if (setjmp(png_jmpbuf(e->png)))
        return IMG_PNG_ENCODER_ERROR;
    // Replaces the grey header stored by OpenEncoder, which works only as long as it has not been
    // written.
    png_set_IHDR(e->png, e->info, (png_uint_32)e->width, (png_uint_32)e->height, e->bitsPerPixel,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(e->png, e->info, pal, n);
    return 0;
}

// Rows are written in call order from the top; firstRow is checked for its sign but does not
// position anything.
int ImgPngCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten)
{
    PngEncoder *e = (PngEncoder *)enc;
    if (!e || !rows || !rowsWritten || count < 1 || firstRow < 0)
        return IMG_PNG_ENCODER_ERROR;
    *rowsWritten = 0;
    // A batch that would run past the picture is refused whole: with 20 of 23 rows done, a count
    // of 4 writes none.
    if (e->rowsDone + count > e->height)
        return IMG_PNG_ENCODER_ERROR;
    if (setjmp(png_jmpbuf(e->png)))
        return IMG_PNG_FAILED;
    if (!e->started) {
        /* libpng turns B, G, R rows around itself; the caller's rows are never touched */
        if (e->bitsPerPixel >= 24 && !e->rgbOrder)
            png_set_bgr(e->png);
        // Writes header, palette and the other stored chunks, which is why WritePalette refuses
        // once started is set.
        png_write_info(e->png, e->info);
        /* libpng takes these two only once it has written the header. A 32-bit row carries a
         * fourth byte that an RGB file has no room for; 16-bit samples come little-endian. */
        if (e->bitsPerPixel == 32)
            png_set_filler(e->png, 0, PNG_FILLER_AFTER);
        if (e->bitsPerPixel > 8 && e->bitsPerPixel < 24)
            png_set_swap(e->png);
        e->started = 1;
    }
    size_t stride = (size_t)ImgCodec_Stride(e->width, e->bitsPerPixel);
    for (int i = 0; i < count; ++i) {
        png_write_row(e->png, (png_const_bytep)(rows + stride * (size_t)i));
        // Counted row by row, so after a jump both counters show what libpng had accepted.
        e->rowsDone++;
        ++*rowsWritten;
    }
    return 0;
}

// Frees the encoder on every path, also after an error. As the height is at least 1, closing
// without any row written reports failure.
int ImgPngCodec_CloseEncoder(void *enc)
{
    PngEncoder *e = (PngEncoder *)enc;
    if (!e)
        return IMG_PNG_ENCODER_ERROR;
    volatile int rc = 0;   /* set on both sides of the setjmp */
    if (setjmp(png_jmpbuf(e->png))) {
        rc = IMG_PNG_FAILED;
    } else {
        /* A file with missing rows is cut off: it is not reported as written. */
        if (e->rowsDone < e->height)
            rc = IMG_PNG_FAILED;
        if (e->started) {
            png_write_end(e->png, e->info);
            // A write that fails only when the stream is flushed raises a libpng error here, which
            // sets rc in the branch above.
            png_flushStream(e->png);
        }
    }
    png_freeEncoder(e);
    return rc;
}

void ImgPngCodec_Destroy(ImgCodec *c)
{
    if (c)
        ImgCodec_FreeTable(c);
}

int ImgPngCodec_Create(ImgCodec **out)
{
    if (!out)
        return IMG_PNG_DECODER_ERROR;
    *out = NULL;
    ImgCodec *c = ImgCodec_AllocTable(IMG_CODEC_TYPE_PNG);
    if (!c)
        return IMG_PNG_DECODER_ERROR;
    c->getBitmapHeader = ImgPngCodec_GetBitmapHeader;
    c->openDecoder = ImgPngCodec_OpenDecoder;
    c->closeDecoder = ImgPngCodec_CloseDecoder;
    c->decodeRows = ImgPngCodec_Decode;
    c->openEncoder = ImgPngCodec_OpenEncoder;
    c->closeEncoder = ImgPngCodec_CloseEncoder;
    c->encodeRows = ImgPngCodec_Encode;
    c->setDecoderRgbOrder = ImgPngCodec_SetDecoderRgbOrder;
    c->setEncoderRgbOrder = ImgPngCodec_SetEncoderRgbOrder;
    c->readPalette = ImgPngCodec_ReadPalette;
    c->writePalette = ImgPngCodec_WritePalette;
    c->setOutputSize = ImgPngCodec_SetOutputSize;
    c->getStreamInfo = ImgPngCodec_GetInfo;
    // The cast drops the real signature, so a caller must convert the slot back to
    // ImgPngGetDetailsFn before calling it.
    c->special[0] = (ImgCodecSpecialFn)ImgPngCodec_GetDetails;
    c->destroy = ImgPngCodec_Destroy;
    *out = c;
    return 0;
}
