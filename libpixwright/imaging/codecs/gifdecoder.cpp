/* GIF reading through a window of the file: frames are found by walking the block headers, and
 * each frame's LZW data is decoded a call at a time, so animations of any length need constant
 * memory. */
#include <string.h>

#include "gifcodec.h"
#include "jpegmem.h"

// REFILL_BELOW must exceed the largest piece taken at once, the 768-byte global table. LZW_TABLE
// is the number of 12-bit codes, and NO_ROW marks a source row that gives no output row.
enum {
    REFILL_BELOW = 1024,
    LZW_TABLE = 4096,
    NO_ROW = 0xFFFF,
};

// The unread bytes run from window[pos] to window[fill - 1]. frame rises when an image's data has
// been passed, so it must be kept in step with every change of position.
typedef struct GifReader {
    ImgStream *stream;
    int32_t streamSize;
    uint8_t window[IMG_GIF_WINDOW];
    int32_t fill, pos;
    int64_t windowEnd;          /* file offset just past the window's data */
    int eof;                    /* the stream has nothing more */
    int frame;                  /* the frame the read position is in (or before) */
    int64_t firstBlock;         /* offset after the screen descriptor and global table */
} GifReader;

// Lives across Decode calls, which can stop inside a string or a sub-block. A table entry is the
// string of its prefix code followed by its suffix pixel.
typedef struct GifLzw {
    uint16_t prefix[LZW_TABLE];
    uint8_t suffix[LZW_TABLE];
    uint8_t stack[LZW_TABLE];
    int waiting;                /* pixels still on the stack */
    // clear, eoi, firstFree and minSize are fixed for the frame; nextFree, codeSize, limit and
    // prev start again at every clear code.
    int clear, eoi, firstFree, nextFree, codeSize, limit, minSize, prev, firstChar;
    uint32_t bitBuffer;
    int bitCount;
    int blockLeft;              /* bytes left in the current data sub-block */
    int ended;                  /* end of information met or the terminator read */
    // Tells gif_passSelected that no sub-blocks are left to skip; an end code alone does not, as
    // its sub-block and the terminator may still follow.
    int terminatorRead;
} GifLzw;

// A frame is selected, started, decoded and then passed. The reader stands before the minimum code
// size while a frame is only selected, and inside its LZW data once started is set.
typedef struct GifDecoder {
    GifReader reader;
    ImgGifScreen screen;
    uint8_t globalTable[768];
    uint8_t localTable[768];
    int headerFrame;            /* described by the header slot */
    /* the selected frame */
    int selected;               /* a frame is located and its data not yet finished */
    int frameNo;
    int frameW, frameH, interlace, local;
    int colourCount;
    ImgGifFrame record;
    int started;                /* LZW data begun */
    int curRow, pass, rowsDecoded;
    int rgbOrder;
    double scale;               /* output / input */
    int scaledH;
    // colMap gives the source index of each output index and serves both axes, since the scale is
    // the same; rowMap is its inverse for rows.
    uint16_t *colMap, *rowMap;
    int mapSize;
    uint8_t *rowBuf;
    GifLzw *lzw;
} GifDecoder;

/* ---- the window ---- */

static void gr_refill(GifReader *r)
{
    // Keeps at least REFILL_BELOW unread bytes in the window until the stream ends, so small
    // pieces can be read without checking for a window edge.
    if (r->eof || r->fill - r->pos >= REFILL_BELOW)
        return;
    // The unread tail moves to the front and new data is put behind it, so pointers into the
    // window do not survive a refill.
    memmove(r->window, r->window + r->pos, (size_t)(r->fill - r->pos));
    r->fill -= r->pos;
    r->pos = 0;
    while (r->fill < IMG_GIF_WINDOW) {
        int32_t got = ImgStream_Read(r->stream, r->window + r->fill, IMG_GIF_WINDOW - r->fill);
        if (got <= 0) {
            r->eof = 1;
            break;
        }
        r->fill += got;
        r->windowEnd += got;
    }
}

static int gr_byte(GifReader *r)
{
    gr_refill(r);
    // -1 marks the end of the data and cannot be confused with a zero byte.
    return r->pos < r->fill ? r->window[r->pos++] : -1;
}

/* n bytes ahead (n below the refill mark), or null. */
static const uint8_t *gr_take(GifReader *r, int n)
{
    gr_refill(r);
    // Near the end of the file this fails without moving pos. A returned pointer is good only
    // until a later read refills the window.
    if (r->fill - r->pos < n)
        return NULL;
    const uint8_t *p = r->window + r->pos;
    r->pos += n;
    return p;
}

static int64_t gr_offset(const GifReader *r)
{
    // The stream has been read ahead, so the unread bytes are taken off: with 4096 bytes loaded
    // and 13 consumed, the offset is 13.
    return r->windowEnd - (r->fill - r->pos);
}

static int gr_seek(GifReader *r, int64_t offset)
{
    if (ImgStream_Seek(r->stream, 0, (int32_t)offset) != 0)
        return -1;
    // The old window is dropped and windowEnd restarts at the new offset. eof must be cleared, or
    // gr_refill would return at once and leave the window empty.
    r->fill = r->pos = 0;
    r->eof = 0;
    r->windowEnd = offset;
    gr_refill(r);
    return 0;
}

/* Passes data sub-blocks up to and including their terminator. */
static void gr_skipSubBlocks(GifReader *r)
{
    for (;;) {
        int len = gr_byte(r);
        // Zero is the terminator and a negative value the end of the file; both stop the walk.
        if (len <= 0)
            return;
        for (int i = 0; i < len; ++i)
            if (gr_byte(r) < 0)
                return;
    }
}

static void gr_passImage(GifReader *r)
{
    // The ',' has been read already, so nine of the descriptor's ten bytes remain.
    const uint8_t *d = gr_take(r, 9);
    if (!d)
        return;
    if (d[8] & 0x80)
        for (int i = 0; i < 3 << ((d[8] & 7) + 1); ++i)
            gr_byte(r);
    gr_byte(r);   /* minimum code size */
    gr_skipSubBlocks(r);
}

/* Walks the blocks up to the image descriptor of frame n; the graphic control values met on the
 * way go into the record. 1 when found (read position on the ','), 0 otherwise. */
static int gr_locate(GifReader *r, int n, ImgGifFrame *rec)
{
    // A later frame is reached from the current place; a frame already passed needs a new walk
    // from the first block.
    if (n < r->frame) {
        if (gr_seek(r, r->firstBlock) != 0)
            return 0;
        r->frame = 0;
    }
    for (;;) {
        int c = gr_byte(r);
        if (c < 0)
            return 0;
        if (c == ';') {
            // The trailer is put back, so another search from here meets it again and fails the
            // same way.
            r->pos--;
            return 0;
        }
        if (c == '!') {
            int label = gr_byte(r);
            if (label == 0xF9) {
                int size = gr_byte(r);
                // At least four bytes are needed for the values; a shorter block is passed and
                // leaves the record as it was. Bytes beyond the fourth are skipped.
                const uint8_t *g = size >= 4 ? gr_take(r, 4) : NULL;
                if (g) {
                    rec->disposal = (g[0] >> 2) & 7;
                    rec->transparentFlag = g[0] & 1;
                    rec->delay = (uint16_t)(g[1] | g[2] << 8);
                    rec->transparentIndex = g[3];
                    for (int i = 4; i < size; ++i)
                        gr_byte(r);
                } else if (size > 0) {
                    for (int i = 0; i < size; ++i)
                        gr_byte(r);
                }
                gr_skipSubBlocks(r);
            } else if (label >= 0) {
                /* Comments, applications, plain texts and labels we do not know all end at
                 * their block terminator: every sub-block is passed. */
                gr_skipSubBlocks(r);
            }
            continue;
        }
        if (c == ',') {
            // The ',' is put back for gif_select, which takes the descriptor from its start. frame
            // is not raised yet, because the image data still lies ahead.
            if (r->frame == n) {
                r->pos--;
                return 1;
            }
            gr_passImage(r);
            r->frame++;
            /* a graphic control extension belongs to the image after it only */
            rec->disposal = rec->transparentFlag = rec->transparentIndex = 0;
            rec->delay = 0;
        }
    }
}

// Expects the stream at its start, because offsets are counted from 0. Reads the 13-byte header
// and any global table, and notes where the blocks begin so that gr_locate can return there.
static int gr_open(GifReader *r, ImgStream *s, ImgGifScreen *screen, uint8_t *globalTable)
{
    memset(r, 0, sizeof *r);
    r->stream = s;
    r->streamSize = ImgStream_GetSize(s);
    if (r->streamSize <= 0)
        return IMG_GIF_UNREADABLE;
    gr_refill(r);
    if (r->fill == 0)
        return IMG_GIF_UNREADABLE;
    const uint8_t *h = gr_take(r, 13);
    if (!h)
        return IMG_GIF_NOT_GIF;
    char sig[6];
    // Letters are raised to upper case first, so gif89a is accepted as well.
    for (int i = 0; i < 6; ++i)
        sig[i] = (char)(h[i] >= 'a' && h[i] <= 'z' ? h[i] - 32 : h[i]);
    if (memcmp(sig, "GIF87A", 6) != 0 && memcmp(sig, "GIF89A", 6) != 0)
        return IMG_GIF_NOT_GIF;
    memset(screen, 0, sizeof *screen);
    screen->width = (uint16_t)(h[6] | h[7] << 8);
    screen->height = (uint16_t)(h[8] | h[9] << 8);
    screen->globalTableBits = (h[10] & 7u) + 1;
    screen->globalTableFlag = h[10] & 0x80u;
    screen->sortFlag = h[10] & 0x08u;
    screen->colourResolution = (uint8_t)((h[10] >> 4) & 7);
    screen->backgroundIndex = h[11];
    if (screen->globalTableFlag) {
        // Three bytes for each colour: 3 << 8 = 768 at most, which still fits one gr_take.
        int bytes = 3 << screen->globalTableBits;
        const uint8_t *t = gr_take(r, bytes);
        if (!t)
            return IMG_GIF_NOT_GIF;
        memcpy(globalTable, t, (size_t)bytes);
    }
    r->firstBlock = gr_offset(r);
    return 0;
}

/* ---- the decoder ---- */

static void gif_dropFrameState(GifDecoder *d)
{
    // These buffers depend on the size of one frame and the scale, so they go with it; lzw is kept
    // and used again for the next frame.
    ImgMem_Free(NULL, d->colMap);
    ImgMem_Free(NULL, d->rowMap);
    ImgMem_Free(NULL, d->rowBuf);
    d->colMap = d->rowMap = NULL;
    d->rowBuf = NULL;
    d->started = 0;
}

int ImgGifCodec_OpenDecoder(ImgStream *in, void **out)
{
    if (!out)
        return IMG_GIF_BAD_ARGUMENT;
    *out = NULL;
    if (!in)
        return IMG_GIF_BAD_ARGUMENT;
    // gr_open takes the current position as offset 0, so the stream is put back to its start
    // first.
    ImgStream_Seek(in, 0, 0);
    GifDecoder *d = (GifDecoder *)ImgMem_Alloc(NULL, sizeof *d);
    if (!d)
        return IMG_GIF_NO_MEMORY;
    memset(d, 0, sizeof *d);
    int rc = gr_open(&d->reader, in, &d->screen, d->globalTable);
    if (!rc && !(d->lzw = (GifLzw *)ImgMem_Alloc(NULL, sizeof(GifLzw))))
        rc = IMG_GIF_NO_MEMORY;
    if (rc) {
        ImgMem_Free(NULL, d);
        return rc;
    }
    // Until a frame with its own table is selected, the palette size follows the screen
    // descriptor.
    d->colourCount = 1 << d->screen.globalTableBits;
    d->scale = 1.0;
    *out = d;
    return 0;
}

int ImgGifCodec_CloseDecoder(void *dec)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d)
        return IMG_GIF_BAD_ARGUMENT;
    gif_dropFrameState(d);
    ImgMem_Free(NULL, d->lzw);
    ImgMem_Free(NULL, d);
    return 0;
}

int ImgGifCodec_SetDecoderRgbOrder(void *dec)
{
    if (!dec)
        return IMG_GIF_BAD_ARGUMENT;
    ((GifDecoder *)dec)->rgbOrder = 1;
    return 0;
}

int ImgGifCodec_GetScreen(void *dec, ImgGifScreen *out)
{
    if (!dec || !out)
        return IMG_GIF_BAD_ARGUMENT;
    *out = ((GifDecoder *)dec)->screen;
    return 0;
}

// Only stores the number; the frame is looked up when GetBitmapHeader is called.
int ImgGifCodec_SetFrameNumber(void *dec, int frame)
{
    if (!dec || frame < 0)
        return IMG_GIF_BAD_ARGUMENT;
    ((GifDecoder *)dec)->headerFrame = frame;
    return 0;
}

/* Leaves the reader after the data of the selected frame, however far it was decoded. */
static void gif_passSelected(GifDecoder *d)
{
    if (!d->selected)
        return;
    GifReader *r = &d->reader;
    // Three places are possible: before the code size byte, inside a sub-block, or behind the
    // terminator, where nothing is left to read.
    if (!d->started) {
        gr_byte(r);   /* minimum code size */
        gr_skipSubBlocks(r);
    } else if (!d->lzw->terminatorRead) {
        for (int i = 0; i < d->lzw->blockLeft; ++i)
            gr_byte(r);
        gr_skipSubBlocks(r);
    }
    // Raised only now that the reader is behind the image, so the next gr_locate counts from the
    // right place.
    r->frame++;
    d->selected = 0;
    gif_dropFrameState(d);
}

static int gif_scaled(double v, double scale)
{
    // Rounds to the nearest whole and never gives less than 1: 5 at scale 0.5 becomes 3, and 1 at
    // scale 0.25 stays 1.
    int s = (int)(v * scale + 0.5);
    return s < 1 ? 1 : s;
}

/* Locates frame n and takes its descriptor and local table. */
static int gif_select(GifDecoder *d, int n)
{
    // The previous frame is passed first, since its unread data would otherwise be taken for
    // blocks.
    gif_passSelected(d);
    GifReader *r = &d->reader;
    memset(&d->record, 0, sizeof d->record);
    if (!gr_locate(r, n, &d->record))
        return IMG_GIF_NO_FRAME;
    // The offset of the ','. When the descriptor or table is refused, the reader goes back there,
    // so its position still agrees with the frame number.
    int64_t at = gr_offset(r);
    const uint8_t *desc = gr_take(r, 10);
    if (!desc)
        return IMG_GIF_NO_FRAME;
    int left = desc[1] | desc[2] << 8, top = desc[3] | desc[4] << 8;
    int w = desc[5] | desc[6] << 8, h = desc[7] | desc[8] << 8, packed = desc[9];
    // A frame must have a size, and its corner may not lie beyond the screen.
    if (left > d->screen.width || top > d->screen.height || w == 0 || h == 0) {
        gr_seek(r, at);
        return IMG_GIF_NO_FRAME;
    }
    d->frameNo = n;
    d->frameW = w;
    d->frameH = h;
    d->interlace = packed & 0x40;
    d->local = packed & 0x80;
    d->record.localTableBits = (uint16_t)((packed & 7) + 1);
    d->record.localTableFlag = packed & 0x80u;
    d->record.interlaceFlag = packed & 0x40u;
    if (d->local) {
        int bytes = 3 << d->record.localTableBits;
        for (int i = 0; i < bytes; ++i) {
            int b = gr_byte(r);
            if (b < 0) {
                gr_seek(r, at);
                return IMG_GIF_NO_FRAME;
            }
            d->localTable[i] = (uint8_t)b;
        }
        d->colourCount = 1 << d->record.localTableBits;
    } else {
        d->colourCount = 1 << d->screen.globalTableBits;
    }
    // The record is in output pixels, so the scale must be set before the frame is selected.
    d->record.left = (uint16_t)(int)(left * d->scale + 0.5);
    d->record.top = (uint16_t)(int)(top * d->scale + 0.5);
    d->record.width = (uint16_t)(int)(w * d->scale + 0.5);
    d->record.height = (uint16_t)(int)(h * d->scale + 0.5);
    d->scaledH = gif_scaled(h, d->scale);
    d->selected = 1;
    d->started = 0;
    return 0;
}

// Makes the frame the one Decode delivers next, reading from its first row even if it was partly
// decoded before. On failure out is left zeroed.
int ImgGifCodec_SelectFrame(void *dec, ImgGifFrame *out, int frame)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d || !out || frame < 0)
        return IMG_GIF_BAD_ARGUMENT;
    memset(out, 0, sizeof *out);
    int rc = gif_select(d, frame);
    if (!rc)
        *out = d->record;
    return rc;
}

int ImgGifCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d || !out)
        return IMG_GIF_BAD_ARGUMENT;
    // This also selects the frame, so Decode can follow without a call to SelectFrame, and a frame
    // in progress is given up.
    int rc = gif_select(d, d->headerFrame);
    if (rc)
        return rc;
    memset(out, 0, sizeof *out);
    out->headerSize = 40;
    out->planes = 1;
    out->bitsPerPixel = 8;
    // The size is that of the whole screen, which can be larger than the frame.
    out->width = gif_scaled(d->screen.width, d->scale);
    out->height = gif_scaled(d->screen.height, d->scale);
    out->imageSize = (uint32_t)(ImgCodec_Stride(out->width, 8) * out->height);
    // These two fields carry the transparent flag and the transparent index instead of colour
    // counts.
    out->coloursUsed = d->record.transparentFlag;
    out->coloursImportant = d->record.transparentIndex;
    return 0;
}

// Scales down only and keeps the proportions. A 400 x 200 screen asked to fit 100 x 100 gets scale
// 0.25 and reports 100 x 50. A width or height of 0 or less leaves the scale alone and just
// reports the current size.
int ImgGifCodec_SetOutputSize(void *dec, int *width, int *height)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d || !width || !height)
        return IMG_GIF_BAD_ARGUMENT;
    /* frame 0 must exist; the reader's place is kept */
    GifReader *r = &d->reader;
    int64_t keepOffset = gr_offset(r);
    int keepFrame = r->frame;
    ImgGifFrame scratch;
    memset(&scratch, 0, sizeof scratch);
    if (d->selected) {
        /* the selected frame's data follows: frame 0 exists if anything was selected */
    } else {
        // The search may go back to the first block, so offset and frame number are both put back
        // afterwards.
        int found = gr_locate(r, 0, &scratch);
        gr_seek(r, keepOffset);
        r->frame = keepFrame;
        if (!found)
            return IMG_GIF_NO_FRAME;
    }
    int W = d->screen.width ? d->screen.width : 1, H = d->screen.height ? d->screen.height : 1;
    if (*width > 0 && *height > 0) {
        // The smaller ratio makes both sides fit; anything of 1 or more becomes exactly 1.0, the
        // value Decode compares with.
        double rx = (double)*width / W, ry = (double)*height / H, s = rx < ry ? rx : ry;
        d->scale = s < 1.0 ? s : 1.0;
    }
    *width = gif_scaled(d->screen.width, d->scale);
    *height = gif_scaled(d->screen.height, d->scale);
    return 0;
}

// byteCount is output only: 256 colours report 1024 bytes, and entries must have that much room.
// Passing null for entries asks for the size alone.
int ImgGifCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d || !byteCount)
        return IMG_GIF_BAD_ARGUMENT;
    *byteCount = d->colourCount * 4;
    if (!entries)
        return 0;
    const uint8_t *t = d->selected && d->local ? d->localTable : d->screen.globalTableFlag ? d->globalTable : NULL;
    if (!t)
        return IMG_GIF_NO_TABLE;
    for (int i = 0; i < d->colourCount; ++i) {
        // The file stores red first, so the outer bytes change places unless RGB order was asked
        // for. The fourth byte of each entry is not written.
        entries[4 * i] = d->rgbOrder ? t[3 * i] : t[3 * i + 2];
        entries[4 * i + 1] = t[3 * i + 1];
        entries[4 * i + 2] = d->rgbOrder ? t[3 * i + 2] : t[3 * i];
    }
    return 0;
}

int ImgGifCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel)
{
    if (!in || !width || !height || !bitsPerPixel)
        return IMG_GIF_BAD_ARGUMENT;
    // The position is put back whether or not the header could be read, so the caller's own
    // reading is not disturbed.
    int32_t at = ImgStream_Tell(in);
    uint8_t h[13];
    int32_t got = ImgStream_GetSize(in) < 13 ? 0 : (ImgStream_Seek(in, 0, 0), ImgStream_Read(in, h, 13));
    ImgStream_Seek(in, 0, at);
    if (got != 13)
        return IMG_GIF_NOT_GIF;
    *width = h[6] | h[7] << 8;
    *height = h[8] | h[9] << 8;
    *bitsPerPixel = (h[10] & 7) + 1;
    return 0;
}

/* ---- LZW ---- */

static void lzw_reset(GifLzw *z)
{
    // Codes start one bit wider than the pixels to cover the clear and end codes. With minSize 2
    // those are 4 and 5, the first free entry is 6, codes have 3 bits and limit is 8.
    z->codeSize = z->minSize + 1;
    z->limit = 1 << z->codeSize;
    z->nextFree = z->firstFree;
    z->prev = -1;
}

/* The next code, least significant bit first across the sub-blocks; -1 when the data is cut. */
static int lzw_code(GifDecoder *d)
{
    GifLzw *z = d->lzw;
    GifReader *r = &d->reader;
    // Bytes are added above the bits still held. Codes have at most 12 bits, so no more than 19
    // are ever held. With 3-bit codes, the byte 0x8C gives 4, then 1, and leaves two bits.
    while (z->bitCount < z->codeSize) {
        if (z->blockLeft == 0) {
            int len = gr_byte(r);
            if (len < 0)
                return -1;
            // A terminator before the end code is treated as the end of the image, not as an
            // error.
            if (len == 0) {
                z->terminatorRead = 1;
                return z->eoi;
            }
            // The whole sub-block, at most 255 bytes, must be in the window, so gr_byte below
            // cannot return -1.
            gr_refill(r);
            if (r->fill - r->pos < len)
                return -1;
            z->blockLeft = len;
        }
        z->bitBuffer |= (uint32_t)gr_byte(r) << z->bitCount;
        z->bitCount += 8;
        z->blockLeft--;
    }
    int code = (int)(z->bitBuffer & ((1u << z->codeSize) - 1));
    z->bitBuffer >>= z->codeSize;
    z->bitCount -= z->codeSize;
    return code;
}

/* Produces rows x width pixels at the stride; 0, or 292 for broken data. */
static int lzw_rows(GifDecoder *d, uint8_t *out, int stride, int width, int rows)
{
    GifLzw *z = d->lzw;
    int x = 0, y = 0;
    while (y < rows) {
        // Pixels of the last string go out before another code is read, even across rows or calls.
        // The stack is therefore empty whenever a new code is taken.
        if (z->waiting > 0) {
            out[(size_t)y * stride + x] = z->stack[--z->waiting];
            if (++x == width) {
                x = 0;
                ++y;
            }
            continue;
        }
        if (z->ended)
            return 0;   /* the rest of the frame stays as it is */
        int code = lzw_code(d);
        if (code < 0)
            return IMG_GIF_LZW_BROKEN;
        if (code == z->eoi) {
            z->ended = 1;
            continue;
        }
        if (code == z->clear) {
            lzw_reset(z);
            continue;
        }
        // The first code after a reset has no predecessor to extend, so it must be a plain pixel
        // and adds no table entry.
        if (z->prev < 0) {
            if (code >= z->clear)
                return IMG_GIF_LZW_BROKEN;
            z->stack[z->waiting++] = (uint8_t)code;
            z->prev = z->firstChar = code;
            continue;
        }
        /* a code past the next free entry names a string that does not exist yet */
        if (code > z->nextFree || (code == z->nextFree && z->nextFree >= LZW_TABLE))
            return IMG_GIF_LZW_BROKEN;
        int in = code;
        // This code names the entry about to be made: the previous string plus its own first
        // pixel. After code 1 with nextFree 6, code 6 pushes 1 twice, and entry 6 becomes prefix
        // 1, suffix 1.
        if (code == z->nextFree) {
            z->stack[z->waiting++] = (uint8_t)z->firstChar;
            code = z->prev;
        }
        // Follows the prefixes from the last pixel of the string to its first; the stack turns
        // them round. The check ends a broken chain before the stack overflows.
        while (code >= z->clear) {
            if (z->waiting >= LZW_TABLE - 1 || code >= z->nextFree)
                return IMG_GIF_LZW_BROKEN;
            z->stack[z->waiting++] = z->suffix[code];
            code = z->prefix[code];
        }
        z->firstChar = code;
        z->stack[z->waiting++] = (uint8_t)code;
        /* A full table takes no more entries; the data goes on with the codes it has. */
        if (z->nextFree < LZW_TABLE) {
            z->prefix[z->nextFree] = (uint16_t)z->prev;
            z->suffix[z->nextFree] = (uint8_t)z->firstChar;
            z->nextFree++;
            // The width grows when the next entry would no longer fit: with minSize 2 it goes from
            // 3 to 4 bits once entry 7 is stored. It stops at 12.
            if (z->nextFree >= z->limit && z->codeSize < 12) {
                z->codeSize++;
                z->limit <<= 1;
            }
        }
        // The code as read is kept, because code itself has been walked down to a single pixel.
        z->prev = in;
    }
    return 0;
}

static int gif_startFrame(GifDecoder *d)
{
    GifLzw *z = d->lzw;
    GifReader *r = &d->reader;
    int size = gr_byte(r);
    // A pixel must fit in one byte, so more than 8 bits cannot be decoded.
    if (size < 1 || size > 8)
        return IMG_GIF_LZW_START;
    memset(z, 0, sizeof *z);
    z->minSize = size;
    z->clear = 1 << size;
    z->eoi = z->clear + 1;
    z->firstFree = z->clear + 2;
    lzw_reset(z);
    gr_refill(r);
    // Looks at the first sub-block length without taking it; an empty image is refused here.
    if (r->pos >= r->fill || r->window[r->pos] == 0)
        return IMG_GIF_LZW_START;
    d->curRow = d->pass = d->rowsDecoded = 0;
    // One map serves columns and rows, so its length follows the longer side.
    int e = gif_scaled(d->frameW > d->frameH ? d->frameW : d->frameH, d->scale);
    d->mapSize = e;
    d->colMap = (uint16_t *)ImgMem_Alloc(NULL, sizeof(uint16_t) * (size_t)e);
    d->rowMap = (uint16_t *)ImgMem_Alloc(NULL, sizeof(uint16_t) * (size_t)d->frameH);
    d->rowBuf = (uint8_t *)ImgMem_Alloc(NULL, (size_t)ImgCodec_Stride(d->frameW, 8) + 100);
    if (!d->colMap || !d->rowMap || !d->rowBuf)
        return IMG_GIF_LZW_START;
    // At scale 0.5 a 6 x 6 frame has three output indexes, which map to source 0, 2 and 4.
    for (int i = 0; i < e; ++i) {
        int s = (int)(i / d->scale + 0.5);
        d->colMap[i] = (uint16_t)(s > 0xFFFF ? 0xFFFF : s);
    }
    for (int r2 = 0; r2 < d->frameH; ++r2)
        d->rowMap[r2] = NO_ROW;
    // Inverts the map for rows: in that example source rows 0, 2 and 4 give output rows 0, 1 and
    // 2, while 1, 3 and 5 keep NO_ROW.
    for (int j = e - 1; j >= 0; --j)
        if (d->colMap[j] < d->frameH)
            d->rowMap[d->colMap[j]] = (uint16_t)j;
    d->started = 1;
    return 0;
}

static void gif_advanceRow(GifDecoder *d)
{
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    d->rowsDecoded++;
    if (!d->interlace) {
        d->curRow++;
        return;
    }
    // Interlaced rows arrive in four passes: a height of 10 gives 0 8, then 4, then 2 6, then 1 3
    // 5 7 9. The loop passes over a pass that starts below the frame's last row.
    d->curRow += step[d->pass];
    while (d->curRow >= d->frameH && d->pass < 3) {
        d->pass++;
        d->curRow = start[d->pass];
    }
}

static void gif_finishFrameIfDone(GifDecoder *d)
{
    // Passing the finished frame also deselects it, so another Decode reports no frame until one
    // is selected again.
    if (d->rowsDecoded >= d->frameH)
        gif_passSelected(d);
}

// Gives up to count rows at full size, but one row at a time when the frame is interlaced or
// scaled. firstRow tells where they belong within the frame. Rows decoded before an error are
// counted in rowsDone.
int ImgGifCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone)
{
    GifDecoder *d = (GifDecoder *)dec;
    if (!d || !rows || !firstRow || !rowsDone)
        return IMG_GIF_BAD_ARGUMENT;
    *rowsDone = 0;
    if (!d->selected)
        return IMG_GIF_NO_FRAME;
    if (!d->started) {
        int rc = gif_startFrame(d);
        if (rc) {
            gif_dropFrameState(d);
            return rc;
        }
    }
    int left = d->frameH - d->rowsDecoded, n = count < left ? count : left;
    // firstRow can name only one place, and interlaced rows are not neighbours.
    if (d->interlace && n > 1)
        n = 1;
    int stride = (int)ImgCodec_Stride(d->frameW, 8);
    if (d->scale == 1.0) {
        *firstRow = d->curRow;
        for (int i = 0; i < n; ++i) {
            uint8_t *row = rows + (size_t)stride * i;
            // Data that ends early leaves the remaining pixels at index 0.
            memset(row, 0, (size_t)stride);
            int rc = lzw_rows(d, row, stride, d->frameW, 1);
            if (rc)
                return rc;
            gif_advanceRow(d);
            ++*rowsDone;
        }
        gif_finishFrameIfDone(d);
        return 0;
    }
    int outW = gif_scaled(d->frameW < d->screen.width ? d->frameW : d->screen.width, d->scale);
    if (outW > d->mapSize)
        outW = d->mapSize;
    // Every source row must be decoded to keep the LZW state going, even one that gives no output
    // row. The loop ends at the first that does; if none is left, the call succeeds with rowsDone
    // 0.
    while (n > 0 && d->rowsDecoded < d->frameH) {
        memset(d->rowBuf, 0, (size_t)stride);
        int rc = lzw_rows(d, d->rowBuf, stride, d->frameW, 1);
        if (rc)
            return rc;
        int src = d->curRow;
        gif_advanceRow(d);
        int out = src < d->frameH ? (int)d->rowMap[src] : (int)NO_ROW;
        if (out != NO_ROW && out < d->scaledH) {
            for (int i = 0; i < outW; ++i) {
                int s = d->colMap[i] < d->frameW ? d->colMap[i] : d->frameW - 1;
                rows[i] = d->rowBuf[s];
            }
            *firstRow = out;
            *rowsDone = 1;
            break;
        }
    }
    gif_finishFrameIfDone(d);
    return 0;
}

// Adds up the delays of all graphic control blocks, in hundredths of a second: 10, 10 and 20 give
// 40. It uses its own reader but moves the stream's position.
int ImgGifCodec_GetTotalDelay(ImgStream *in, int *total)
{
    if (!in || !total)
        return IMG_GIF_BAD_ARGUMENT;
    *total = 0;
    // The reader holds its 4096-byte window inside it, so it is allocated instead of being put on
    // the stack.
    GifReader *r = (GifReader *)ImgMem_Alloc(NULL, sizeof(GifReader));
    if (!r)
        return IMG_GIF_NO_MEMORY;
    ImgGifScreen screen;
    uint8_t table[768];
    int rc = 0;
    ImgStream_Seek(in, 0, 0);
    if (gr_open(r, in, &screen, table) != 0) {
        rc = IMG_GIF_NOT_GIF_BLOCKS;
    } else {
        for (;;) {
            int c = gr_byte(r);
            // Without a trailer the result is an error, though total keeps what was added so far.
            if (c < 0) {
                rc = IMG_GIF_NOT_GIF_BLOCKS;
                break;
            }
            if (c == ';')
                break;
            if (c == ',') {
                gr_passImage(r);
            } else if (c == '!') {
                int label = gr_byte(r);
                if (label == 0xF9) {
                    int size = gr_byte(r);
                    const uint8_t *g = size >= 4 ? gr_take(r, 4) : NULL;
                    if (g)
                        *total += g[1] | g[2] << 8;
                    // Skips the bytes not yet taken: those after the fourth, or the whole block
                    // when it was too short.
                    for (int i = g ? 4 : 0; i < size; ++i)
                        gr_byte(r);
                }
                gr_skipSubBlocks(r);
            }
        }
    }
    ImgMem_Free(NULL, r);
    return rc;
}
