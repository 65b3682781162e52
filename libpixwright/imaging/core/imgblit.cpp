/* Format-converting copies and whole pictures in display buffers. */
#include "imgblit.h"

#include <stdlib.h>
#include <string.h>

#include "gifcodec.h"
#include "imgdecode.h"
#include "imgimage.h"
#include "imgsession.h"
#include "imgtransfer.h"
#include "pngcodec.h"

// Converts pixels between packed formats, and loads whole pictures into display buffers taken from
// a pool. ImgBlit_Convert hands each pixel to convert_pixel, which also decides whether a format
// pair is supported at all. ImgPicture_LoadToBuffer has two routes: for GIF and PNG it may drain
// an ImgAlphaRows reader into a BGRA picture and sample that, and otherwise it reads rows from the
// library's decoded image. A reader must be opened, read from the top row down and then closed; it
// owns the decoder and its row memory.
void ImgRow_Rgb24To565(const uint8_t *s, uint8_t *d, int n)
{
    for (int i = 0; i < n; ++i, s += 3, d += 2) {
        // Source bytes are blue, green, red. For example FF 80 10 packs to 0x1000 | 0x0400 |
        // 0x001F = 0x141F, stored low byte first as 1F 14.
        uint16_t v = (uint16_t)(((s[2] << 8) & 0xF800) | ((s[1] << 3) & 0x7E0) | (s[0] >> 3));
        d[0] = (uint8_t)v;
        d[1] = (uint8_t)(v >> 8);
    }
}

static uint32_t get24(const uint8_t *p)
{
    // Built byte by byte, so the result depends neither on the host's byte order nor on alignment.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
}

static void put24(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
}

/* one pixel of the pair (dst, src); 0 when the pair is not converted */
static int convert_pixel(uint32_t df, uint32_t sf, uint8_t *d, const uint8_t *s)
{
    uint32_t v;
    uint16_t w;
    // The key holds the destination format above the low eight bits and the source format in them,
    // so 5 from 2 is 0x502.
    switch (df << 8 | sf) {
    case 1 << 8 | 2: case 2 << 8 | 1: {
        // All three bytes are read before any is written, because d and s may be the same pixel.
        uint8_t t0 = s[0], t1 = s[1], t2 = s[2];
        d[0] = t2; d[1] = t1; d[2] = t0;
        return 1;
    }
    case 2 << 8 | 2:
        // memcpy must not be given overlapping memory, and an in-place copy has nothing to do
        // anyway.
        if (d != s)
            memcpy(d, s, 3);
        return 1;
    case 2 << 8 | 3:
        // Three 6-bit fields, lowest first. Shifting left by 2 fills the top of each byte, so 63
        // becomes 252, not 255.
        v = get24(s);
        d[0] = (uint8_t)((v & 63) << 2); d[1] = (uint8_t)(((v >> 6) & 63) << 2); d[2] = (uint8_t)(((v >> 12) & 63) << 2);
        return 1;
    case 2 << 8 | 4:
        v = get24(s);
        d[0] = (uint8_t)(((v >> 12) & 63) << 2); d[1] = (uint8_t)(((v >> 6) & 63) << 2); d[2] = (uint8_t)((v & 63) << 2);
        return 1;
    case 2 << 8 | 5: case 2 << 8 | 6: {
        w = (uint16_t)(s[0] | s[1] << 8);
        // The 5-bit outer fields reach at most 248 and the 6-bit middle one 252. Formats 5 and 6
        // differ only in which outer field is the first byte.
        uint8_t lo = (uint8_t)((w & 31) << 3), mid = (uint8_t)(((w >> 5) & 63) << 2), hi = (uint8_t)(((w >> 11) & 31) << 3);
        d[0] = sf == 5 ? lo : hi; d[1] = mid; d[2] = sf == 5 ? hi : lo;
        return 1;
    }
    case 3 << 8 | 2:
        // The low two bits of each byte are dropped, so a trip to 18 bits and back turns 255 into
        // 252.
        put24(d, (uint32_t)(s[0] >> 2) | (uint32_t)(s[1] >> 2) << 6 | (uint32_t)(s[2] >> 2) << 12);
        return 1;
    case 4 << 8 | 2:
        put24(d, (uint32_t)(s[2] >> 2) | (uint32_t)(s[1] >> 2) << 6 | (uint32_t)(s[0] >> 2) << 12);
        return 1;
    case 5 << 8 | 2:
        ImgRow_Rgb24To565(s, d, 1);
        return 1;
    case 6 << 8 | 2:
        w = (uint16_t)(((s[0] << 8) & 0xF800) | ((s[1] << 3) & 0x7E0) | (s[2] >> 3));
        d[0] = (uint8_t)w; d[1] = (uint8_t)(w >> 8);
        return 1;
    case 6 << 8 | 5:
        w = (uint16_t)(s[0] | s[1] << 8);
        // Swaps the outer 5-bit fields and keeps the middle one: 0xF800 becomes 0x001F.
        w = (uint16_t)((w & 0x7E0) | (w & 31) << 11 | (w >> 11));
        d[0] = (uint8_t)w; d[1] = (uint8_t)(w >> 8);
        return 1;
    default:
        return 0;
    }
}

// Copies without scaling: the area is the smaller width and the smaller height of the two
// rectangles. Rectangles count rows from the top of the picture, while dTop and sTop tell whether
// the top row comes first in memory. Rows are checked against the heights, but columns are used as
// given, so the caller must keep them inside both widths.
ImgResult ImgBlit_Convert(ImgPool *pool, uint8_t *dst, const uint8_t *src, uint32_t df, uint32_t sf, int dw, int dh,
                          int sw, int sh, int dTop, int sTop, const ImgRect *dr, const ImgRect *sr)
{
    if (!dst || !src || !dr || !sr)
        return IMGE_BAD_ARGUMENT;
    // A trial run on a zero pixel finds an unsupported pair before dst is touched.
    uint8_t probe[4] = {0, 0, 0, 0}, out[4];
    if (!convert_pixel(df, sf, out, probe))
        return IMGE_NOT_SUPPORTED;
    int inPlace = dst == src;
    // These pairs mix 3-byte and 2-byte pixels, so rows start at different offsets. Widening in
    // place would overwrite source rows that are still to be read.
    if (inPlace && ((df == 2 && (sf == 5 || sf == 6)) || (sf == 2 && (df == 5 || df == 6))))
        return IMGE_NOT_SUPPORTED;
    int db = ImgPixelFormat_Bytes(df), sb = ImgPixelFormat_Bytes(sf);
    int32_t drb = ImgPixel_RowBytes(dw, df), srb = ImgPixel_RowBytes(sw, sf);
    int cols = dr->right - dr->left < sr->right - sr->left ? dr->right - dr->left : sr->right - sr->left;
    int rows = dr->bottom - dr->top < sr->bottom - sr->top ? dr->bottom - dr->top : sr->bottom - sr->top;
    if (cols <= 0 || rows <= 0)
        return IMGE_OK;
    uint8_t *tmp = NULL;
    // With one shared buffer the two rectangles may overlap within a row, so each source row is
    // copied aside before it is converted.
    if (inPlace) {
        tmp = (uint8_t *)ImgPool_Alloc(pool, drb > srb ? drb : srb, 0);
        if (!tmp)
            return IMGE_NO_MEMORY;
    }
    for (int y = 0; y < rows; ++y) {
        // In a bottom-up picture the row is mirrored: with sh 10 and sr->top 2, the first row read
        // is 7.
        int srow = sTop ? sr->top + y : sh - 1 - (sr->top + y), drow = dTop ? dr->top + y : dh - 1 - (dr->top + y);
        // A row outside either picture is skipped, not reported as an error.
        if (srow < 0 || srow >= sh || drow < 0 || drow >= dh)
            continue;
        const uint8_t *s = src + (size_t)srow * srb + (size_t)sr->left * sb;
        if (tmp) {
            memcpy(tmp, s, (size_t)cols * sb);
            s = tmp;
        }
        uint8_t *d = dst + (size_t)drow * drb + (size_t)dr->left * db;
        for (int x = 0; x < cols; ++x)
            convert_pixel(df, sf, d + (size_t)x * db, s + (size_t)x * sb);
    }
    ImgPool_Free(pool, tmp);
    return IMGE_OK;
}

// Bytes per pixel with the alpha byte included: 2 + 1 or 3 + 1. Zero means the format has no such
// layout, and ImgPicture_LoadToBuffer uses that as a test.
int ImgPixelFormat_AlphaBytes(uint32_t format)
{
    return format == 5 || format == 6 ? 3 : format >= 1 && format <= 4 ? 4 : 0;
}

// State of one open picture. It owns dec, indices and whole, and type selects the codec that must
// close dec.
struct ImgAlphaRows {
    uint32_t type;
    void *dec;
    // next is the row ImgAlphaRows_Read hands out next, counted from the top.
    int32_t width, height, next;
    uint32_t transparentIndex;
    // Counts bytes, not entries; each entry takes four.
    int paletteBytes;
    uint8_t palette[256 * 4];
    uint8_t *indices;           /* one GIF row of palette indices */
    uint8_t *whole;             /* an interlaced picture, decoded whole */
};

// Also takes a half-opened reader, since ImgAlphaRows_Open starts from zeroed memory and calls
// this on failure.
void ImgAlphaRows_Close(ImgAlphaRows *r)
{
    if (!r)
        return;
    if (r->dec) {
        if (r->type == 4)
            ImgGifCodec_CloseDecoder(r->dec);
        else
            ImgPngCodec_CloseDecoder(r->dec);
    }
    free(r->indices);
    free(r->whole);
    free(r);
}

/* The next row the decoder gives, as B, G, R, A, and the row it is. */
static ImgResult decode_alpha_row(ImgAlphaRows *r, uint8_t *row, int *which)
{
    int first = 0, done = 0;
    if (r->type == 8) {
        if (ImgPngCodec_Decode(r->dec, row, 1, &first, &done) != 0 || done != 1)
            return IMGE_CODEC;
        *which = first;
        return IMGE_OK;
    }
    // The decoder reports which row it gave; it is checked here because ImgAlphaRows_Open uses it
    // to place rows of an interlaced picture.
    int g = ImgGifCodec_Decode(r->dec, r->indices, 1, &first, &done);
    if (g || done != 1 || first < 0 || first >= r->height)
        return g ? ImgEngine_MapResult(g) : IMGE_CODEC;
    // Clear pixels are skipped below, so they must already be zero.
    memset(row, 0, (size_t)r->width * 4);
    uint8_t *o = row;
    for (int x = 0; x < r->width; ++x, o += 4) {
        uint32_t i = r->indices[x];
        // An index past the palette counts as clear too: with 12 palette bytes, index 3 gives 12
        // >= 12. The transparent index needs no flag test, as a GIF without transparency never
        // gets this far.
        if (i == r->transparentIndex || (int)i * 4 >= r->paletteBytes)
            continue;
        memcpy(o, r->palette + i * 4, 3);
        o[3] = 255;
    }
    *which = first;
    return IMGE_OK;
}

// Success does not imply a reader: *out stays NULL with IMGE_OK when the type is neither 4 nor 8
// or the picture has no transparency. Callers must test the pointer as well as the result.
ImgResult ImgAlphaRows_Open(ImgStream *in, uint32_t type, int *width, int *height, ImgAlphaRows **out)
{
    if (!in || !width || !height || !out)
        return IMGE_BAD_ARGUMENT;
    *out = NULL;
    if (type != 4 && type != 8)
        return IMGE_OK;
    ImgAlphaRows *r = (ImgAlphaRows *)calloc(1, sizeof *r);
    if (!r)
        return IMGE_NO_MEMORY;
    r->type = type;
    ImgStream_Seek(in, 0, 0);
    int c = type == 4 ? ImgGifCodec_OpenDecoder(in, &r->dec) : ImgPngCodec_OpenDecoder(in, &r->dec);
    // An open call that reports success but yields no decoder is treated as a bad file.
    ImgResult rc = c || !r->dec ? ImgEngine_MapResult(c ? c : IMGE_FILE_TYPE) : IMGE_OK;
    int interlaced = 0, has = 0;
    if (!rc && type == 4) {
        ImgGifFrame f;
        memset(&f, 0, sizeof f);
        c = ImgGifCodec_SelectFrame(r->dec, &f, 0);
        // The first call asks only for the size, which must fit the fixed array before the second
        // call fills it.
        if (!c)
            c = ImgGifCodec_ReadPalette(r->dec, NULL, &r->paletteBytes);
        if (!c && (r->paletteBytes < 0 || r->paletteBytes > (int)sizeof r->palette))
            c = IMGE_FILE_TYPE;
        if (!c)
            c = ImgGifCodec_ReadPalette(r->dec, r->palette, &r->paletteBytes);
        rc = c ? ImgEngine_MapResult(c) : IMGE_OK;
        r->width = f.width, r->height = f.height;
        r->transparentIndex = f.transparentIndex;
        interlaced = f.interlaceFlag != 0;
        has = f.transparentFlag != 0;
    } else if (!rc) {
        ImgBitmapHeader hd;
        memset(&hd, 0, sizeof hd);
        ImgPngDetails d;
        memset(&d, 0, sizeof d);
        /* palettes and grey with transparency come out as RGBA like colour with alpha */
        ImgPngCodec_SetDecoderExpandAlpha(r->dec);
        rc = ImgPngCodec_GetBitmapHeader(r->dec, &hd) ? IMGE_FILE_TYPE : IMGE_OK;
        r->width = hd.width, r->height = hd.height;
        // For PNG this keeps the number of passes, for GIF just a flag. A single-pass PNG gives 0
        // and is read row by row.
        interlaced = ImgPngCodec_GetDetails(r->dec, &d) == 0 && d.passes > 1 ? d.passes : 0;
        /* only pictures with transparency come out as 32 bits (16-bit samples are cut to 8) */
        has = hd.bitsPerPixel == 32;
    }
    if (!rc && (r->width <= 0 || r->height <= 0 || r->width > IMG_LOAD_MAX_SIDE || r->height > IMG_LOAD_MAX_SIDE))
        rc = IMGE_FILE_TYPE;
    if (!rc && has && type == 4 && !(r->indices = (uint8_t *)malloc((size_t)ImgPixel_RowBytes(r->width, 16))))
        rc = IMGE_NO_MEMORY;
    if (!rc && has && interlaced) {
        /* rows come out of order (and PNG passes overwrite them): the whole picture first */
        int passes = type == 8 ? interlaced : 1;
        size_t rowBytes = (size_t)r->width * 4;
        r->whole = (uint8_t *)calloc((size_t)r->height, rowBytes);
        rc = r->whole ? IMGE_OK : IMGE_NO_MEMORY;
        for (int64_t i = 0; !rc && i < (int64_t)r->height * passes; ++i) {
            int which = 0;
            if (type == 8) {
                // Each pass runs over all rows again, so 10 rows in 7 passes make 70 calls.
                // Decoding straight into the row keeps what earlier passes put there.
                rc = decode_alpha_row(r, r->whole + (size_t)(i % r->height) * rowBytes, &which);
            } else {
                // The target row is known only after decoding, so a GIF row goes through a
                // temporary one.
                uint8_t *row = (uint8_t *)malloc(rowBytes);
                rc = row ? decode_alpha_row(r, row, &which) : IMGE_NO_MEMORY;
                if (!rc)
                    memcpy(r->whole + (size_t)which * rowBytes, row, rowBytes);
                free(row);
            }
        }
    }
    // Failure and a picture without transparency leave the same way; only rc tells them apart.
    if (rc || !has) {
        ImgAlphaRows_Close(r);
        return rc;
    }
    *width = r->width;
    *height = r->height;
    *out = r;
    return IMGE_OK;
}

ImgResult ImgAlphaRows_Read(ImgAlphaRows *r, uint8_t *row)
{
    if (!r || !row)
        return IMGE_BAD_ARGUMENT;
    if (r->next >= r->height)
        return IMGE_OUT_OF_RANGE;
    size_t rowBytes = (size_t)r->width * 4;
    if (r->whole) {
        memcpy(row, r->whole + (size_t)r->next++ * rowBytes, rowBytes);
        return IMGE_OK;
    }
    int which = 0;
    ImgResult rc = decode_alpha_row(r, row, &which);
    // A picture not held whole must arrive in order, since the caller places rows by counting.
    if (!rc && which != r->next)
        rc = IMGE_CODEC;
    // Moves on even after an error, so a failed row is not tried again.
    r->next++;
    return rc;
}

// The result is released with free(). NULL with *rc at IMGE_OK means there is no transparency to
// keep; width and height are written only on success.
uint8_t *ImgPicture_DecodeAlpha(ImgStream *in, uint32_t type, int *width, int *height, ImgResult *rc)
{
    ImgAlphaRows *r = NULL;
    int w = 0, h = 0;
    *rc = ImgAlphaRows_Open(in, type, &w, &h, &r);
    if (!r)
        return NULL;
    uint8_t *px = (uint8_t *)calloc((size_t)w * h, 4);
    *rc = px ? IMGE_OK : IMGE_NO_MEMORY;
    for (int y = 0; !*rc && y < h; ++y)
        *rc = ImgAlphaRows_Read(r, px + (size_t)y * w * 4);
    ImgAlphaRows_Close(r);
    if (*rc) {
        free(px);
        return NULL;
    }
    *width = w;
    *height = h;
    return px;
}

/* A whole BGRA picture sampled (nearest pixel) to w x h in the format with its alpha byte after
 * each pixel; clear pixels stay all zero. */
static uint8_t *alpha_to_format(ImgPool *pool, const uint8_t *px, int bw, int bh, int w, int h, uint32_t format,
                                int32_t rowBytes)
{
    int ob = ImgPixelFormat_AlphaBytes(format);
    uint8_t *o = (uint8_t *)ImgPool_Calloc(pool, rowBytes * h, 0);
    if (!o)
        return NULL;
    for (int y = 0; y < h; ++y) {
        // Picks the nearest row by integer division: 10 rows sampled to 4 use rows 0, 2, 5 and 7.
        // The 64-bit product cannot overflow.
        const uint8_t *row = px + (size_t)((int64_t)y * bh / h) * bw * 4;
        uint8_t *line = o + (size_t)y * rowBytes;
        for (int x = 0; x < w; ++x) {
            const uint8_t *s = row + (size_t)((int64_t)x * bw / w) * 4;
            if (!s[3])
                continue;
            uint8_t *d = line + (size_t)x * ob;
            ImgPixel_Store(d, format, s[2], s[1], s[0]);
            d[ob - 1] = s[3];
        }
    }
    return o;
}

// On entry a positive width and height form a box that larger pictures are shrunk into; smaller
// ones keep their size. On success they receive the real size, and the buffer belongs to the
// caller's pool. When *transparent is 1, pixels carry an extra alpha byte and the row length
// differs from the plain format.
ImgResult ImgPicture_LoadToBuffer(ImgPool *pool, ImgStream *stream, uint32_t type, int *width, int *height,
                                  uint32_t format, int *transparent, void **buffer)
{
    if (!stream || !width || !height || !buffer)
        return IMGE_BAD_ARGUMENT;
    *buffer = NULL;
    if (transparent)
        *transparent = 0;
    ImgLibrary *lib = NULL;
    int rc = ImgEngine_CreateCodecLibrary(&lib);
    if (rc)
        return ImgEngine_MapResult(rc);
    ImgStream_Seek(stream, 0, 0);
    ImgStreamInfo info = {0, 0, 0, 0};
    rc = ImgLib_GetStreamInfo(stream, lib, &info);
    // A type of 0 accepts whatever the stream holds.
    if (!rc && type && (uint32_t)(info.type & 0xFF) != type)
        rc = IMG_ERR_NO_CODEC;
    ImgResult r = ImgEngine_MapResult(rc);
    /* the file's own sizes are checked before they size anything */
    if (!r && (info.width <= 0 || info.height <= 0 || info.width > IMG_LOAD_MAX_SIDE || info.height > IMG_LOAD_MAX_SIDE))
        r = IMGE_OUT_OF_RANGE;
    int w = info.width, h = info.height;
    if (!r && *width > 0 && *height > 0 && (w > *width || h > *height))
        ImgSize_FitInto(&w, &h, *width, *height);
    if (!r && ImgPixelFormat_AlphaBytes(format) && ((info.type & 0xFF) == 4 || (info.type & 0xFF) == 8)) {
        /* GIF and PNG with transparency keep it: an alpha byte after each pixel */
        int bw = 0, bh = 0;
        uint8_t *px = ImgPicture_DecodeAlpha(stream, (uint32_t)(info.type & 0xFF), &bw, &bh, &r);
        // No pixels and no error means an opaque picture, which goes on to the ordinary decode
        // below. An error left in r skips that decode.
        if (px) {
            w = bw, h = bh;
            if (*width > 0 && *height > 0 && (w > *width || h > *height))
                ImgSize_FitInto(&w, &h, *width, *height);
            // Rows are rounded up to 4 bytes: 5 pixels of 3 bytes take 16.
            int64_t rb = ((int64_t)w * ImgPixelFormat_AlphaBytes(format) + 3) & ~3;
            uint8_t *out = rb * h <= 0x7FFFFFFF ? alpha_to_format(pool, px, bw, bh, w, h, format, (int32_t)rb) : NULL;
            free(px);
            ImgLib_Destroy(lib);
            if (!out)
                return IMGE_NO_MEMORY;
            *width = w;
            *height = h;
            *buffer = out;
            if (transparent)
                *transparent = 1;
            return IMGE_OK;
        }
    }
    ImgImage *img = NULL;
    if (!r) {
        ImgStream_Seek(stream, 0, 0);
        rc = ImgLib_DecodeStream(lib, stream, &w, &h, 128, NULL, NULL, &img);
        r = ImgEngine_MapResult(rc);
    }
    int bits = 0;
    if (!r) {
        // The decoded image's own size replaces the requested one and is checked again before it
        // sizes the buffer.
        ImgImage_GetSize(img, &w, &h, &bits);
        if (w <= 0 || h <= 0 || w > IMG_LOAD_MAX_SIDE || h > IMG_LOAD_MAX_SIDE)
            r = IMGE_OUT_OF_RANGE;
    }
    // At 16 bits a 5-pixel row needs 80 bits, which rounds up to 12 bytes.
    int64_t rowBytes = ((int64_t)w * ImgPixelFormat_Bits(format) + 31) / 32 * 4, rgbRow = ((int64_t)w * 3 + 3) & ~3;
    int64_t total = rowBytes * h;
    uint8_t *out = NULL, *row = NULL;
    if (!r && (total <= 0 || total > 0x7FFFFFFF))
        r = IMGE_NO_MEMORY;
    if (!r) {
        out = (uint8_t *)ImgPool_Calloc(pool, (int32_t)total, 0);
        row = (uint8_t *)malloc((size_t)(bits == 8 ? ((w + 3) & ~3) : rgbRow));
        if (!out || !row)
            r = IMGE_NO_MEMORY;
    }
    for (int y = 0; !r && y < h; ++y) {
        int got = 0;
        rc = ImgImage_ReadRows(img, row, 1, y, &got);
        if (rc) {
            r = ImgEngine_MapResult(rc);
            break;
        }
        uint8_t *o = out + (size_t)y * rowBytes;
        int bytes = ImgPixelFormat_Bytes(format);
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = row + (size_t)x * (bits / 8);
            // An 8-bit image has one byte per pixel, used for all three colours; otherwise the
            // bytes are blue, green, red.
            int R = bits == 8 ? p[0] : p[2], G = bits == 8 ? p[0] : p[1], B = p[0];
            ImgPixel_Store(o + (size_t)x * bytes, format, R, G, B);
        }
    }
    free(row);
    ImgImage_Destroy(img);
    ImgLib_Destroy(lib);
    if (r) {
        ImgPool_Free(pool, out);
        return r;
    }
    *width = w;
    *height = h;
    *buffer = out;
    return IMGE_OK;
}
