/* GIF writing: GIF89a with one frame by default, or the caller's screen and frames; LZW over a
 * trie of child and sibling links, packed into data sub-blocks and handed to the stream through
 * a 10240-byte buffer. */
#include <string.h>

#include "gifcodec.h"
#include "jpegmem.h"

enum {
    OUT_BUFFER = 10240,
    // 9984 plus one full sub-block of 256 bytes is exactly 10240, so below this mark another full
    // sub-block fits without a flush inside ge_put.
    OUT_FLUSH_AT = 9984,
    DICT = 4096,
    // Codes have at most 12 bits, so the dictionary restarts once nextFree reaches 4094, before
    // the indices run out of the DICT arrays.
    RESTART_ABOVE = 4093,
};

// State of one file being written. Rows may arrive over several Encode calls, so the open prefix,
// the leftover bits and the part-filled sub-block live here between calls.
typedef struct GifEncoder {
    ImgStream *stream;
    uint8_t out[OUT_BUFFER];
    int32_t fill;
    int bitsPerPixel;
    ImgGifScreen screen;
    ImgGifFrame frame;
    // Set once the caller supplies a screen; WritePalette then stops writing the screen and image
    // descriptors itself.
    int screenSet;
    // True while a prefix is open, from a frame's first pixel until ge_finishFrame.
    int started;
    int rows;                   /* rows written in the current frame */
    int rgbOrder;
    int failed;                 /* a write to the stream was short */
    /* dictionary */
    int16_t child[DICT], sibling[DICT];
    uint8_t value[DICT];
    uint8_t sub[256];           /* [0] length, then the data bytes */
    int subFill;
    int prefix, clear, eoi, firstFree, nextFree, limit, minSize, codeSize;
    uint32_t bits;
    int bitCount;
} GifEncoder;

// The caller picks the error code to return. A short write drops the buffered bytes and sets
// failed for good, so CloseEncoder reports it even if this result was ignored.
static int ge_flush(GifEncoder *e, int code)
{
    if (e->fill > 0 && ImgStream_Write(e->stream, e->out, e->fill) != e->fill) {
        e->fill = 0;
        e->failed = 1;
        return code;
    }
    e->fill = 0;
    return 0;
}

// Flushes first when n bytes would not fit; n itself must not exceed OUT_BUFFER. If that flush
// fails, the new bytes are not stored.
static int ge_put(GifEncoder *e, const uint8_t *p, int n)
{
    int rc = 0;
    if (e->fill + n > OUT_BUFFER)
        rc = ge_flush(e, IMG_GIF_WRITE_FAILED);
    if (!rc) {
        memcpy(e->out + e->fill, p, (size_t)n);
        e->fill += n;
    }
    return rc;
}

static int ge_screenDescriptor(GifEncoder *e)
{
    const ImgGifScreen *s = &e->screen;
    // The table size is stored as bits minus one: 8 bits, or 256 colours, gives 0x87.
    uint8_t packed = s->globalTableFlag ? (uint8_t)(0x80 | ((s->globalTableBits - 1) & 0x0F)) : 0;
    if (s->sortFlag)
        packed |= 0x08;
    uint8_t b[7] = {(uint8_t)s->width, (uint8_t)(s->width >> 8), (uint8_t)s->height, (uint8_t)(s->height >> 8), packed,
                    s->backgroundIndex, 0};
    return ge_put(e, b, 7);
}

static int ge_imageDescriptor(GifEncoder *e)
{
    const ImgGifFrame *f = &e->frame;
    uint8_t packed = f->localTableFlag ? (uint8_t)(0x80 | ((f->localTableBits - 1) & 7)) : 0;
    if (f->interlaceFlag)
        packed |= 0x40;
    uint8_t b[10] = {',', (uint8_t)f->left, (uint8_t)(f->left >> 8), (uint8_t)f->top, (uint8_t)(f->top >> 8),
                     (uint8_t)f->width, (uint8_t)(f->width >> 8), (uint8_t)f->height, (uint8_t)(f->height >> 8), packed};
    return ge_put(e, b, 10);
}

int ImgGifCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc)
{
    if (!enc)
        return IMG_GIF_BAD_ARGUMENT;
    *enc = NULL;
    if (!out || !header)
        return IMG_GIF_BAD_ARGUMENT;
    int bpp = header->bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8)
        return IMG_GIF_BAD_DEPTH;
    // Both descriptors hold width and height in 16 bits.
    if (header->width < 1 || header->height < 1 || header->width > 65535 || header->height > 65535)
        return IMG_GIF_BAD_ARGUMENT;
    GifEncoder *e = (GifEncoder *)ImgMem_Alloc(NULL, sizeof *e);
    if (!e)
        return IMG_GIF_NO_MEMORY;
    memset(e, 0, sizeof *e);
    e->stream = out;
    e->bitsPerPixel = bpp;
    e->screen.width = e->frame.width = (uint16_t)header->width;
    e->screen.height = e->frame.height = (uint16_t)header->height;
    e->screen.globalTableBits = (uint32_t)bpp;
    e->screen.globalTableFlag = 1;
    // The buffer is empty here, so this cannot flush and its result needs no check.
    ge_put(e, (const uint8_t *)"GIF89a", 6);
    *enc = e;
    return 0;
}

int ImgGifCodec_SetEncoderRgbOrder(void *enc)
{
    if (!enc)
        return IMG_GIF_BAD_ARGUMENT;
    ((GifEncoder *)enc)->rgbOrder = 1;
    return 0;
}

// Buffers the descriptor at once, so it must come right after opening, before any palette or
// frame.
int ImgGifCodec_SetScreen(void *enc, const ImgGifScreen *screen)
{
    GifEncoder *e = (GifEncoder *)enc;
    if (!e || !screen)
        return IMG_GIF_BAD_ARGUMENT;
    e->screen = *screen;
    e->screenSet = 1;
    return ge_screenDescriptor(e);
}

int ImgGifCodec_SetFrame(void *enc, const ImgGifFrame *frame)
{
    GifEncoder *e = (GifEncoder *)enc;
    if (!e || !frame || e->started || frame->width == 0 || frame->height == 0)
        return IMG_GIF_BAD_ARGUMENT;
    e->frame = *frame;
    // Zero rows lets Encode begin a new frame; after a complete frame it refuses further rows
    // until this happens.
    e->rows = 0;
    int rc = 0;
    if (e->screenSet) {
        // Graphic control extension, which must precede the image descriptor it applies to:
        // disposal in bits 2 to 4, transparency in bit 0, delay low byte first.
        uint8_t g[8] = {0x21, 0xF9, 4, (uint8_t)(((frame->disposal << 2) & 0x1C) | (frame->transparentFlag ? 1 : 0)),
                        (uint8_t)frame->delay, (uint8_t)(frame->delay >> 8), (uint8_t)frame->transparentIndex, 0};
        rc = ge_put(e, g, 8);
    }
    return rc ? rc : ge_imageDescriptor(e);
}

// Without a caller's screen this also writes the screen descriptor before the colours and the
// image descriptor after them, so it has to run once, before Encode.
int ImgGifCodec_WritePalette(void *enc, const uint8_t *entries, int count)
{
    GifEncoder *e = (GifEncoder *)enc;
    if (!e || !entries || count < 0)
        return IMG_GIF_BAD_ARGUMENT;
    int rc = 0;
    if (!e->screenSet)
        rc = ge_screenDescriptor(e);
    // The table must have the length its descriptor declares: 10 entries at 4 bits become 16
    // colours, the last 6 black, and surplus entries are dropped.
    int size = e->frame.localTableFlag ? 1 << e->frame.localTableBits
                                       : e->screen.globalTableFlag ? 1 << e->screen.globalTableBits : count;
    if (count > size)
        count = size;
    for (int i = 0; i < size && !rc; ++i) {
        uint8_t rgb[3] = {0, 0, 0};
        if (i < count) {
            const uint8_t *s = entries + 4 * i;
            // Entries are 4 bytes with blue first, unless RGB order was requested; the fourth byte
            // is ignored.
            rgb[0] = e->rgbOrder ? s[0] : s[2];
            rgb[1] = s[1];
            rgb[2] = e->rgbOrder ? s[2] : s[0];
        }
        rc = ge_put(e, rgb, 3);
    }
    if (!rc && !e->screenSet)
        rc = ge_imageDescriptor(e);
    return rc;
}

static void ge_resetDictionary(GifEncoder *e)
{
    // All bytes 0xFF make every 16-bit link -1. The value array needs no clearing, since entries
    // are reached only through links.
    memset(e->child, 0xFF, sizeof e->child);
    memset(e->sibling, 0xFF, sizeof e->sibling);
    e->codeSize = e->minSize + 1;
    e->limit = 1 << e->codeSize;
    e->nextFree = e->firstFree;
}

static int ge_emitByte(GifEncoder *e, uint8_t b)
{
    // Byte 0 of sub is reserved for the length, so a full block goes out in one piece as 256
    // bytes.
    e->sub[1 + e->subFill++] = b;
    if (e->subFill < 255)
        return 0;
    e->sub[0] = 255;
    int rc = ge_put(e, e->sub, 256);
    e->subFill = 0;
    if (!rc && e->fill >= OUT_FLUSH_AT)
        rc = ge_flush(e, IMG_GIF_FULL_BUFFER_FAILED);
    return rc;
}

static int ge_send(GifEncoder *e, int code)
{
    // Codes are packed low bits first. With 9-bit codes, 256 emits 0x00 and leaves one bit set; a
    // following 5 emits 0x0B and leaves two bits.
    e->bits |= (uint32_t)code << e->bitCount;
    e->bitCount += e->codeSize;
    int rc = 0;
    while (e->bitCount >= 8 && !rc) {
        rc = ge_emitByte(e, (uint8_t)e->bits);
        e->bits >>= 8;
        e->bitCount -= 8;
    }
    return rc;
}

/* The frame's last codes: the open prefix, end of information, the last sub-block, the terminator. */
static int ge_finishFrame(GifEncoder *e)
{
    int rc = ge_send(e, e->prefix);
    if (!rc)
        rc = ge_send(e, e->eoi);
    // Pads the last partial byte with zero bits. If it fills the sub-block, ge_emitByte has
    // already sent it and subFill is 0 again.
    if (!rc && e->bitCount > 0)
        rc = ge_emitByte(e, (uint8_t)e->bits);
    e->bits = 0;
    e->bitCount = 0;
    if (!rc && e->subFill > 0) {
        e->sub[0] = (uint8_t)e->subFill;
        rc = ge_put(e, e->sub, 1 + e->subFill);
    }
    e->subFill = 0;
    uint8_t zero = 0;
    if (!rc)
        rc = ge_put(e, &zero, 1);
    if (!rc)
        rc = ge_flush(e, IMG_GIF_WRITE_FAILED);
    // Cleared on failure too, so CloseEncoder does not try to finish the same frame twice.
    e->started = 0;
    return rc;
}

// Packed pixels run from the high bits down: at 4 bits an even x is the high nibble, at 1 bit x =
// 10 is bit 5 of byte 1.
static int ge_pixel(const uint8_t *row, int x, int bpp)
{
    if (bpp == 8)
        return row[x];
    if (bpp == 4)
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

int ImgGifCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten)
{
    (void)firstRow;
    GifEncoder *e = (GifEncoder *)enc;
    if (!e || !rows || !rowsWritten || count < 0)
        return IMG_GIF_BAD_ARGUMENT;
    *rowsWritten = 0;
    if (e->rows + count > e->frame.height)
        return IMG_GIF_BAD_ARGUMENT;
    int rc = 0;
    if (e->rows == 0 && !e->started && count > 0) {
        // One-bit pictures still use a minimum size of 2, giving clear 4, end 5, first free 6 and
        // 3-bit codes; 8-bit ones give 256, 257, 258 and 9 bits.
        e->minSize = e->bitsPerPixel < 2 ? 2 : e->bitsPerPixel;
        e->clear = 1 << e->minSize;
        e->eoi = e->clear + 1;
        e->firstFree = e->clear + 2;
        ge_resetDictionary(e);
        e->bits = 0;
        e->bitCount = 0;
        e->subFill = 0;
        e->prefix = -1;
        uint8_t size = (uint8_t)e->minSize;
        // The size byte precedes the sub-blocks, and the clear code must be the first code in
        // them.
        if (ge_put(e, &size, 1) || ge_flush(e, IMG_GIF_WRITE_FAILED) || ge_send(e, e->clear))
            return IMG_GIF_LZW_START;
    }
    int64_t stride = ImgCodec_Stride(e->frame.width, e->bitsPerPixel);
    for (int r = 0; r < count && !rc; ++r) {
        const uint8_t *row = rows + stride * r;
        for (int x = 0; x < e->frame.width && !rc; ++x) {
            int p = ge_pixel(row, x, e->bitsPerPixel);
            if (p >= e->clear)
                p &= e->clear - 1;
            if (!e->started) {
                e->prefix = p;
                e->started = 1;
                continue;
            }
            // Looks for prefix plus p among the prefix's children. last ends as the final sibling
            // visited, or -1 if there are none, which tells where to link a new entry.
            int c = e->child[e->prefix], last = -1;
            while (c >= 0 && e->value[c] != p) {
                last = c;
                c = e->sibling[c];
            }
            if (c >= 0) {
                e->prefix = c;
                continue;
            }
            // No match: add the longer string, send the prefix and restart from p. Four 8-bit
            // pixels of value 7 add 258 and 259 and send 7, 258, then 7 at the frame's end.
            int n = e->nextFree;
            e->value[n] = (uint8_t)p;
            e->child[n] = e->sibling[n] = -1;
            if (last < 0)
                e->child[e->prefix] = (int16_t)n;
            else
                e->sibling[last] = (int16_t)n;
            rc = ge_send(e, e->prefix);
            e->nextFree++;
            // The decoder adds each entry one code later, so the width grows only when nextFree
            // passes the limit: from 9 to 10 bits at 513, not 512.
            if (e->nextFree > e->limit && e->codeSize <= 11) {
                e->codeSize++;
                e->limit <<= 1;
            }
            e->prefix = p;
            if (!rc && e->nextFree > RESTART_ABOVE) {
                // The clear code goes out at the old width, before the reset shrinks it. The
                // prefix p stays open and becomes the first code of the new dictionary.
                rc = ge_send(e, e->clear);
                ge_resetDictionary(e);
            }
        }
    }
    if (rc)
        return rc;
    e->rows += count;
    *rowsWritten = count;
    // The frame closes itself with its last row, so no separate call is needed.
    if (e->rows == e->frame.height && e->started)
        rc = ge_finishFrame(e);
    return rc;
}

// Frees the encoder whatever the result, so the handle is invalid afterwards even when an error is
// returned.
int ImgGifCodec_CloseEncoder(void *enc)
{
    GifEncoder *e = (GifEncoder *)enc;
    if (!e)
        return IMG_GIF_BAD_ARGUMENT;
    /* A frame cut short still gets its last codes, and nothing buffered is lost: the file on
     * the stream is either whole or reported as not written. */
    int rc = 0;
    if (e->started)
        rc = ge_finishFrame(e);
    if (!rc)
        rc = ge_flush(e, IMG_GIF_WRITE_FAILED);
    uint8_t trailer = ';';
    // The trailer bypasses the buffer, so the flush above has to come first.
    if (!rc && ImgStream_Write(e->stream, &trailer, 1) != 1)
        rc = IMG_GIF_WRITE_FAILED;
    if (!rc && ImgStream_Flush(e->stream) == 0)
        rc = IMG_GIF_WRITE_FAILED;
    if (!rc && e->failed)
        rc = IMG_GIF_WRITE_FAILED;
    ImgMem_Free(NULL, e);
    return rc;
}
